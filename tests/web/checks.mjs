// checks.mjs - the browser checks of the game's web build. Serves the site
// from 127.0.0.1, plays it in a headless browser over its automation
// protocol and judges the canvas with the Linux game's own readers and its
// own menu picture. Every wait is on a condition (a picture, a state, a
// count of pictures) with a generous deadline.
//
//   node checks.mjs --site DIR --native DIR [--browser chromium|firefox] [--only WORD]
//
// --native is a native build tree with the game, its datafiles and
// tests/web/zorvants_picture_reader. The build's own checks (the site's
// datafiles, the runner under node) are scripts/web.sh's.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';

import {launchBrowser} from './lib/browser.mjs';
import {ENTRY, HEIGHT, Reader, STEP_SECONDS, WIDTH, openGame} from './lib/game.mjs';
import {startServer} from './lib/server.mjs';
import {handsCases} from './hands_cases.mjs';
import {Skip, pageCases, serverCases} from './page_cases.mjs';

const {values: options} = parseArgs({options: {
  site: {type: 'string'},
  native: {type: 'string'},
  browser: {type: 'string', default: 'chromium'},
  only: {type: 'string'},
}});
for (const name of ['site', 'native'])
  if (!options[name])
    throw new Error(`--${name} is needed`);

// Passes a walk is held for; a punch's animation is over long before the
// second count.
const WALK_PICTURES = 27;
const PUNCH_SHOWN_PICTURES = 60;
// Peak-to-peak level of the sound at the speakers (full scale 2): one
// 8-bit step is 2/256.
const SILENT_LEVEL = 2 / 256;
const AUDIBLE_LEVEL = 0.05;
// The round's stream at volume 64 plays at about a quarter of full scale
// (64/255, halved by the mixer): well apart from silence and from the
// loudest volumes.
const VOLUME_64_LEVELS = [0.08, 0.36];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-web-checks-'));
for (const name of ['site', 'native'])
  options[name] = path.resolve(options[name]);
const reader = new Reader(path.join(options.native, 'tests/web/zorvants_picture_reader'));
const linuxMenu = path.join(work, 'linux-menu.rgb');

// Compares the canvas (RGBA) with the Linux window's picture (RGB), pixel
// for pixel: the count that differ and the first few.
function compareWithLinux(rgba, rgb) {
  const wrong = [];
  let count = 0;
  for (let i = 0; i < WIDTH * HEIGHT; i++) {
    const a = rgba.subarray(4 * i, 4 * i + 3);
    const b = rgb.subarray(3 * i, 3 * i + 3);
    if (a[0] !== b[0] || a[1] !== b[1] || a[2] !== b[2]) {
      count++;
      if (wrong.length < 5)
        wrong.push(`(${i % WIDTH},${Math.floor(i / WIDTH)}) canvas ${Buffer.from(a).toString('hex')}` +
                   ` Linux ${Buffer.from(b).toString('hex')}`);
    }
  }
  return {count, wrong};
}

async function reachMenu(game) {
  await game.waitState('running');
  const menu = await game.waitForMenu(2 * STEP_SECONDS);
  assert.ok(menu, 'no menu');
  assert.equal(menu.menu.selected, 0, 'the menu opens on "[ 2 Players ]"');
  return menu;
}

// The readings of a round until `until(view)` holds: every value the clock
// showed, in order.
async function watchClock(game, until, seconds = STEP_SECONDS) {
  const clocks = [];
  const view = await game.waitFor((v) => {
    if (v.clock !== null && clocks.at(-1) !== v.clock)
      clocks.push(v.clock);
    return until(v);
  }, seconds);
  return {view, clocks};
}

// The sound's levels polled by the probe since `since` (page time).
async function soundLevels(game, since) {
  return game.probe((t) => window.__zorvantsProbe.audio.levels.filter((l) => l.at >= t), since);
}

const pageTime = (game) => game.probe(() => performance.now());

// The browser plays no sound at all: an AudioContext of its own, made after
// a key press, never runs (Firefox here, which finds no audio device). It
// plays nothing: a tone here once reached the probe's tap, whose analyser
// kept returning it after the context closed, as the game's sound.
async function browserIsMute(game) {
  return game.probe(async () => {
    const context = new AudioContext();
    // Not awaited: where no device can be opened it never settles.
    context.resume().catch(() => {});
    const deadline = performance.now() + 2000;
    while (context.state !== 'running' && performance.now() < deadline)
      await new Promise((resolve) => requestAnimationFrame(resolve));
    const running = context.state === 'running';
    context.close().catch(() => {});
    return !running;
  });
}

const cases = [
  {
    name: 'the title card fades in and out, then the menu equals the Linux game\'s picture',
    async run({open}) {
      const game = await open();
      assert.equal(await game.page.title(), 'ZORVANTS');
      const firstStatus = await game.probe(() => document.getElementById('status')?.textContent);
      assert.notEqual(firstStatus, undefined, 'no #status line');
      await game.waitState('running');
      let firstTitle = -1, titles = 0;
      const colours = new Set();
      const menu = await game.waitFor((v) => {
        if (v.title) {
          titles++;
          colours.add(v.title.join());
          if (firstTitle < 0)
            firstTitle = Date.now();
        }
        return v.menu !== null;
      }, 2 * STEP_SECONDS);
      assert.ok(menu, 'no menu within 40 s');
      assert.ok(titles > 0, 'the title card was never seen');
      // Two slow fades: well over a second from the card's first picture.
      assert.ok(Date.now() - firstTitle > 1000, 'the title card went by in under a second');
      // Faded in steps, not cut in: the line is seen in several colours.
      assert.ok(colours.size >= 3, `the title card's line showed ${colours.size} colour(s)`);
      assert.deepEqual(menu.menu, {selected: 0, volume: 64, mismatch: 0});
      // Read back as the page would, and the same as the quick way the
      // other checks read it.
      const pixels = await game.imageData();
      assert.ok(pixels.equals(menu.rgba), 'getImageData and toDataURL disagree on the menu');
      const {count, wrong} = compareWithLinux(pixels, fs.readFileSync(linuxMenu));
      assert.equal(count, 0, `${count} pixels differ from the Linux menu: ${wrong.join('; ')}`);
      const canvas = await game.probe(() => {
        const c = document.getElementById('screen');
        return [c.width, c.height, getComputedStyle(c).imageRendering];
      });
      assert.deepEqual(canvas.slice(0, 2), [WIDTH, HEIGHT]);
      // Both keep each pixel a sharp square when the canvas is scaled.
      assert.ok(['pixelated', 'crisp-edges'].includes(canvas[2]),
                `the canvas is scaled with image-rendering ${canvas[2]}`);
      assert.equal(await game.probe(() => document.getElementById('status').textContent.trim()), '',
                   'the status line is not empty while the game plays');
    },
  },
  {
    name: 'Down x3 and Enter start "Vexia vs Quillane", the clock counts down, Escape keeps the entry',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      for (const entry of [1, 2, 3])
        assert.ok(await game.pressUntil(['ArrowDown'], (v) => v.menu?.selected === entry),
                  `Down did not reach entry ${entry}`);
      const round = await game.pressUntil(['Enter'], (v) => v.clock !== null);
      assert.ok(round, 'no round after Enter');
      assert.equal(round.clock, 60, 'the clock starts at 60');
      let names = false;
      const {view, clocks} = await watchClock(game, (v) => {
        names ||= v.names === true;
        return v.clock !== null && v.clock <= 57;
      });
      assert.ok(view, `the clock did not count down to 57; it showed ${clocks.join(' ')}`);
      assert.ok(names, '"Vexia" and "Quillane" were never seen over the bars');
      assert.deepEqual(clocks.slice(0, 4), [60, 59, 58, 57], 'the clock counts down a second a step');
      const menu = await game.leaveRound();
      assert.equal(menu.menu.selected, ENTRY.vexiaVsQuillane, 'the menu forgot its entry');
      assert.equal(menu.menu.volume, 64);
    },
  },
  {
    name: '"2 Players": a punch key held shortens the other fighter\'s bar',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      const round = await game.startRound(ENTRY.twoPlayers);
      // A fresh round: both bars full, the clock in its first second (on a
      // busy machine the first picture read may come after it has turned).
      assert.deepEqual(round.health, [100, 100], 'a fresh round has both bars full');
      assert.ok(round.clock >= 59, `a fresh round's clock reads ${round.clock}`);
      let health = null;
      for (let attempt = 0; attempt < 12 && health === null; attempt++) {
        assert.ok(await game.tap(['ArrowRight'], WALK_PICTURES), 'the round is no longer drawn');
        const from = await game.puts();
        // S, held until the right-hand bar reads shorter on two pictures in
        // a row, or the punch has had time to land.
        let last = null;
        await game.pressUntil(['KeyS'], (v) => {
          if (v.health[1] !== null && v.health[1] < 100 && v.health[1] === last)
            health = v.health;
          last = v.health[1];
          return health !== null || v.puts > from + PUNCH_SHOWN_PICTURES;
        });
      }
      assert.ok(health, 'no punch shortened Quillane\'s bar');
      assert.deepEqual(health, [100, 95], 'a punch takes 5 from the other bar, none from her own');
      const menu = await game.leaveRound();
      assert.equal(menu.menu.selected, ENTRY.twoPlayers);
    },
  },
  {
    name: 'a key held while the page loses the focus is let go',
    async run({open, browser}) {
      const game = await open();
      await reachMenu(game);
      await game.startRound(ENTRY.twoPlayers);
      const start = await game.waitFor((v) => v.band?.[0] >= 0);
      assert.ok(start, 'the fighters cannot be found');
      await game.keyDown('ArrowRight');
      const walking = await game.waitFor((v) => v.band[0] >= start.band[0] + 10);
      assert.ok(walking, 'Right did not walk Vexia');
      // Another tab in front: the game's page is blurred and hidden while
      // Right is still held, and the browser sends no key up.
      const other = await browser.newPage();
      await other.bringToFront();
      await game.page.waitForFunction(() => window.__zorvantsProbe.blurs > 0,
                                      {timeout: STEP_SECONDS * 1000});
      await other.close();
      await game.page.bringToFront();
      const atBlur = await game.lookAtKept(await game.probe(() => window.__zorvantsProbe.pictureAtBlur));
      assert.ok(atBlur.band?.[0] >= 0, 'the fighters cannot be found in the picture at the blur');
      // Vexia walks 5 pixels a pass: a key still held would take her on,
      // while the page was hidden or once it was back.
      const back = await game.look();
      const still = await game.waitFor((v) => v.puts >= back.puts + 30);
      assert.ok(still, 'the round is no longer drawn after the focus came back');
      const ups = await game.probe(() => window.__zorvantsProbe.keys.filter(
        (k) => k.code === 'ArrowRight' && k.type === 'keyup').length);
      assert.equal(ups, 0, 'the browser let go of the key itself: nothing was tested');
      // Her outline changes as she stands or ends a step: two passes' worth.
      assert.ok(still.band[0] - atBlur.band[0] <= 10,
                `Vexia walked from column ${atBlur.band[0]} at the blur to ${still.band[0]}`);
      assert.ok(Math.abs(still.band[0] - back.band[0]) <= 10,
                `Vexia walked from column ${back.band[0]} to ${still.band[0]} after the focus came back`);
      await game.keyUp('ArrowRight');
    },
  },
  {
    name: 'sound: a round is heard at the menu\'s volume and not at volume 0',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      // The first key starts the sound; the menu itself is silent.
      await game.pressUntil(['ArrowDown'], (v) => v.menu?.selected === 1);
      await game.page.waitForFunction(() => window.__zorvantsProbe.audio.polls > 5,
                                      {timeout: STEP_SECONDS * 1000}).catch(() => {});
      const contexts = await game.probe(() => window.__zorvantsProbe.audio.contexts);
      assert.ok(contexts > 0, 'nothing was connected to the speakers after a key press');
      if (await browserIsMute(game))
        throw new Skip('this browser runs no AudioContext here (no audio device)');
      const atMenu = await soundLevels(game, 0);
      const round = async () => {
        await game.startRound(ENTRY.vexiaVsQuillane);
        const since = await pageTime(game);
        const {view} = await watchClock(game, (v) => v.clock !== null && v.clock <= 57);
        assert.ok(view, 'the clock did not reach 57');
        const levels = await soundLevels(game, since);
        await game.leaveRound();
        return levels;
      };
      const loud = await round();
      await game.selectEntry(ENTRY.sound);
      const zero = await game.pressUntil(['ArrowLeft'], (v) => v.menu?.volume === 0, 2 * STEP_SECONDS);
      assert.ok(zero, 'Left did not turn the volume down to 0');
      const quiet = await round();
      const top = (levels) => Math.max(0, ...levels.map((l) => l.level));
      assert.ok(loud.length > 20, `the sound was polled ${loud.length} times in a round`);
      assert.ok(top(atMenu) <= SILENT_LEVEL, `the menu is not silent: level ${top(atMenu)}`);
      // Heard through the round, not in one blip: a busy machine may leave
      // gaps where the page's sound ran dry.
      const heard = loud.filter((l) => l.level >= AUDIBLE_LEVEL).length;
      assert.ok(heard * 10 >= loud.length,
                `a round at volume 64 was heard in ${heard} of ${loud.length} polls (top level ${top(loud)})`);
      // The level the round plays at: the middle of the polls that heard it.
      // One poll's peak is not judged: a lone click would decide it alone.
      const played = loud.map((l) => l.level).filter((l) => l >= AUDIBLE_LEVEL).sort((a, b) => a - b);
      const typical = played[Math.floor(played.length / 2)];
      assert.ok(typical >= VOLUME_64_LEVELS[0] && typical <= VOLUME_64_LEVELS[1],
                `a round at volume 64 plays at ${typical} (top ${top(loud)}), not within ${VOLUME_64_LEVELS.join('–')}`);
      assert.ok(quiet.length > 20);
      assert.ok(top(quiet) <= SILENT_LEVEL, `a round at volume 0 is heard: level ${top(quiet)}`);
    },
  },
  {
    name: 'the arrows, space and the keypad are the game\'s: the page keeps them from the browser',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      const codes = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Space', 'Numpad5',
                     'Numpad2', 'Numpad1', 'Numpad3', 'KeyS'];
      for (const code of codes)
        await game.tap([code]);
      const keys = await game.probe(() => window.__zorvantsProbe.keys.filter((k) => k.type === 'keydown'));
      for (const code of codes) {
        const seen = keys.filter((k) => k.code === code);
        assert.ok(seen.length > 0, `${code} never reached the page`);
        assert.ok(seen.every((k) => k.prevented === true), `${code} was left to the browser`);
      }
      assert.equal(await game.probe(() => window.scrollX + window.scrollY), 0, 'the page scrolled');
    },
  },
  {
    name: 'Exit ends the game and the page says so, with a way to play again',
    async run({open}) {
      const game = await open();
      await reachMenu(game);
      await game.selectEntry(ENTRY.exit);
      await game.keyDown('Enter');
      await game.waitState('ended');
      await game.keyUp('Enter');
      const page = await game.probe(() => ({
        status: document.getElementById('status')?.textContent.trim(),
        exit: document.body.dataset.exitStatus,
        again: !!document.getElementById('again'),
      }));
      assert.equal(page.exit, '0');
      assert.ok(page.status, 'the status line says nothing once the game has ended');
      assert.ok(page.again, 'no #again to play again');
    },
  },
  ...pageCases,
  ...handsCases,
];

// A failure's message, with the last lines the pages printed.
async function withPageOutput(games, body) {
  try {
    await body();
  } catch (error) {
    const printed = games.flatMap((g) => g.console.slice(-8));
    if (printed.length && error instanceof Error && !(error instanceof Skip))
      error.message += `\nthe page printed:\n  ${printed.join('\n  ')}`;
    throw error;
  }
}

async function main() {
  const selected = (list) => list.filter((c) => !options.only || c.name.includes(options.only));
  let passed = 0;
  let failed = 0;
  const report = async (name, body) => {
    const started = Date.now();
    try {
      await body();
      passed++;
      console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (error) {
      if (error instanceof Skip) {
        console.log(`skip  ${name}: ${error.message}`);
        return;
      }
      failed++;
      console.log(`FAIL  ${name}\n      ${String(error.message || error).split('\n').join('\n      ')}`);
    }
  };

  for (const c of selected(serverCases))
    await report(c.name, () => c.run({options}));

  const server = await startServer({site: options.site});
  // Each case in a browser context of its own: no service worker, cache or
  // storage carries over from another case.
  const play = async (browser, c) => {
    const games = [];
    await report(`[${browser.name}] ${c.name}`, async () => {
      const context = await browser.browser.createBrowserContext();
      c.fault?.(server);
      try {
        await withPageOutput(games, () => c.run({
          browser: context,
          context,
          server,
          options,
          browserIsMute,
          open: async (url = server.url('site'), {before, emulate} = {}) => {
            const game = await openGame(context, url, reader, {before, emulate});
            games.push(game);
            return game;
          },
        }));
        if (!c.allowErrors)
          for (const game of games)
            assert.deepEqual(await game.errors(), [], 'the page threw');
      } finally {
        server.reset();
        for (const game of games)
          await game.close();
        await context.close().catch(() => {});
      }
    });
  };
  let browser;
  try {
    await report('the Linux game\'s menu captured from its own window', async () => {
      await reader.captureMenu(linuxMenu);
    });
    browser = await launchBrowser(options.browser);
    for (const c of selected(cases))
      await play(browser, c);
    await browser.close();
    browser = null;
    // The few cases that must hold in other browsers as well.
    for (const other of ['chromium', 'firefox'].filter((b) => b !== options.browser)) {
      const also = selected(cases).filter((c) => c.alsoIn?.includes(other));
      if (also.length === 0)
        continue;
      browser = await launchBrowser(other);
      for (const c of also)
        await play(browser, c);
      await browser.close();
      browser = null;
    }
  } finally {
    await browser?.close();
    await server.close();
    reader.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`${passed} passed, ${failed} failed`);
  if (failed) {
    console.log(`${failed} browser check(s) failed`);
    process.exit(1);
  }
  console.log('all browser checks passed');
}

await main();
