// checks.mjs - online play, checked with two players' pages in a headless
// browser on loopback: the lobby (lobby.mjs) serves the site, "Play online"
// makes a match, the second page opens its link, and the two play through
// the real WebRTC path. Every wait is on a condition with a deadline; the
// times that the player is promised ("within 3 s") are measured and judged.
//
//   node checks.mjs --site DIR --native DIR [--browser chromium|firefox] [--only WORD]
//
// --native is a Linux build with zorvants-runner and the datafiles: the
// round's recorded keys are replayed there.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';

import {startLobby} from '../lobby.mjs';
import {hostileCases} from './hostile.mjs';
import {freePort, startTurn} from './turn.mjs';
import {STEP_SECONDS, launchPlayers, openPlayer} from './pages.mjs';
import {PAD, Touches, installPads, touchDevice} from '../../../tests/web/lib/hands.mjs';
import {replayCases} from './replays.mjs';

const {values: options} = parseArgs({options: {
  site: {type: 'string'},
  native: {type: 'string'},
  browser: {type: 'string', default: 'chromium'},
  only: {type: 'string'},
}});
for (const name of ['site', 'native'])
  if (!options[name])
    throw new Error(`--${name} is needed`);

// What a page must say within 3 s, measured from the cause with room for the
// check's own polling.
const PROMISE_SECONDS = 3;
const SAY_SLACK_SECONDS = 0.5;
// The links of the round-trip table: one way, each page's sends.
const LINKS = [
  {rtt: 60, delayMs: 30, jitterMs: 5, lossPercent: 2},
  {rtt: 120, delayMs: 60, jitterMs: 10, lossPercent: 2},
  {rtt: 200, delayMs: 100, jitterMs: 15, lossPercent: 2},
];
// Ticks a round is watched for at each round trip (10 s).
const WATCHED_TICKS = 600;
const KEY_NAMES = ['up', 'down', 'left', 'right', 'punch1', 'punch2', 'kick1', 'kick2', 'block'];

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-online-checks-'));
const site = path.resolve(options.site);
const native = path.resolve(options.native);

class Skip extends Error {}

// A copy of the site (links to its files) with an online.json of its own.
function siteWith(name, config) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir, {recursive: true});
  for (const file of fs.readdirSync(site))
    if (file !== 'online.json')
      fs.symlinkSync(path.join(site, file), path.join(dir, file));
  fs.writeFileSync(path.join(dir, 'online.json'), JSON.stringify(config));
  return dir;
}

// The two players: the maker's page makes a match, the friend's opens the
// link; both playing. `init`: scripts run in both pages before their own.
async function pair(browser, lobby, {link = null, init = []} = {}) {
  const origin = lobby.url.replace(/\/$/, '');
  const maker = await openPlayer(browser, lobby.url, {origin, init});
  const address = await maker.makeMatch();
  if (link)
    await maker.probe((l) => { window.zorvantsOnline.link = l; }, link);
  const openedAt = Date.now();
  const friend = await openPlayer(browser, address, {origin, init});
  if (link)
    await friend.probe((l) => { window.zorvantsOnline.link = l; }, link);
  await Promise.all([maker.waitState('online-playing'), friend.waitState('online-playing')]);
  return {maker, friend, address, openedAt, origin};
}

// Presses and lets go of keys on a page now and then, from a seeded stream:
// runs until stopped.
function pressAtRandom(player, seed, keys) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  let running = true;
  const held = new Set();
  const done = (async () => {
    while (running) {
      const code = keys[Math.floor(next() * keys.length)];
      if (held.has(code)) {
        held.delete(code);
        await player.page.keyboard.up(code);
      } else {
        held.add(code);
        await player.page.keyboard.down(code);
      }
      await new Promise((resolve) => setTimeout(resolve, 40 + next() * 160));
    }
    for (const code of held)
      await player.page.keyboard.up(code);
  })().catch(() => {
    // The page closed under it (a case that failed): nothing more to press.
    running = false;
  });
  return async () => {
    running = false;
    await done;
  };
}
// Touches on a phone's controls now and then, from a seeded stream: a
// direction and the fight buttons held and let go, several fingers at once,
// and the Special control tapped every `specialEvery` presses. Runs until
// stopped.
function touchAtRandom(player, seed, specialEvery = 12) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const controls = ['left', 'right', 'up', 'down', 'hard-punch', 'punch', 'hard-kick', 'kick', 'block'];
  const touches = new Touches(player.page);
  const held = new Map(); // control -> finger
  let running = true, presses = 0;
  const done = (async () => {
    while (running) {
      if (++presses % specialEvery === 0) {
        await touches.liftAll();
        held.clear();
        await touches.tap('special');
      } else {
        const control = controls[Math.floor(next() * controls.length)];
        if (held.has(control)) {
          await touches.lift(held.get(control));
          held.delete(control);
        } else if (held.size < 3) {
          held.set(control, await touches.press(control));
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 40 + next() * 160));
    }
    await touches.liftAll();
  })().catch(() => {
    running = false;
  });
  return async () => {
    running = false;
    await done;
  };
}

// A scripted pad's buttons pressed and let go now and then, from a seeded
// stream: runs until stopped.
function padAtRandom(player, seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const buttons = [PAD.left, PAD.right, PAD.up, PAD.down, PAD.a, PAD.b, PAD.x, PAD.y, PAD.rb];
  const held = new Set();
  let running = true;
  const done = (async () => {
    while (running) {
      const b = buttons[Math.floor(next() * buttons.length)];
      if (held.has(b))
        held.delete(b);
      else
        held.add(b);
      await player.probe((pressed) => window.__pads.set(0, pressed), [...held]);
      await new Promise((resolve) => setTimeout(resolve, 40 + next() * 160));
    }
    await player.probe(() => window.__pads.set(0, []));
  })().catch(() => {
    running = false;
  });
  return async () => {
    running = false;
    await done;
  };
}

const FIRST_KEY_SET = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'KeyA', 'KeyS', 'KeyW',
                       'KeyE', 'KeyZ'];

// The runner's key script for the records of ticks 0..n-1, with Escape held
// from tick n-1 on, so that its round ends after that tick.
function keyScript(records) {
  const lines = [];
  const last = [-1, -1];
  records.forEach((record, tick) => {
    for (const side of [0, 1]) {
      if (record[side] === last[side])
        continue;
      last[side] = record[side];
      const names = KEY_NAMES.filter((_, bit) => record[side] & (1 << bit));
      lines.push(`${tick} ${side + 1} ${names.length ? names.join(' ') : 'none'}`);
    }
  });
  lines.push(`${records.length - 1} esc`);
  return lines.join('\n') + '\n';
}

// The runner's replay of the records: its trace, its output, and with
// `ticks` every tick's state as the runner writes it (--trace).
function replayTrace(records, {ticks = false} = {}) {
  const script = path.join(work, 'replay.keys');
  fs.writeFileSync(script, keyScript(records));
  const tickFile = path.join(work, 'replay.ticks');
  const out = execFileSync(path.join(native, 'zorvants-runner'),
                           ['--mode', 'keys-keys', '--keys', script,
                            ...(ticks ? ['--trace', tickFile] : [])],
                           {cwd: native, encoding: 'utf8', timeout: 120_000});
  if (ticks)
    return {trace: /trace ([0-9a-f]{16})/.exec(out)?.[1], out,
            ticks: fs.readFileSync(tickFile, 'utf8').trim().split('\n')};
  const trace = /trace ([0-9a-f]{16})/.exec(out)?.[1];
  assert.ok(trace, `no trace in the runner's output:\n${out}`);
  return {trace, out};
}

// Both pages' round at the same confirmed tick, read at once on each: the
// last tick both have confirmed, its checksum on each, and the records and
// trace up to it on the first.
async function agreement(a, b) {
  const tick = Math.min(...await Promise.all([a, b].map((p) =>
    p.probe(() => window.zorvantsOnline.confirmedTick))));
  const sums = await Promise.all([a, b].map((p) =>
    p.probe((t) => window.zorvantsOnline.checksumAt(t), tick)));
  return {tick, sums};
}

// Pictures put, display frames and ticks confirmed on a page over
// `seconds`: a second each.
async function pace(player, seconds) {
  const read = () => player.probe(() => ({puts: window.__zorvantsProbe.puts,
                                          frames: window.__zorvantsProbe.frames,
                                          tick: window.zorvantsOnline.confirmedTick,
                                          at: performance.now()}));
  const from = await read();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const to = await read();
  const span = (to.at - from.at) / 1000;
  return {pictures: (to.puts - from.puts) / span, frames: (to.frames - from.frames) / span,
          ticks: (to.tick - from.tick) / span};
}

// The round keeps the display's pace: a new picture for (nearly) every
// display frame the browser gives the page, and a confirmed tick for every
// frame the faster of the two pages gets (a page in a background tab gets
// next to none, and must keep up all the same). On a quiet machine that is
// 60 a second (the figures print it); a busy machine gives fewer frames, and
// the round must still not fall behind them.
function assertKeepsPace(name, p, other = p) {
  const pace = Math.min(60, Math.max(p.frames, other.frames));
  assert.ok(pace > 0, `${name}: no display frames`);
  assert.ok(p.pictures >= 0.9 * Math.min(60, p.frames),
            `${name}: ${p.pictures.toFixed(1)} pictures a second for ${p.frames.toFixed(1)} display frames`);
  assert.ok(p.ticks >= 0.9 * pace,
            `${name}: ${p.ticks.toFixed(1)} confirmed ticks a second for ${pace.toFixed(1)} display frames`);
}

// How long `player` took to say something matching `pattern`, from `since`
// (Date.now()), in seconds; throws past `seconds`.
async function saysWithin(player, pattern, since, seconds = PROMISE_SECONDS) {
  await player.waitUntil((source) => new RegExp(source).test(
    document.getElementById('online-status').textContent), `the message ${pattern}`,
  seconds + SAY_SLACK_SECONDS + 2, pattern.source);
  const took = (Date.now() - since) / 1000;
  assert.ok(took <= seconds + SAY_SLACK_SECONDS,
            `"${await player.status()}" came after ${took.toFixed(2)} s, not within ${seconds} s`);
  return took;
}

// What only Chromium's DevTools protocol does here.
function needDevTools(player, what) {
  if (player.page.browser().protocol === 'webDriverBiDi')
    throw new Skip(`${what} needs Chromium's DevTools protocol`);
}

// How long a page took from making or joining a match to saying how it
// ended, by its own clock (the page's own loading left out), in seconds:
// within 3 s.
async function endedWithin(player, pattern, seconds = PROMISE_SECONDS) {
  await player.waitUntil((source) => new RegExp(source).test(
    document.getElementById('online-status').textContent), `the message ${pattern}`,
  STEP_SECONDS, pattern.source);
  const {times} = await player.online();
  const took = (times.ended - times.asked) / 1000;
  assert.ok(times.asked >= 0 && times.ended >= times.asked, JSON.stringify(times));
  assert.ok(took <= seconds, `"${await player.status()}" came ${took.toFixed(2)} s after the page ` +
            `asked the lobby, not within ${seconds} s`);
  return took;
}

// A page's window hidden (minimised) or shown again, as a player's would be.
async function setHidden(player, hidden) {
  needDevTools(player, 'a minimised window');
  const session = await player.page.createCDPSession();
  const {windowId} = await session.send('Browser.getWindowForTarget');
  await session.send('Browser.setWindowBounds',
                     {windowId, bounds: {windowState: hidden ? 'minimized' : 'normal'}});
  await session.detach();
}

async function freeze(player) {
  needDevTools(player, 'a frozen page');
  const session = await player.page.createCDPSession();
  await session.send('Page.setWebLifecycleState', {state: 'frozen'});
  return session;
}

const figures = [];

const roundCases = [
  {
    name: 'two pages play a round with keys on both sides: checksums agree, and the recorded ' +
          'keys replayed by the runner give the same trace',
    async run({browser, lobby}) {
      const {maker, friend, openedAt} = await pair(browser, lobby);
      const {times} = await friend.online();
      figures.push(`link opened to the round's first frame: ${(times.firstFrame / 1000).toFixed(2)} s ` +
        `(in the lobby ${(times.lobby / 1000).toFixed(2)} s, connected ${(times.connected / 1000).toFixed(2)} s, ` +
        `round taken by the game ${(times.round / 1000).toFixed(2)} s; ${((Date.now() - openedAt) / 1000).toFixed(2)} s ` +
        'to the checks, with their own polling)');
      const stops = [pressAtRandom(maker, 1, FIRST_KEY_SET), pressAtRandom(friend, 2, FIRST_KEY_SET)];
      await maker.waitTick(900);
      await Promise.all(stops.map((stop) => stop()));
      await friend.waitTick(960);
      const {tick, sums} = await agreement(maker, friend);
      assert.ok(sums[0] && sums[0] === sums[1], `tick ${tick}: checksums ${sums.join(' and ')}`);
      // Every tick both kept agrees, not only the last.
      const disagree = await maker.probe(() => {
        const o = window.zorvantsOnline;
        const wrong = [];
        for (let t = Math.max(0, o.confirmedTick - 500); t <= o.confirmedTick; t++)
          wrong.push([t, o.checksumAt(t)]);
        return wrong;
      });
      const theirs = await friend.probe((list) => list.map(([t]) =>
        window.zorvantsOnline.checksumAt(t)), disagree);
      const parted = disagree.filter(([t, sum], i) => theirs[i] !== null && theirs[i] !== sum);
      assert.deepEqual(parted, [], 'ticks whose checksums differ');
      const {records, trace, confirmedTick} = await maker.probe(() => ({
        records: window.zorvantsOnline.records, trace: window.zorvantsOnline.figures.trace,
        confirmedTick: window.zorvantsOnline.confirmedTick}));
      assert.equal(records.length, confirmedTick + 1);
      assert.ok(records.some((r) => r[0]) && records.some((r) => r[1]),
                'keys of both sides in the records');
      const replay = replayTrace(records);
      assert.equal(replay.trace, trace, `the runner's replay:\n${replay.out}`);
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'a phone played by touch against a page played by a pad: both records hold the keys, ' +
          'checksums agree, the runner\'s replay gives the trace, and Special lands the special move',
    async run({browser, lobby}) {
      const origin = lobby.url.replace(/\/$/, '');
      const maker = await openPlayer(browser, lobby.url,
                                     {origin, emulate: touchDevice({width: 844, height: 390})});
      const address = await maker.makeMatch();
      const friend = await openPlayer(browser, address, {origin, before: installPads});
      await Promise.all([maker.waitState('online-playing'), friend.waitState('online-playing')]);
      await friend.probe(() => window.__pads.plug(0));
      // Each page's key table is the keys it plays with: the first set, on
      // its own side.
      for (const [player, side] of [[maker, 0], [friend, 1]]) {
        const shown = await player.waitUntil(() => {
          const tables = [...document.querySelectorAll('#keys [data-keys]')].filter((t) => !t.hidden);
          return tables.length ? tables.map((t) => t.dataset.keys).join() : false;
        }, 'a key table');
        assert.equal(shown, `online-${side}`, `side ${side}'s page shows the key table ${shown}`);
      }
      const stops = [touchAtRandom(maker, 5), padAtRandom(friend, 6)];
      await maker.waitTick(900);
      await Promise.all(stops.map((stop) => stop()));
      await friend.waitTick(960);
      const {tick, sums} = await agreement(maker, friend);
      assert.ok(sums[0] && sums[0] === sums[1], `tick ${tick}: checksums ${sums.join(' and ')}`);
      const {records, trace} = await maker.probe(() => ({
        records: window.zorvantsOnline.records, trace: window.zorvantsOnline.figures.trace}));
      for (const side of [0, 1]) {
        const pressed = new Set(records.flatMap((r) => KEY_NAMES.filter((_, bit) => r[side] & (1 << bit))));
        assert.ok(pressed.size >= 6, `side ${side}'s record holds only ${[...pressed].join(' ') || 'no keys'}`);
      }
      // Special's roll, as a keyboard player's: Down alone, then forward
      // with the hard punch on the next tick.
      const DOWN = 1 << 1, LEFT = 1 << 2, RIGHT = 1 << 3, PUNCH1 = 1 << 4;
      const rolls = records.filter((r, t) => t > 0 && records[t - 1][0] === DOWN &&
                                             (r[0] === (RIGHT | PUNCH1) || r[0] === (LEFT | PUNCH1)));
      assert.ok(rolls.length > 0, 'no Special roll in the touch page\'s record');
      const replay = replayTrace(records, {ticks: true});
      assert.equal(replay.trace, trace, `the runner's replay:\n${replay.out}`);
      // The fighter's state is the second field of its part of a tick's line.
      const STATE_SPECIAL = 11;
      const specials = replay.ticks.filter((line) => Number(line.split('|')[1].trim().split(' ')[1]) === STATE_SPECIAL);
      assert.ok(specials.length > 0, `Vexia never did the special move in ${rolls.length} rolls`);
      await maker.close();
      await friend.close();
    },
  },
  ...LINKS.map((link) => ({
    name: `${link.rtt} ms round trip, ±${link.jitterMs} ms jitter, ${link.lossPercent} % loss: ` +
          'no desync, 60 pictures a second on both pages',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby, {link});
      const stops = [pressAtRandom(maker, link.rtt, FIRST_KEY_SET),
                     pressAtRandom(friend, link.rtt + 1, FIRST_KEY_SET)];
      await maker.waitTick(120);
      const [pa, pb] = await Promise.all([pace(maker, 8), pace(friend, 8)]);
      await maker.waitTick(120 + WATCHED_TICKS);
      await Promise.all(stops.map((stop) => stop()));
      const {tick, sums} = await agreement(maker, friend);
      assert.equal(await maker.state(), 'online-playing', await maker.status());
      assert.equal(await friend.state(), 'online-playing', await friend.status());
      assert.ok(sums[0] && sums[0] === sums[1], `tick ${tick}: checksums ${sums.join(' and ')}`);
      const [fa, fb] = await Promise.all([maker.online(), friend.online()]);
      const seconds = tick / 60;
      figures.push(`${link.rtt} ms: round trip measured ${fa.rtt}/${fb.rtt} ms; pictures a second ` +
        `${pa.pictures.toFixed(1)}/${pb.pictures.toFixed(1)} for display frames ${pa.frames.toFixed(1)}/${pb.frames.toFixed(1)}, ` +
        `confirmed ticks ${pa.ticks.toFixed(1)}/${pb.ticks.toFixed(1)}; ` +
        `rollbacks a second ${(fa.rollbacks / seconds).toFixed(1)}/${(fb.rollbacks / seconds).toFixed(1)}, ` +
        `deepest ${fa.deepestRollback}/${fb.deepestRollback} ticks; stalls ${fa.stalls}/${fb.stalls} ` +
        `(beyond the round trip ${fa.fairPlayStalls}/${fb.fairPlayStalls}), ticks given up ` +
        `${fa.ticksSkipped}/${fb.ticksSkipped}; ` +
        `bytes a second sent ${(fa.sentBytes / seconds).toFixed(0)}/${(fb.sentBytes / seconds).toFixed(0)}`);
      assertKeepsPace('maker', pa, pb);
      assertKeepsPace('friend', pb, pa);
      assert.ok(fa.rtt >= link.rtt * 0.8, `round trip ${fa.rtt} ms at ${link.rtt} ms`);
      await maker.close();
      await friend.close();
    },
  })),
  {
    name: 'a round through coturn on 127.0.0.1, both pages relay only, with the lobby\'s ' +
          'short-lived credentials',
    async run({browser}) {
      const turn = await startTurn(work).catch((error) => {
        throw new Skip(`coturn cannot start here: ${error.message}`);
      });
      // The site names no relay and holds no password: the lobby hands each
      // page credentials made from the secret it shares with coturn.
      const relaySite = siteWith('relay-site', {relayOnly: true});
      const relayLobby = await startLobby({
        site: relaySite,
        turn: {secret: turn.secret, urls: [`turn:127.0.0.1:${turn.port}?transport=udp`]},
      });
      try {
        const {maker, friend} = await pair(browser, relayLobby);
        await maker.waitTick(300);
        const {tick, sums} = await agreement(maker, friend);
        assert.ok(sums[0] && sums[0] === sums[1], `tick ${tick}: checksums ${sums.join(' and ')}`);
        // The pair in use: this page's side a relay address of this coturn
        // (127.0.0.1, a port of its relay band).
        const pairs = await maker.probe(async () => {
          const found = [];
          for (const pc of window.__zorvantsPeerConnections ?? []) {
            const stats = await pc.getStats();
            stats.forEach((s) => {
              if (s.type === 'candidate-pair' && s.nominated && s.state === 'succeeded') {
                const local = stats.get(s.localCandidateId);
                found.push({type: local?.candidateType, address: local?.address, port: local?.port});
              }
            });
          }
          return found;
        });
        assert.ok(pairs.length > 0, 'no pair in use');
        for (const p of pairs) {
          assert.equal(p.type, 'relay', JSON.stringify(pairs));
          assert.ok(p.port >= turn.minPort && p.port <= turn.maxPort,
                    `relay port ${p.port} not coturn's ${turn.minPort}-${turn.maxPort}`);
        }
        await maker.close();
        await friend.close();
      } finally {
        await relayLobby.close();
        turn.stop();
      }
    },
  },
];

// The addresses that listen on TCP `port` in this network namespace, as
// /proc/net/tcp and tcp6 write them (hex, in the kernel's byte order).
function listeningAddresses(port) {
  const found = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.trim().split('\n').slice(1)) {
      const [, local, , state] = line.trim().split(/\s+/);
      const [address, hexPort] = local.split(':');
      if (state === '0A' && parseInt(hexPort, 16) === port)
        found.push(address);
    }
  }
  return found;
}

// `scripts/web.sh --serve` as a player runs it: resolves to {url, child,
// output} once it prints the address to open.
async function startServe(args) {
  const child = spawn(path.join(root, 'scripts/web.sh'), ['--serve', ...args],
                      {stdio: ['ignore', 'pipe', 'pipe'],
                       env: {...process.env, ZORVANTS_NO_INSTALL: '1'}});
  const output = [];
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address within ${2 * STEP_SECONDS} s:\n` +
                                                    output.join(''))), 2 * STEP_SECONDS * 1000);
    const take = (text) => {
      output.push(text);
      const found = /served at (\S+)/.exec(output.join(''));
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    };
    child.stdout.setEncoding('utf8').on('data', take);
    child.stderr.setEncoding('utf8').on('data', take);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`scripts/web.sh --serve ended (status ${code}):\n${output.join('')}`));
    });
  });
  return {url, child, output};
}

// The site scripts/web.sh serves: the one it built.
function servedSiteBuilt() {
  const out = path.join(root, 'build-web');
  return fs.existsSync(out) && fs.readdirSync(out).some((name) =>
    /^ZORVANTS-[\d.]+-web$/.test(name) && fs.existsSync(path.join(out, name, 'index.html')));
}

const serveCases = [
  {
    name: 'one command: scripts/web.sh --serve on a free port prints its address, listens on ' +
          '127.0.0.1 only, two pages play a match from it, and it ends on SIGTERM',
    async run({browser}) {
      if (!servedSiteBuilt())
        throw new Skip('scripts/web.sh has built no site to serve (build-web/ZORVANTS-*-web)');
      const port = await freePort();
      const serve = await startServe(['--port', String(port)]);
      try {
        assert.equal(serve.url, `http://127.0.0.1:${port}/`);
        // 127.0.0.1 in the kernel's byte order, and nothing else.
        assert.deepEqual(listeningAddresses(port), ['0100007F']);
        const {maker, friend} = await pair(browser, {url: serve.url});
        await friend.waitTick(60);
        const {tick, sums} = await agreement(maker, friend);
        assert.ok(sums[0] && sums[0] === sums[1], `tick ${tick}: checksums ${sums.join(' and ')}`);
        await maker.close();
        await friend.close();
        const ended = new Promise((resolve) => serve.child.once('exit', (code, signal) =>
          resolve({code, signal})));
        serve.child.kill('SIGTERM');
        assert.deepEqual(await ended, {code: 0, signal: null});
        assert.deepEqual(listeningAddresses(port), []);
      } finally {
        serve.child.kill('SIGKILL');
      }
    },
  },
];

// What goes wrong, and what the page says: each within 3 s of its cause.
const failureCases = [
  {
    name: 'the lobby cannot be reached',
    async run({browser}) {
      // The site from a server that has no lobby: its port closes at once.
      const bare = await startLobby({site});
      const player = await openPlayer(browser, bare.url, {origin: bare.url.replace(/\/$/, '')});
      await player.waitState('running');
      await bare.close();
      await player.page.click('#online');
      await endedWithin(player, /lobby cannot be reached/);
      assert.equal(await player.state(), 'online-ended');
      await player.close();
    },
  },
  {
    name: 'a link to a match that is over, or never was',
    async run({browser, lobby}) {
      const player = await openPlayer(browser, `${lobby.url}#match=${'0'.repeat(32)}`,
                                      {origin: lobby.url.replace(/\/$/, '')});
      await endedWithin(player, /over, or the link is wrong/);
      // The local game is there as ever.
      await player.waitUntil(() => window.__zorvantsProbe.puts > 10, 'the game draws');
      await player.close();
    },
  },
  {
    name: 'a third page opening a link in use is refused; the match goes on',
    async run({browser, lobby}) {
      const {maker, friend, address, origin} = await pair(browser, lobby);
      const third = await openPlayer(browser, address, {origin});
      await endedWithin(third, /already has two players/);
      const tick = await maker.probe(() => window.zorvantsOnline.confirmedTick);
      await maker.waitTick(tick + 60);
      assert.equal(await friend.state(), 'online-playing');
      await Promise.all([maker, friend, third].map((p) => p.close()));
    },
  },
  {
    name: 'Escape leaves: the other page says "Your opponent left", the menu is back on both',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      await friend.waitTick(60);
      const since = Date.now();
      await friend.page.keyboard.press('Escape');
      await saysWithin(maker, /Your opponent left/, since);
      await friend.waitUntil(() => /You left/.test(
        document.getElementById('online-status').textContent), 'You left');
      for (const p of [maker, friend]) {
        assert.equal(await p.state(), 'online-ended');
        // In front (Firefox puts the two pages in tabs of one window): a
        // background tab draws its local game once a second at most.
        await p.page.bringToFront();
        const puts = await p.probe(() => window.__zorvantsProbe.puts);
        await p.waitUntil((n) => window.__zorvantsProbe.puts > n + 30, 'the menu drawn again',
                          STEP_SECONDS, puts);
        assert.equal(await p.probe(() => document.getElementById('online').hidden), false);
      }
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'the connection lost mid-round: both pages say so',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      await maker.waitTick(60);
      const since = Date.now();
      for (const p of [maker, friend])
        await p.probe(() => { window.zorvantsOnline.link = {lossPercent: 100}; });
      // Nothing heard for 3 s is the rule: said within 3 s of that.
      await saysWithin(maker, /stopped answering/, since, 2 * PROMISE_SECONDS);
      await saysWithin(friend, /stopped answering/, since, 2 * PROMISE_SECONDS);
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'the other page closed mid-round',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      await maker.waitTick(60);
      const since = Date.now();
      await friend.page.close();
      await saysWithin(maker, /Your opponent (left|closed)|stopped answering/, since);
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'the other page frozen by the browser: the match ends with a message',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      await maker.waitTick(60);
      const since = Date.now();
      const frozen = await freeze(friend);
      // A page told it is about to be frozen says so; one frozen without a
      // word is silent, and 3 s of silence end the match.
      await saysWithin(maker, /stopped answering|froze their page/, since, 2 * PROMISE_SECONDS);
      await frozen.send('Page.setWebLifecycleState', {state: 'active'});
      await friend.waitUntil(() => document.body.dataset.state === 'online-ended',
                             'the frozen page ends its match once thawed');
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'a desync ends the match on both pages, with the tick and both checksums',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      await maker.waitTick(60);
      const since = Date.now();
      await friend.probe(() => window.zorvantsOnline.disturb());
      for (const p of [maker, friend])
        await saysWithin(p, /disagreed at tick \d+/, since);
      for (const p of [maker, friend]) {
        const line = p.console.find((l) => /desync at tick \d+: this page's checksum [0-9a-f]{16}, the other page's [0-9a-f]{16}/.test(l));
        assert.ok(line, `no desync line in the console:\n${p.console.join('\n')}`);
      }
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'a hidden page keeps playing and answering; its fighter stands',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      await friend.waitTick(60);
      await friend.page.keyboard.down('ArrowLeft');
      await setHidden(friend, true);
      const hidden = await friend.probe(() => document.visibilityState);
      if (hidden !== 'hidden')
        throw new Skip(`a minimised window is "${hidden}" in this browser`);
      const tick = await maker.probe(() => window.zorvantsOnline.confirmedTick);
      const visible = await pace(maker, 10);
      await friend.page.keyboard.up('ArrowLeft');
      assert.equal(await maker.state(), 'online-playing', await maker.status());
      assert.equal(await friend.state(), 'online-playing', await friend.status());
      // The visible page's round is held back by the hidden one's records:
      // it keeps its pace only while the hidden page keeps ticking.
      assertKeepsPace('the visible page, its friend hidden', visible);
      figures.push(`hidden friend: the visible page confirmed ${visible.ticks.toFixed(1)} ticks a second ` +
                   `for ${visible.frames.toFixed(1)} display frames`);
      // The hidden player's keys are let go: their side's records are empty
      // from soon after hiding.
      const records = await maker.probe(() => window.zorvantsOnline.records);
      const held = records.slice(tick + 30).filter((r) => r[1] !== 0).length;
      assert.equal(held, 0, 'ticks with keys held on the hidden page');
      await setHidden(friend, false);
      await maker.close();
      await friend.close();
    },
  },
  {
    name: 'a rematch: both accept, and the next round starts on both',
    async run({browser, lobby}) {
      const {maker, friend} = await pair(browser, lobby);
      // A round ends on its clock or a knock-out: Vexia walks to Quillane
      // and punches until it is over.
      await maker.page.keyboard.down('ArrowRight');
      await maker.page.keyboard.down('KeyS');
      await Promise.all([maker, friend].map((p) => p.waitUntil(() =>
        !document.getElementById('online-rematch').hidden, 'the rematch offer', 120)));
      await maker.page.keyboard.up('ArrowRight');
      await maker.page.keyboard.up('KeyS');
      for (const p of [maker, friend])
        assert.equal(await p.state(), 'online-ended');
      await maker.page.click('#online-rematch');
      await friend.page.click('#online-rematch');
      await Promise.all([maker.waitState('online-playing'), friend.waitState('online-playing')]);
      await friend.waitTick(60);
      await maker.close();
      await friend.close();
    },
  },
];

async function main() {
  const selected = (list) => list.filter((c) => !options.only || c.name.includes(options.only));
  let passed = 0, failed = 0;
  const lobby = await startLobby({site});
  // The hostile page's cases try the page's own refusal of a serialization
  // the pages do not use, which the real lobby drops before it gets there.
  const lenientLobby = await startLobby({site, offerSerializations: ['json', 'binary']});
  const players = await launchPlayers(options.browser);
  try {
    const hostile = hostileCases({pair, pace, assertKeepsPace, agreement, saysWithin, figures});
    const replays = replayCases({pair, pressAtRandom, work, native, figures});
    for (const c of [...selected(roundCases), ...selected(serveCases),
                     ...selected(failureCases), ...selected(hostile), ...selected(replays)]) {
      const started = Date.now();
      const name = `[${options.browser}] ${c.name}`;
      try {
        await c.run({browser: players.browser, lobby: hostile.includes(c) ? lenientLobby : lobby});
        passed++;
        console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      } catch (error) {
        if (error instanceof Skip) {
          console.log(`skip  ${name}: ${error.message}`);
          continue;
        }
        failed++;
        console.log(`FAIL  ${name}\n      ${String(error.stack || error).split('\n').join('\n      ')}`);
      }
      // Whatever a failed case left open.
      for (const context of players.browser.browserContexts())
        if (context !== players.browser.defaultBrowserContext())
          await context.close().catch(() => {});
    }
  } finally {
    await players.close();
    await lobby.close();
    await lenientLobby.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  for (const line of figures)
    console.log(`figure  ${line}`);
  console.log(`${passed} passed, ${failed} failed`);
  if (failed) {
    console.log(`${failed} online check(s) failed`);
    process.exit(1);
  }
  console.log('all online checks passed');
  // The browser driver may keep a handle open after the browser has gone;
  // the checks are over.
  process.exit(0);
}

await main();
