// page_cases.mjs - the checks of the page around the game (checks.mjs runs
// them with its own): every failure said on the page in time, the message
// box and the keys, a hidden page's pause, the window's size, the sound's
// clicks, the key table, offline play and the game in one file, and the
// test server itself.
//
// A browser case gets {open, context, browser, server, options, native}:
// open(url?) opens a page (the site by default) in the case's own browser
// context, which keeps no service worker or storage from another case.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import zlib from 'node:zlib';

import {ENTRY, HEIGHT, STEP_SECONDS, WIDTH} from './lib/game.mjs';
import {startServer} from './lib/server.mjs';

// Every failure is on the page within this many seconds.
const SAID_WITHIN = 10;
// A round's length on the clock, in seconds.
const ROUND_SECONDS = 60;

export class Skip extends Error {}

const state = (game) => game.probe(() => document.body.dataset.state);
const statusText = (game) => game.probe(() => document.getElementById('status').textContent.trim());

// Waits until the page has ended and says `said`: the status line.
async function waitForFailure(game, said, from = Date.now()) {
  await game.waitState('ended', SAID_WITHIN + 5);
  const seconds = (Date.now() - from) / 1000;
  const text = await statusText(game);
  assert.match(text, said);
  assert.ok(seconds <= SAID_WITHIN, `the page took ${seconds.toFixed(1)} s to say "${text}"`);
  assert.ok(await game.probe(() => !!document.getElementById('again')),
            'no button to try again beside the message');
  return text;
}

async function reachMenu(game) {
  await game.waitState('running');
  const menu = await game.waitForMenu(2 * STEP_SECONDS);
  assert.ok(menu, 'no menu');
  return menu;
}

// The one-file game beside the site's files.
function oneFileGame(site) {
  const name = fs.readdirSync(site).find((f) => /^ZORVANTS-[\d.]+\.html$/.test(f));
  assert.ok(name, `no ZORVANTS-<version>.html in ${site}`);
  return path.join(site, name);
}

// The game's clock counts down from 60 in a computer round.
async function playComputerRound(game) {
  await reachMenu(game);
  await game.startRound(ENTRY.vexiaVsQuillane);
  const counted = await game.waitFor((v) => v.clock !== null && v.clock <= 58);
  assert.ok(counted, 'the clock did not count down in a computer round');
}

// --- The failures ------------------------------------------------------------------

// Each: what goes wrong, and what the page says within SAID_WITHIN seconds.
const FAILURES = [
  {what: 'zorvants.wasm is missing', fault: (s) => s.hide('zorvants.wasm'),
   said: /zorvants\.wasm is missing from the site/},
  {what: 'vexia.dat breaks off half-way, every time it is tried', fault: (s) => s.cut('vexia.dat'),
   said: /vexia\.dat could not be downloaded.*tried 3 times/},
  {what: 'zorvants.js is missing', fault: (s) => s.hide('zorvants.js'),
   said: /zorvants\.js could not be loaded/},
  {what: 'the site forbids WebAssembly', fault: (s) => s.forbidWebAssembly(true),
   said: /forbids WebAssembly/},
  {what: 'the browser has no WebAssembly', before: () => { delete window.WebAssembly; },
   said: /runs no WebAssembly/},
  {what: 'the page is opened from a disk', file: true,
   said: /cannot be played from a file on disk.*ZORVANTS-[\d.]+\.html/},
];

export const pageCases = [
  ...FAILURES.map((f) => ({
    name: `said on the page within ${SAID_WITHIN} s: ${f.what}`,
    fault: f.fault,
    async run({open, options}) {
      const from = Date.now();
      const url = f.file ? pathToFileURL(path.join(options.site, 'index.html')).href : undefined;
      const game = await open(url, {before: f.before});
      await waitForFailure(game, f.said, from);
    },
  })),
  {
    name: 'a fault inside the game mid-round ends the page with what happened',
    allowErrors: true,
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      await game.startRound(ENTRY.vexiaVsQuillane);
      // The next picture the game puts throws, deep in a wait the program
      // was resumed from: the port's canvas is gone.
      await game.probe(() => {
        window.Module.webScreen.context = null;
      });
      const from = Date.now();
      await waitForFailure(game, /stopped with an error.*putImageData/, from);
      // The game lets go of the keys: the browser has them again.
      await game.keyDown('ArrowDown');
      await game.keyUp('ArrowDown');
      const last = await game.probe(() => window.__zorvantsProbe.keys.filter(
        (k) => k.type === 'keydown').at(-1));
      await game.page.waitForFunction(() => window.__zorvantsProbe.keys.at(-1).prevented !== null);
      assert.equal(await game.probe(() => window.__zorvantsProbe.keys.filter(
        (k) => k.type === 'keydown').at(-1).prevented), false,
        `the ended game still keeps ${last.code} from the browser`);
    },
  },
  ...['Enter', 'Space', 'Escape'].map((key) => ({
    name: `a site without data.dat: "Error loading datafile", closed by ${key}, and the game ends`,
    fault: (s) => s.hide('data.dat'),
    async run({open}) {
      const game = await open();
      await game.page.waitForFunction(() => document.getElementById('message')?.open === true,
                                      {timeout: SAID_WITHIN * 1000});
      const text = await game.probe(() => document.getElementById('message-text').textContent.trim());
      assert.equal(text, 'Error loading datafile');
      assert.notEqual(await state(game), 'ended', 'the game ended before the box was closed');
      await game.keyDown(key);
      await game.keyUp(key);
      await game.waitState('ended', SAID_WITHIN);
      const after = await game.probe(() => ({
        open: document.getElementById('message').open,
        exit: document.body.dataset.exitStatus,
      }));
      assert.deepEqual(after, {open: false, exit: '1'});
    },
  })),
  {
    name: 'key events a script makes up are no keys: the menu stays, the game goes on',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      await game.probe(() => {
        const made = [new KeyboardEvent('keydown', {code: 'ArrowDown', key: 'ArrowDown', bubbles: true}),
                      new KeyboardEvent('keyup', {code: 'ArrowDown', key: 'ArrowDown', bubbles: true}),
                      new Event('keydown'), new Event('keyup'),
                      new KeyboardEvent('keydown', {code: 'Enter', key: 'Enter', bubbles: true})];
        for (const e of made)
          window.dispatchEvent(e);
      });
      const from = await game.puts();
      const still = await game.waitFor((v) => v.puts >= from + 30);
      assert.ok(still, 'the game stopped drawing after the made-up events');
      assert.equal(still.menu?.selected, 0, 'a made-up key moved the menu');
      // Real keys still work.
      assert.ok(await game.pressUntil(['ArrowDown'], (v) => v.menu?.selected === 1),
                'a real Down no longer moves the menu');
    },
  },
  {
    name: 'a hidden page pauses a computer round: the clock stands, then goes on',
    async run({open, context}) {
      const game = await open();
      await reachMenu(game);
      await game.tap(['ArrowDown']); // the first key starts the sound
      await game.startRound(ENTRY.vexiaVsQuillane);
      const before = await game.waitFor((v) => v.clock !== null && v.clock <= 58);
      assert.ok(before, 'the clock did not count down');
      const other = await context.newPage();
      await other.bringToFront();
      await game.page.waitForFunction(() => document.visibilityState === 'hidden',
                                      {timeout: STEP_SECONDS * 1000});
      const atHide = await game.look();
      const soundAtHide = await game.probe(() => window.Module.webSound?.context?.state ?? null);
      // Hidden for longer than the clock could stand by chance.
      await other.evaluate(() => new Promise((resolve) => setTimeout(resolve, 4000)));
      const soundHidden = await game.probe(() => window.Module.webSound?.context?.state ?? null);
      const whileHidden = await game.look();
      await other.close();
      await game.page.bringToFront();
      const back = await game.waitFor((v) => v.puts > whileHidden.puts + 2);
      assert.ok(back, 'no picture once the page was shown again');
      assert.equal(whileHidden.clock, atHide.clock, 'the clock moved while the page was hidden');
      assert.deepEqual(whileHidden.health, atHide.health, 'the fighters fought while the page was hidden');
      assert.ok(back.clock >= atHide.clock - 1,
                `the clock went from ${atHide.clock} to ${back.clock} over 4 s hidden`);
      if (soundAtHide === 'running')
        assert.equal(soundHidden, 'suspended', 'the sound went on while the page was hidden');
      const on = await game.waitFor((v) => v.clock !== null && v.clock <= atHide.clock - 2);
      assert.ok(on, 'the round did not go on once the page was back');
    },
  },
  {
    name: 'any window shows the whole game: small, whole multiples, and sharp scales between',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      // Each window: the scale it must show, and how the picture is drawn.
      const windows = [
        {width: 400, height: 300, scale: [0.45, 0.65], drawn: 'smoothed'},
        {width: 1366, height: 768, scale: [1.3, 1.6], drawn: 'sharp'},
        {width: 1400, height: 1100, scale: [2, 2], drawn: 'pixelated'},
      ];
      for (const w of windows) {
        await game.page.setViewport({width: w.width, height: w.height});
        await game.page.waitForFunction((size) => document.body.dataset.fittedTo === size,
                                        {timeout: STEP_SECONDS * 1000}, `${w.width}x${w.height}`);
        const seen = await game.probe(() => {
          const shown = [document.getElementById('screen'), document.getElementById('sharp')]
            .filter((c) => !c.hidden);
          const c = shown[0];
          const r = c.getBoundingClientRect();
          return {count: shown.length, id: c.id, rendering: getComputedStyle(c).imageRendering,
                  left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                  width: r.width, height: r.height,
                  scrollWidth: document.documentElement.scrollWidth};
        });
        const where = `${w.width}x${w.height}`;
        assert.equal(seen.count, 1, `${where}: ${seen.count} pictures of the game shown`);
        assert.ok(seen.left >= 0 && seen.top >= 0 && seen.right <= w.width && seen.bottom <= w.height,
                  `${where}: the game lies at ${seen.left},${seen.top}–${seen.right},${seen.bottom}`);
        assert.ok(seen.scrollWidth <= w.width, `${where}: the page is wider than the window`);
        const scale = seen.width / WIDTH;
        assert.ok(Math.abs(seen.height / HEIGHT - scale) < 0.01, `${where}: the picture is not 4:3`);
        assert.ok(scale >= w.scale[0] - 0.001 && scale <= w.scale[1] + 0.001,
                  `${where}: shown at ${scale.toFixed(3)}x, not ${w.scale.join('–')}`);
        const drawn = seen.id === 'sharp' ? 'sharp'
          : ['pixelated', 'crisp-edges'].includes(seen.rendering) ? 'pixelated' : 'smoothed';
        assert.equal(drawn, w.drawn, `${where}: drawn ${drawn}`);
        if (drawn === 'sharp') {
          // The sharp copy is the game's picture, each pixel a whole block.
          const wrong = await game.probe(() => {
            const screen = document.getElementById('screen');
            const sharp = document.getElementById('sharp');
            const n = sharp.width / screen.width;
            const a = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
            const b = sharp.getContext('2d').getImageData(0, 0, sharp.width, sharp.height).data;
            let count = 0;
            for (let y = 0; y < screen.height; y += 7)
              for (let x = 0; x < screen.width; x += 5)
                for (const [dx, dy] of [[0, 0], [n - 1, n - 1]]) {
                  const i = 4 * (y * screen.width + x);
                  const j = 4 * ((y * n + dy) * sharp.width + x * n + dx);
                  if (a[i] !== b[j] || a[i + 1] !== b[j + 1] || a[i + 2] !== b[j + 2])
                    count++;
                }
            return Number.isInteger(n) && n >= 2 ? count : -1;
          });
          assert.equal(wrong, 0, `${where}: the sharp copy differs from the game's picture`);
        }
      }
    },
  },
  {
    name: 'full screen shows the game alone; Escape still ends a round there, or the page says how',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      await game.page.click('#fullscreen');
      await game.page.waitForFunction(() => document.fullscreenElement?.id === 'stage' &&
                                            document.getElementById('note').textContent !== '',
                                      {timeout: STEP_SECONDS * 1000});
      const shown = await game.probe(() => {
        const c = [...document.querySelectorAll('#stage canvas')].find((e) => !e.hidden);
        const r = c.getBoundingClientRect();
        return {width: r.width, height: r.height, screenWidth: innerWidth, screenHeight: innerHeight,
                note: document.getElementById('note').textContent,
                locked: !!navigator.keyboard?.lock};
      });
      // As large as the screen lets it be (a whole multiple may leave a
      // little of it).
      const fits = Math.min(shown.screenWidth / WIDTH, shown.screenHeight / HEIGHT);
      assert.ok(shown.width >= 0.85 * fits * WIDTH - 1 && shown.width <= shown.screenWidth + 1,
                `the game is ${shown.width}x${shown.height} on a ${shown.screenWidth}x${shown.screenHeight} screen`);
      if (!shown.locked) {
        assert.match(shown.note, /Escape.*again to end a round/);
        return;
      }
      assert.match(shown.note, /hold Escape to leave it/);
      await game.startRound(ENTRY.vexiaVsQuillane);
      await game.leaveRound();
      assert.equal(await game.probe(() => document.fullscreenElement?.id), 'stage',
                   'Escape left full screen instead of reaching the game');
    },
  },
  {
    name: 'the key table on the page is the game\'s, beside the game, folds away and takes no keys',
    async run({open, options}) {
      const game = await open();
      await reachMenu(game);
      const expected = execFileSync(path.join(options.native, 'zorvants-keys'), ['html'],
                                    {encoding: 'utf8'});
      const same = await game.probe((html) => {
        const model = document.createElement('div');
        model.innerHTML = html;
        const rows = (root) => [...root.querySelectorAll('tr, p')].map(
          (r) => r.textContent.replace(/\s+/g, ' ').trim());
        return {page: rows(document.getElementById('keys')), game: rows(model)};
      }, expected);
      assert.ok(same.game.length >= 10, 'the game\'s table is too short to judge');
      assert.deepEqual(same.page, same.game, 'the page\'s key table differs from zorvants-keys html');
      const overlap = await game.probe(() => {
        const a = document.getElementById('screen').getBoundingClientRect();
        const b = document.getElementById('keys').getBoundingClientRect();
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      });
      assert.equal(overlap, false, 'the key table lies over the game');
      await game.page.click('#keys-button');
      assert.equal(await game.probe(() => document.getElementById('keys').hidden), true,
                   'one click did not fold the table away');
      // The click left the keys with the game.
      assert.ok(await game.pressUntil(['ArrowDown'], (v) => v.menu?.selected === 1),
                'Down did not reach the game after the click');
      assert.ok(await game.pressUntil(['Space'], (v) => v.puts > 0), 'the game stopped');
      assert.equal(await game.probe(() => document.getElementById('keys').hidden), true,
                   'Space unfolded the table: it took a game key');
      await game.page.click('#keys-button');
      assert.equal(await game.probe(() => document.getElementById('keys').hidden), false);
    },
  },
  ...[
    {what: 'the browser cannot make an audio context',
     before: () => { window.AudioContext = function () { throw new Error('no audio here'); }; }},
    // As Firefox does here: the context stays suspended, resume() never
    // settles.
    {what: 'the audio device never starts',
     before: () => {
       window.AudioContext = class extends AudioContext {
         get state() { return 'suspended'; }
         resume() { return new Promise(() => {}); }
       };
     }},
  ].map((f) => ({
    name: `no sound (${f.what}): the game plays silent and says so once`,
    async run({open}) {
      const game = await open(undefined, {before: f.before});
      await reachMenu(game);
      await game.tap(['ArrowDown']);
      await game.page.waitForFunction(() => /^No sound/.test(document.getElementById('note').textContent),
                                      {timeout: STEP_SECONDS * 1000});
      await playComputerRound(game);
      assert.equal(await state(game), 'running');
    },
  })),
  {
    name: 'sound: a 60 s round plays without a click, and the page counts its underruns',
    async run({open, browserIsMute}) {
      const game = await open();
      await reachMenu(game);
      await game.pressUntil(['ArrowDown'], (v) => v.menu?.selected === 1);
      if (await browserIsMute(game))
        throw new Skip('this browser runs no AudioContext here (no audio device)');
      await game.page.waitForFunction(() => window.__zorvantsProbe.audio.recorder &&
                                            window.Module.webSound?.kind,
                                      {timeout: STEP_SECONDS * 1000});
      // Past the time the page gives a device to start, with nothing to
      // play (the menu): the page must not have given up on the sound.
      const since = await game.probe(() => performance.now());
      await game.page.waitForFunction((t) => performance.now() > t + 3500, {}, since);
      assert.equal(await game.probe(() => document.getElementById('note').textContent), '',
                   'the page says there is no sound');
      await game.probe(() => window.__zorvantsProbe.audio.record(true));
      await game.startRound(ENTRY.vexiaVsQuillane);
      const end = await game.waitFor((v) => v.menu !== null || v.clock !== null && v.clock <= 0,
                                     ROUND_SECONDS + STEP_SECONDS);
      assert.ok(end, 'the round did not run to its end');
      const heard = await game.probe(() => {
        const audio = window.__zorvantsProbe.audio;
        audio.record(false);
        let count = 0, biggest = 0, at = -1, previous = null;
        for (const block of audio.recorded)
          for (const s of block) {
            if (previous !== null && Math.abs(s - previous) > biggest) {
              biggest = Math.abs(s - previous);
              at = count;
            }
            previous = s;
            count++;
          }
        const sound = window.Module.webSound;
        return {count, biggest, at, kind: sound.kind, stream: sound.biggestStep,
                underruns: sound.underruns, rate: sound.context.sampleRate};
      });
      assert.ok(heard.count >= 0.9 * ROUND_SECONDS * heard.rate,
                `only ${heard.count} samples were recorded in the round`);
      assert.ok(heard.stream > 0, 'the stream made no sound');
      // A small margin for rounding on the way; a click is far above it.
      assert.ok(heard.biggest <= heard.stream + 1e-3,
                `a jump of ${heard.biggest.toFixed(4)} at sample ${heard.at}, above the stream's own ` +
                `largest step ${heard.stream.toFixed(4)} (${heard.kind}, ${heard.underruns} underruns)`);
      console.log(`      sound through the ${heard.kind}: largest jump ${heard.biggest.toFixed(4)} ` +
                  `(the stream's own ${heard.stream.toFixed(4)}), ${heard.underruns} underruns`);
    },
  },
  {
    name: 'the site plays offline after one visit, and Chromium can install it',
    async run({open, server, browser}) {
      const first = await open();
      await reachMenu(first);
      // Every file of the site kept by the service worker.
      await first.page.waitForFunction(async () => {
        const registration = await navigator.serviceWorker.ready;
        const names = await caches.keys();
        const cache = names.length ? await caches.open(names[0]) : null;
        return !!registration.active && !!cache && !!await cache.match('zorvants.wasm') &&
               !!await cache.match('vexia.dat');
      }, {timeout: STEP_SECONDS * 1000, polling: 200});
      if (browser.name === 'chromium') {
        const session = await first.page.createCDPSession();
        const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
        assert.deepEqual(installabilityErrors.map((e) => e.errorId), [], 'Chromium would not install it');
      }
      server.offline(true);
      const again = await open();
      await reachMenu(again);
      assert.ok(await again.probe(() => !!navigator.serviceWorker.controller),
                'the page was not served by its service worker');
    },
  },
  {
    name: 'a new version of the site is offered on the page and taken with one click',
    async run({open, options}) {
      // A copy of the site of the case's own, changed while a page plays it.
      const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-site-'));
      fs.cpSync(options.site, copy, {recursive: true});
      const server = await startServer({site: copy});
      try {
        const first = await open(server.url('site'));
        await first.page.waitForFunction(async () => !!(await navigator.serviceWorker.ready).active,
                                         {timeout: STEP_SECONDS * 1000});
        const game = await open(server.url('site'));
        await reachMenu(game);
        assert.ok(await game.probe(() => !!navigator.serviceWorker.controller),
                  'the second visit was not served by the service worker');
        const page = path.join(copy, 'index.html');
        fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('<body ', '<body data-build="new" '));
        const worker = path.join(copy, 'service-worker.js');
        fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/const VERSION = '[^']*'/,
                                                                          "const VERSION = 'new'"));
        await game.probe(async () => (await navigator.serviceWorker.ready).update());
        await game.page.waitForSelector('#new-version', {timeout: STEP_SECONDS * 1000});
        assert.equal(await game.probe(() => document.body.dataset.build), undefined);
        await Promise.all([game.page.waitForNavigation({timeout: STEP_SECONDS * 1000}),
                           game.page.click('#new-version')]);
        assert.equal(await game.probe(() => document.body.dataset.build), 'new',
                     'the page did not load the new version');
        await reachMenu(game);
      } finally {
        await server.close();
        fs.rmSync(copy, {recursive: true, force: true});
      }
    },
  },
  {
    name: 'the game in one file plays from a disk to a computer round',
    alsoIn: ['firefox'],
    async run({open, options}) {
      const file = oneFileGame(options.site);
      assert.ok(fs.statSync(file).size <= 1024 * 1024, `${file} is over 1 MB`);
      const game = await open(pathToFileURL(file).href);
      await playComputerRound(game);
    },
  },
  {
    name: 'the game in one file plays a replay link from a disk: its trace is the runner\'s; ' +
          'a bomb in a link is refused',
    async run({open, options}) {
      const file = oneFileGame(options.site);
      // A simulated online round's replay, written by the runner itself.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-replay-'));
      try {
        const replay = path.join(dir, 'round.zorvants-replay');
        const out = execFileSync(path.join(options.native, 'zorvants-runner'),
                                 ['--online-sim', '60', '--seed', '5', '--save-replay', replay],
                                 {cwd: options.native, encoding: 'utf8'});
        const trace = /online trace ([0-9a-f]{16})/.exec(out)?.[1];
        assert.ok(trace, out);
        const link = `${pathToFileURL(file).href}#replay=${fs.readFileSync(replay).toString('base64url')}`;
        const game = await open(link);
        await game.waitState('replay-playing', 2 * STEP_SECONDS);
        await game.page.click('[data-replay-speed="2"]');
        await game.waitState('replay-ended', ROUND_SECONDS + STEP_SECONDS);
        const seen = await game.probe(() => ({trace: window.zorvantsReplay.trace,
                                              checked: window.zorvantsReplay.checked,
                                              agreeing: window.zorvantsReplay.agreeing}));
        assert.equal(seen.trace, trace);
        assert.ok(seen.checked > 0 && seen.agreeing === seen.checked, JSON.stringify(seen));
        await game.page.keyboard.press('Escape');
        await game.waitState('running');

        const bomb = zlib.deflateRawSync(Buffer.alloc(16 << 20), {level: 9}).toString('base64url');
        const refused = await open(`${pathToFileURL(file).href}#replay=${bomb}`);
        await refused.waitState('replay-refused', 2 * STEP_SECONDS);
        assert.match(await refused.probe(() => window.zorvantsReplay.error),
                     /unpacks to more than a round can hold/);
      } finally {
        fs.rmSync(dir, {recursive: true, force: true});
      }
    },
  },
];

// --- The test server -------------------------------------------------------------

// The answer's status to a request sent as it is (no client tidies the path).
function get(port, rawPath) {
  return new Promise((resolve, reject) => {
    const request = http.request({host: '127.0.0.1', port, path: rawPath}, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', reject);
    request.end();
  });
}

export const serverCases = [
  {
    name: 'the test server answers paths it cannot decode or that lead outside, and goes on',
    async run({options}) {
      const server = await startServer({site: options.site});
      try {
        const cases = [
          ['/%E0%A4%A', 400], ['/site/%E0%A4%A', 400], ['/site/%', 400],
          ['/__proto__/x', 404], ['/constructor/x', 404], ['/toString', 404],
          ['/site/../../../etc/passwd', 404], ['/site/%2e%2e/%2e%2e/etc/passwd', 404],
          ['/site/..%2f..%2fetc%2fpasswd', 404], ['/site/%00', 404], ['/nothing/index.html', 404],
          ['/site/index.html', 200], ['/site/', 200],
        ];
        for (const [requested, status] of cases)
          assert.equal(await get(server.port, requested), status, `${requested}`);
        assert.equal(await get(server.port, '/site/zorvants.wasm'), 200, 'the server stopped answering');
      } finally {
        await server.close();
      }
    },
  },
];
