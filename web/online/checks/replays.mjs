// replays.mjs - the online checks of replays: a round played by two pages,
// its replay link opened in a third page, whose trace equals the match's
// and the Linux runner's replay of the same bytes as a file; the controls;
// Escape; and a table of damaged and hostile links, each refused with its
// reason; and a match watched live from its watch link by pages that come
// mid-round, catch up and end with the players' checksums and trace.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {openPlayer} from './pages.mjs';

// A round played to its end by a knock-out: Vexia walks to Quillane and
// punches until it is over, while Quillane's keys come and go.
const ROUND_SECONDS = 120;

function replayState(player) {
  return player.probe(() => {
    const r = window.zorvantsReplay;
    return {tick: r.tick, trace: r.trace, expectedTrace: r.expectedTrace, checked: r.checked,
            agreeing: r.agreeing, apart: r.apart, error: r.error, paused: r.paused,
            status: document.getElementById('replay-status').textContent};
  });
}

async function ticksASecond(player) {
  const read = () => player.probe(() => [window.zorvantsReplay.tick, performance.now()]);
  const from = await read();
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const to = await read();
  return (to[0] - from[0]) / ((to[1] - from[1]) / 1000);
}

function runnerReplay(native, work, packed) {
  const file = path.join(work, 'round.zorvants-replay');
  fs.writeFileSync(file, packed);
  const out = execFileSync(path.join(native, 'zorvants-runner'), ['--replay', file],
                           {cwd: native, encoding: 'utf8', timeout: 120_000});
  const trace = /^round 1: .*, trace ([0-9a-f]{16})$/m.exec(out)?.[1];
  assert.ok(trace, `no round line in the runner's output:\n${out}`);
  return {trace, out};
}

const toLink = (origin, packed) =>
  `${origin}/#replay=${Buffer.from(packed).toString('base64url')}`;

export function replayCases({pair, pressAtRandom, work, native, figures}) {
  let recorded = null;   // {packed, trace, origin}
  return [
    {
      name: 'a round\'s replay link, opened in a third page, plays the round: its trace equals ' +
            'the match\'s and the runner\'s replay of the same bytes; pause, a tick at a time, ' +
            'double speed, Escape',
      async run({browser, lobby}) {
        const {maker, friend, origin} = await pair(browser, lobby);
        const stop = pressAtRandom(friend, 7, ['ArrowUp', 'KeyZ', 'ArrowLeft']);
        await maker.page.keyboard.down('ArrowRight');
        await maker.page.keyboard.down('KeyS');
        await Promise.all([maker, friend].map((p) => p.waitUntil(() =>
          !document.getElementById('replay-offer').hidden &&
          document.getElementById('replay-link').value, 'the replay offered', ROUND_SECONDS)));
        await stop();
        await maker.page.keyboard.up('ArrowRight');
        await maker.page.keyboard.up('KeyS');
        const played = await Promise.all([maker, friend].map((p) => p.probe(() => ({
          link: document.getElementById('replay-link').value,
          trace: window.zorvantsOnline.figures.trace,
          tick: window.zorvantsOnline.confirmedTick,
          packed: Array.from(window.zorvantsReplay.packed),
        }))));
        // Both players' pages made the same replay of the same round.
        assert.equal(played[0].link, played[1].link);
        assert.equal(played[0].trace, played[1].trace);
        const {link, trace, tick} = played[0];
        assert.ok(link.startsWith(`${origin}/#replay=`), link);
        figures.push(`replay link of a ${(tick + 1) / 60} s round: ${link.length} characters ` +
                     `(${played[0].packed.length} bytes packed)`);
        const packed = Uint8Array.from(played[0].packed);
        recorded = {packed, trace, origin};

        const runner = runnerReplay(native, work, packed);
        assert.equal(runner.trace, trace, runner.out);
        assert.match(runner.out, /replay check: (\d+) of \1 checksums agree, trace equals/);

        const viewer = await openPlayer(browser, link, {origin});
        await viewer.waitState('replay-playing');
        await viewer.waitUntil(() => window.zorvantsReplay.tick >= 60, 'a second played');
        await viewer.page.click('#replay-pause');
        const paused = (await replayState(viewer)).tick;
        await viewer.page.click('#replay-step');
        await viewer.waitUntil((t) => window.zorvantsReplay.tick === t + 1, 'one tick more', 5,
                               paused);
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.equal((await replayState(viewer)).tick, paused + 1, 'paused, it stays');
        // Double speed plays twice the ticks of normal speed in the same
        // time, whatever pace the machine gives the page.
        await viewer.page.click('#replay-pause');
        const normal = await ticksASecond(viewer);
        await viewer.page.click('[data-replay-speed="2"]');
        const double = await ticksASecond(viewer);
        assert.ok(double > 1.6 * normal,
                  `${double.toFixed(1)} ticks a second at double speed, ${normal.toFixed(1)} at normal`);
        await viewer.waitState('replay-ended', ROUND_SECONDS);
        const seen = await replayState(viewer);
        assert.equal(seen.trace, trace, seen.status);
        assert.equal(seen.tick, tick + 1);
        assert.equal(seen.apart, -1);
        assert.ok(seen.checked > 0 && seen.agreeing === seen.checked, JSON.stringify(seen));
        // Escape ends it: the local game as before.
        await viewer.page.keyboard.press('Escape');
        await viewer.waitState('running');
        assert.ok(await viewer.probe(() => document.getElementById('replay-controls').hidden));
        await viewer.close();
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'damaged and hostile replay links are refused with their reason, never played',
      async run({browser, lobby}) {
        if (!recorded)
          throw new Error('needs the replay of the case before');
        const origin = lobby.url.replace(/\/$/, '');
        const bytes = zlib.inflateRawSync(recorded.packed);
        const edited = (at, value) => {
          const b = Buffer.from(bytes);
          b.writeUInt16LE(value, at);
          return zlib.deflateRawSync(b);
        };
        const cases = [
          {what: 'not base64', link: `${origin}/#replay=@@@`, says: /cannot be unpacked/},
          {what: 'cut short', packed: recorded.packed.subarray(0, recorded.packed.length - 6),
           says: /cannot be unpacked/},
          {what: 'garbage after unpacking', packed: zlib.deflateRawSync(Buffer.from('not a replay')),
           says: /not a ZORVANTS replay/},
          {what: 'too long', packed: zlib.deflateRawSync(Buffer.concat([bytes, Buffer.from([0])])),
           says: /bytes past its end/},
          {what: 'wrong lengths', packed: edited(11, bytes.readUInt16LE(11) + 1),
           says: /records do not add up/},
          {what: 'more ticks than a round', packed: edited(11, 3781), says: /more ticks than a round/},
          {what: 'a deflate bomb', packed: zlib.deflateRawSync(Buffer.alloc(16 << 20), {level: 9}),
           says: /more than a round can hold/},
          {what: 'another round version', packed: edited(5, bytes.readUInt16LE(5) + 1),
           says: /rounds play differently/},
        ];
        for (const c of cases) {
          const page = await openPlayer(browser, c.link ?? toLink(origin, c.packed), {origin});
          await page.waitState('replay-refused', 20);
          const seen = await replayState(page);
          assert.match(seen.error, c.says, c.what);
          assert.equal(seen.status, seen.error, c.what);
          // The local game goes on.
          await page.waitUntil(() => document.body.dataset.state === 'replay-refused' &&
            !window.zorvantsReplay.kind, 'no replay playing', 5);
          await page.close();
        }
      },
    },
      {
      name: 'the watch link opened by two pages mid-round: both catch up faster than real time ' +
            'and end with the players\' checksums and trace; the players see how many watch; ' +
            'a watcher leaving changes nothing',
      async run({browser, lobby}) {
        const {maker, friend, origin} = await pair(browser, lobby);
        const watchLink = await maker.waitUntil(() =>
          document.getElementById('watch-link').value || false, 'the watch link');
        assert.match(watchLink, /#watch=[0-9a-f]{32}$/);
        const stops = [pressAtRandom(maker, 11, ['ArrowUp', 'KeyA', 'ArrowLeft']),
                       pressAtRandom(friend, 12, ['ArrowUp', 'KeyZ', 'ArrowRight'])];
        await maker.waitTick(600);
        const opened = await maker.probe(() => window.zorvantsOnline.confirmedTick);
        const watchers = await Promise.all([0, 1].map(() => openPlayer(browser, watchLink, {origin})));
        const leaver = await openPlayer(browser, watchLink, {origin});
        await Promise.all([...watchers, leaver].map((w) => w.waitState('watch-playing').catch(
          async (error) => {
            throw new Error(`${error.message}: ${(await replayState(w)).error}\n${w.console.join('\n')}`);
          })));
        const makerTick = () => maker.probe(() => window.zorvantsOnline.confirmedTick);
        // Caught up: within the fixed delay of the newest records, from the
        // first tick, having played faster than the players over the same
        // time (whatever pace the machine gives the pages).
        const caught = await Promise.all(watchers.map(async (w) => [
          ...await w.waitUntil(() => window.zorvantsReplay.tick > 0 &&
            window.zorvantsReplay.behind <= 45 &&
            [performance.now(), window.zorvantsReplay.tick], 'caught up', 60),
          await makerTick()]));
        caught.forEach(([, tick, played], i) => {
          const players = played - opened;
          assert.ok(tick >= opened, `caught up at tick ${tick}, opened at ${opened}`);
          assert.ok(tick > 1.5 * players,
                    `${tick} ticks watched while the players settled ${players}`);
          figures.push(`watcher ${i + 1}: opened at the players' tick ${opened}, caught up at ` +
                       `${tick} (${tick} ticks watched while the players settled ${players})`);
        });
        await maker.waitUntil(() => window.zorvantsWatch.count === 3, 'three watchers counted');
        for (const p of [maker, friend])
          await p.waitUntil(() => document.getElementById('watch-count').textContent ===
            '3 friends watch', 'the players told of three watchers');
        // One goes away: the players play on, and are told.
        await leaver.close();
        await maker.waitUntil(() => window.zorvantsWatch.count === 2, 'two watchers counted');
        await friend.waitUntil(() => document.getElementById('watch-count').textContent ===
          '2 friends watch', 'the friend told of two watchers');
        // How far behind the players a watcher plays, and what it costs the
        // maker's upload.
        const delays = [];
        for (let i = 0; i < 10; i++) {
          const [played, seen] = await Promise.all([
            maker.probe(() => window.zorvantsOnline.confirmedTick),
            watchers[0].probe(() => window.zorvantsReplay.tick)]);
          delays.push((played - seen) / 60);
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
        const rates = await maker.probe(() => window.zorvantsWatch.rates);
        figures.push(`a watcher's delay behind the maker's settled ticks: ${delays.map((d) => d.toFixed(2)).join(', ')} s; ` +
                     `the maker's upload a watcher: ${rates.map((r) => (r / 1000).toFixed(2)).join(', ')} KB/s`);
        assert.ok(rates.every((r) => r <= 1000), `upload a watcher ${rates.join(', ')} B/s`);
        for (const p of [maker, friend])
          assert.equal(await p.state(), 'online-playing');
        await Promise.all(stops.map((stop) => stop()));
        // The round ends (a knock-out), and so does the watching.
        await maker.page.keyboard.down('ArrowRight');
        await maker.page.keyboard.down('KeyS');
        await Promise.all([maker, friend].map((p) => p.waitState('online-ended', ROUND_SECONDS)));
        await maker.page.keyboard.up('ArrowRight');
        await maker.page.keyboard.up('KeyS');
        const {trace, tick} = await maker.probe(() => ({trace: window.zorvantsOnline.figures.trace,
                                                        tick: window.zorvantsOnline.confirmedTick}));
        const ticks = [];
        for (let t = Math.max(0, tick - 500); t <= tick; t++)
          ticks.push(t);
        const sums = await maker.probe((list) => list.map((t) => window.zorvantsOnline.checksumAt(t)), ticks);
        for (const w of watchers) {
          await w.waitState('watch-ended', 60);
          const seen = await replayState(w);
          assert.equal(seen.trace, trace, seen.status);
          assert.equal(seen.tick, tick + 1);
          assert.ok(seen.checked > 0 && seen.agreeing === seen.checked && seen.apart === -1,
                    JSON.stringify(seen));
          const theirs = await w.probe((list) => list.map((t) => window.zorvantsReplay.checksumAt(t)), ticks);
          assert.deepEqual(theirs, sums, 'the watcher\'s checksums of the last 500 ticks');
          await w.close();
        }
        await maker.close();
        await friend.close();
      },
    },
  ];
}
