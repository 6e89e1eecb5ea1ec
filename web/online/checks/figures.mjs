// figures.mjs - online play's figures, with two players' pages in a headless
// browser on loopback, as the checks run them (lobby.mjs, pages.mjs):
//   - from opening the link to the round's first frame on the friend's page;
//   - a key's lag to the player's own picture (Vexia's punch, the maker's S)
//     in a local "2 Players" round and in an online one, same page;
//   - at 60, 120 and 200 ms round trip (±jitter, 2 % loss): rollbacks a
//     second, their depth (deepest, 99th percentile), bytes a second each way.
// Prints the figures; judges nothing (the checks do).
//
//   node figures.mjs --site DIR [--presses N] [--seconds S] [--matches N] [--only WHAT]
//
// --only start, lag or rollback runs one part. The load average is printed
// before and after: the figures mean little on a busy machine.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';

import {startLobby} from '../lobby.mjs';
import {launchPlayers, openPlayer} from './pages.mjs';

const {values: options} = parseArgs({options: {
  site: {type: 'string'},
  presses: {type: 'string', default: '20'},
  seconds: {type: 'string', default: '30'},
  matches: {type: 'string', default: '3'},
  only: {type: 'string'},
}});
const MATCHES = Number(options.matches);
const part = (name) => !options.only || options.only === name;
if (!options.site)
  throw new Error('--site is needed');
const PRESSES = Number(options.presses);
const SECONDS = Number(options.seconds);
// Vexia's part of the picture, as the page's own figures watch it.
const VEXIA = {x0: 50, y0: 200, x1: 249, y1: 399};
const LINKS = [
  {rtt: 0, delayMs: 0, jitterMs: 0, lossPercent: 0},
  {rtt: 60, delayMs: 30, jitterMs: 5, lossPercent: 2},
  {rtt: 120, delayMs: 60, jitterMs: 10, lossPercent: 2},
  {rtt: 200, delayMs: 100, jitterMs: 15, lossPercent: 2},
];

const progress = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(counts, p) {
  const depths = Object.keys(counts).map(Number).sort((a, b) => a - b);
  const total = depths.reduce((sum, d) => sum + counts[d], 0);
  let seen = 0;
  for (const d of depths) {
    seen += counts[d];
    if (seen >= p * total)
      return d;
  }
  return 0;
}

// Waits for `pictures` more pictures on the page.
async function settle(player, pictures) {
  const from = await player.probe(() => window.__zorvantsProbe.puts);
  await player.waitUntil((n) => window.__zorvantsProbe.puts >= n, 'pictures', 30, from + pictures);
}

// Vexia's punch timed `count` times on `player`'s page, from the key's
// event to the display frame that first shows her moving: the resting
// pictures learnt first, each press when she is back at rest.
async function timePunches(player, count) {
  await player.probe((box) => {
    const probe = window.__zorvantsProbe;
    probe.watch = box;
    probe.rest = new Set();
    probe.learning = true;
  }, VEXIA);
  await settle(player, 120);
  await player.probe(() => { window.__zorvantsProbe.learning = false; });
  const lags = [];
  for (let i = 0; i < count; i++) {
    await player.waitUntil(() => window.__zorvantsProbe.rest.has(window.__zorvantsProbe.lastHash),
                           'Vexia at rest');
    await player.probe(() => new Promise((resolve) => setTimeout(resolve, Math.random() * 17)));
    await player.probe(() => window.__zorvantsProbe.arm());
    await player.page.keyboard.down('KeyS');
    await player.waitUntil(() => window.__zorvantsProbe.reaction, 'Vexia punches');
    const {reaction, key} = await player.probe(() => {
      const probe = window.__zorvantsProbe;
      return {reaction: probe.reaction,
              key: probe.keys.filter((k) => k.code === 'KeyS' && k.type === 'keydown' &&
                                            k.at >= probe.armedAt).at(0)};
    });
    await player.page.keyboard.up('KeyS');
    if (key)
      lags.push(reaction.shownAt - key.at);
  }
  await player.probe(() => { window.__zorvantsProbe.watch = null; });
  return lags;
}

async function match(browser, lobby, link = null) {
  const origin = lobby.url.replace(/\/$/, '');
  const maker = await openPlayer(browser, lobby.url, {origin});
  const address = await maker.makeMatch();
  const friend = await openPlayer(browser, address, {origin});
  for (const p of [maker, friend])
    if (link)
      await p.probe((l) => { window.zorvantsOnline.link = l; }, link);
  await Promise.all([maker.waitState('online-playing'), friend.waitState('online-playing')]);
  return {maker, friend};
}

const load = () => os.loadavg().map((n) => n.toFixed(2)).join(' ');
const loadBefore = load();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-online-figures-'));
const lobby = await startLobby({site: path.resolve(options.site)});
const players = await launchPlayers();
const out = [];
try {
  if (part('start')) {
    progress('link to first frame');
    const starts = [];
    for (let i = 0; i < MATCHES; i++) {
      const {maker, friend} = await match(players.browser, lobby);
      await friend.waitTick(10);
      starts.push({...(await friend.online()).times,
                   firstPicture: await friend.probe(() => window.__zorvantsProbe.firstPutAt)});
      await maker.close();
      await friend.close();
    }
    const seconds = (name) => starts.map((t) => (t[name] / 1000).toFixed(2)).join(', ');
    out.push(`link opened to the round's first frame on the friend's page: ${seconds('firstFrame')} s ` +
             `(median ${(median(starts.map((t) => t.firstFrame)) / 1000).toFixed(2)} s; ` +
             `the page's online part running at ${seconds('asked')} s, the game's first picture ` +
             `at ${seconds('firstPicture')} s, in the lobby at ` +
             `${seconds('lobby')} s, connected at ${seconds('connected')} s, the round taken by the ` +
             `game at ${seconds('round')} s)`);
  }
  if (part('lag')) {
    progress('key lag, local round');
    const origin = lobby.url.replace(/\/$/, '');
    const local = await openPlayer(players.browser, lobby.url, {origin});
    await local.waitState('running');
    // The menu opens on "2 Players": Enter once the title card has gone.
    await sleep(6000);
    // Held for some pictures: the menu reads its keys once a pass.
    await local.page.keyboard.down('Enter');
    await settle(local, 10);
    await local.page.keyboard.up('Enter');
    await settle(local, 60);
    const localLags = await timePunches(local, PRESSES);
    await local.close();

    progress('key lag, online round');
    const online = await match(players.browser, lobby);
    await online.maker.waitTick(60);
    const onlineLags = await timePunches(online.maker, PRESSES);
    const delay = (await online.maker.online()).inputDelay;
    await online.maker.close();
    await online.friend.close();
    out.push(`Vexia's punch shown, median of ${PRESSES}: local ${median(localLags).toFixed(1)} ms, ` +
              `online ${median(onlineLags).toFixed(1)} ms (input delay ${delay} ticks = ` +
              `${(delay * 1000 / 60).toFixed(1)} ms)`);
  }

  for (const link of part('rollback') ? LINKS : []) {
    progress(`${link.rtt} ms round trip`);
    const {maker, friend} = await match(players.browser, lobby, link);
    await maker.waitTick(60);
    const before = await Promise.all([maker.online(), friend.online()]);
    // Both players press keys now and then.
    const keys = ['ArrowLeft', 'ArrowRight', 'KeyA', 'KeyS', 'KeyZ', 'ArrowDown'];
    let pressing = true;
    const press = async (p, seed) => {
      let s = seed;
      while (pressing) {
        s = (s * 1103515245 + 12345) % 2147483648;
        const code = keys[s % keys.length];
        await p.page.keyboard.down(code);
        await sleep(50 + (s % 200));
        await p.page.keyboard.up(code);
        await sleep(50 + ((s >> 8) % 300));
      }
    };
    const pressers = [press(maker, 7), press(friend, 11)];
    await sleep(SECONDS * 1000);
    pressing = false;
    await Promise.all(pressers);
    const after = await Promise.all([maker.online(), friend.online()]);
    const parts = after.map((a, i) => {
      const b = before[i];
      const seconds = (a.confirmedTick - b.confirmedTick) / 60;
      return `${i ? 'friend' : 'maker'}: ${((a.rollbacks - b.rollbacks) / seconds).toFixed(1)} rollbacks/s, ` +
        `deepest ${a.deepestRollback}, p50 ${percentile(a.depths, 0.5)}, p90 ` +
        `${percentile(a.depths, 0.9)}, p99 ${percentile(a.depths, 0.99)} ticks ` +
        `(${Object.entries(a.depths).map(([d, n]) => `${n}×${d}`).join(' ')}), ` +
        `sent ${((a.sentBytes - b.sentBytes) / seconds).toFixed(0)} B/s, received ` +
        `${((a.receivedBytes - b.receivedBytes) / seconds).toFixed(0)} B/s, measured round trip ${a.rtt} ms`;
    });
    out.push(`${link.rtt} ms (one way ${link.delayMs} ± ${link.jitterMs} ms, ${link.lossPercent} % loss): ${parts.join('; ')}`);
    await maker.close();
    await friend.close();
  }
} finally {
  await players.close();
  await lobby.close();
  fs.rmSync(work, {recursive: true, force: true});
}
out.push(`load average (1, 5, 15 min): ${loadBefore} before, ${load()} after; ${os.cpus().length} cores`);
for (const line of out)
  console.log(line);
// The browser driver may keep a handle open after the browser has gone.
process.exit(0);
