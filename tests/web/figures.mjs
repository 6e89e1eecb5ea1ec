// figures.mjs - the browser figures of the game's web build, timed in a
// headless browser and printed with their targets:
// - input lag, key event to the first display frame that shows the picture
//   answering it: Down at the menu (the next entry highlighted), punch (S)
//   in a "2 Players" round (Vexia's first picture that is not one of her
//   standing ones), and a plain page that redraws its canvas on each key
//   (floor.html), the floor, measured the same way in the same run;
// - the tab's processor share (renderer and GPU processes, from /proc) at
//   the menu and in a round;
// - pictures put per second, and the share of display frames that repeat a
//   picture or skip one;
// - the site's download size, raw and gzip;
// - time from the page's request to its first picture;
// - the sound's underruns (render quanta the page's sound ran dry in) over
//   a minute at the menu and a minute's round.
//
//   node figures.mjs --site DIR --native DIR [--presses N] [--seconds S]
//                    [--sound-seconds S] [--busy N] [--script-processor]
//                    [--browser chromium|firefox] [--json FILE] [--hands]
//
// --hands times only the other hands beside the keyboard, at the menu of a
// page on a touch screen with a scripted pad: Down by key, by the touch
// d-pad and by the pad's d-pad, taken in turn in one run (a touch from its
// pointerdown, a pad press from the moment the pad reports it).
//
// --busy N keeps N processes spinning meanwhile: a busy machine, made the
// same way each time. --script-processor plays the sound the old way, on the
// page's thread (the page is given no AudioWorklet), to compare.
//
// Exits non-zero only when a figure could not be measured: the targets are
// reported, not enforced (a shared machine's figures vary).
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';

import {cpuSeconds, launchBrowser} from './lib/browser.mjs';
import {ENTRY, Reader, STEP_SECONDS, openGame} from './lib/game.mjs';
import {PAD, Touches, installPads, setPad, touchDevice} from './lib/hands.mjs';
import {startServer} from './lib/server.mjs';

const {values: options} = parseArgs({options: {
  site: {type: 'string'},
  native: {type: 'string'},
  presses: {type: 'string', default: '100'},
  seconds: {type: 'string', default: '10'},
  loads: {type: 'string', default: '7'},
  'sound-seconds': {type: 'string', default: '60'},
  busy: {type: 'string', default: '0'},
  'script-processor': {type: 'boolean', default: false},
  browser: {type: 'string', default: 'chromium'},
  json: {type: 'string'},
  hands: {type: 'boolean', default: false},
}});
for (const name of ['site', 'native'])
  if (!options[name])
    throw new Error(`--${name} is needed`);
const PRESSES = Number(options.presses);
const SECONDS = Number(options.seconds);
const LOADS = Number(options.loads);
const SOUND_SECONDS = Number(options['sound-seconds']);
const BUSY = Number(options.busy);
const FRAME_MS = 1000 / 60;
// Presses per round: each takes about a second, and a round 60.
const PRESSES_PER_ROUND = 35;
// Vexia's square at the start of a round.
const VEXIA = {x0: 50, y0: 200, x1: 249, y1: 399};
const WHOLE = {x0: 0, y0: 0, x1: 639, y1: 479};

const here = path.dirname(fileURLToPath(import.meta.url));

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  const mean = sorted.reduce((s, v) => s + v, 0) / sorted.length;
  return {
    count: sorted.length, mean, min: sorted[0], median: at(0.5), p99: at(0.99),
    max: sorted.at(-1), withinFrame: sorted.filter((v) => v <= FRAME_MS).length / sorted.length,
  };
}

const settle = async (game, pictures) => game.waitPuts(await game.puts(), pictures);
// Waits `count` display frames: the plain page puts no picture between keys.
const settleFrames = (game, count) => game.page.evaluate((n) => new Promise((resolve) => {
  const step = () => (n-- > 0 ? requestAnimationFrame(step) : resolve());
  step();
}), count);
const progress = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);

// A random wait of up to one display frame, so presses fall at every phase of
// the game's loop; this paces the probe, it is not a wait on the game.
const dephase = (game) => game.page.evaluate(
  () => new Promise((resolve) => setTimeout(resolve, Math.random() * 1000 / 60)));

// Times `count` presses of `code`: each armed, pressed, waited on until the
// watched part of the picture leaves its resting pictures, then let go.
// `rest(game)` makes the resting set before each press.
async function timePresses(game, code, count, rest) {
  const lags = [], toPut = [];
  for (let i = 0; i < count; i++) {
    await rest(game);
    await dephase(game);
    await game.page.evaluate(() => window.__zorvantsProbe.arm());
    await game.keyDown(code);
    await game.page.waitForFunction(() => window.__zorvantsProbe.reaction,
                                    {timeout: STEP_SECONDS * 1000, polling: 5});
    const {reaction, key} = await game.page.evaluate((c) => {
      const probe = window.__zorvantsProbe;
      const key = probe.keys.filter((k) => k.code === c && k.type === 'keydown' &&
                                           k.at >= probe.armedAt).at(0);
      return {reaction: probe.reaction, key};
    }, code);
    await game.keyUp(code);
    if (!key)
      throw new Error(`the page saw no ${code} key press`);
    lags.push(reaction.shownAt - key.at);
    toPut.push(reaction.putAt - key.at);
  }
  return {shown: lags, put: toPut};
}

// The current picture of the watched part is the one resting picture.
async function restOnCurrent(game) {
  await settleFrames(game, 2);
  await game.page.evaluate(() => {
    const probe = window.__zorvantsProbe;
    probe.rest = new Set([probe.lastHash]);
  });
}

async function watch(game, box) {
  await game.page.evaluate((b) => {
    window.__zorvantsProbe.watch = b;
  }, box);
  await settleFrames(game, 2);
}

// Down at the menu by each hand in turn, `count` times each: the lags, from
// the input to the frame shown, by hand.
async function timeHands(game, count) {
  const touches = new Touches(game.page);
  const firstSince = (list) => game.page.evaluate((name) => {
    const probe = window.__zorvantsProbe;
    return window[name].filter((at) => at >= probe.armedAt).at(0);
  }, list);
  const hands = {
    key: {press: () => game.keyDown('ArrowDown'), release: () => game.keyUp('ArrowDown'),
          at: () => game.page.evaluate(() => {
            const probe = window.__zorvantsProbe;
            return probe.keys.filter((k) => k.code === 'ArrowDown' && k.type === 'keydown' &&
                                            k.at >= probe.armedAt).at(0)?.at;
          })},
    touch: {press: () => touches.press('down'), release: () => touches.liftAll(),
            at: () => firstSince('__pointerDowns')},
    // The same touches from the moment the page's handler ran: what the
    // browser's delivery of a touch adds is the difference.
    'touch, from its handler': {at: () => firstSince('__pointerHandled')},
    pad: {press: () => game.page.evaluate((down) => {
      window.__padPresses.push(performance.now());
      window.__pads.set(0, [down]);
    }, PAD.down), release: () => setPad(game, 0, []), at: () => firstSince('__padPresses')},
  };
  const lags = {key: [], touch: [], 'touch, from its handler': [], pad: []};
  for (let i = 0; i < count; i++) {
    for (const [name, hand] of Object.entries(hands)) {
      if (!hand.press)
        continue;
      await restOnCurrent(game);
      await dephase(game);
      await game.page.evaluate(() => window.__zorvantsProbe.arm());
      await hand.press();
      await game.page.waitForFunction(() => window.__zorvantsProbe.reaction,
                                      {timeout: STEP_SECONDS * 1000, polling: 5});
      const at = await hand.at();
      const reaction = await game.page.evaluate(() => window.__zorvantsProbe.reaction);
      if (name === 'touch')
        lags['touch, from its handler'].push(reaction.shownAt - await hands['touch, from its handler'].at());
      await hand.release();
      if (at === undefined)
        throw new Error(`the page saw no ${name} press`);
      lags[name].push(reaction.shownAt - at);
    }
  }
  return lags;
}

async function handsFigures(browser, server, reader) {
  const game = await openGame(browser, server.url('site'), reader, {
    emulate: touchDevice({width: 1180, height: 820}),
    before: [installPads, () => {
      window.__pointerDowns = [];
      window.__pointerHandled = [];
      window.__padPresses = [];
      window.addEventListener('pointerdown', (e) => {
        window.__pointerDowns.push(e.timeStamp);
        window.__pointerHandled.push(performance.now());
      }, true);
    }],
  });
  await reachMenu(game);
  await game.probe(() => window.__pads.plug(0));
  await watch(game, WHOLE);
  // The page's first key starts its sound: out of the count.
  await game.tap(['ArrowDown']);
  const lags = await timeHands(game, PRESSES);
  await game.close();
  console.log(`browser: ${options.browser}; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log('| Down at the menu, by | lag to the frame shown |');
  console.log('|---|---|');
  for (const [name, values] of Object.entries(lags))
    console.log(`| ${name} | ${lagText(stats(values))} |`);
}

async function reachMenu(game) {
  await game.waitState('running');
  if (!await game.waitForMenu(2 * STEP_SECONDS))
    throw new Error('no menu');
}

// Processor share of the tab, % of one core, over SECONDS with the probe
// idle: its display-frame loop and its sound polls stopped and nothing
// watched (it only counts the pictures put). Then SECONDS of display frames
// counted.
async function loopFigures(game, browserPid) {
  await game.page.evaluate(() => {
    window.__zorvantsProbe.framesOn = false;
    window.__zorvantsProbe.watch = null;
    window.__zorvantsProbe.audio.polling = false;
  });
  await settle(game, 5);
  const types = ['renderer', 'gpu-process'];
  const cpuFrom = cpuSeconds(browserPid, types), rendererFrom = cpuSeconds(browserPid, ['renderer']);
  const from = performance.now();
  // The window is timed by the clock alone: any request to the page would
  // add to what is measured.
  await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
  const elapsed = (performance.now() - from) / 1000;
  const cpu = 100 * (cpuSeconds(browserPid, types) - cpuFrom) / elapsed;
  const renderer = 100 * (cpuSeconds(browserPid, ['renderer']) - rendererFrom) / elapsed;

  const start = await game.page.evaluate(() => {
    const probe = window.__zorvantsProbe;
    probe.audio.polling = true;
    probe.histogram = [0, 0, 0, 0];
    probe.startFrames();
    probe.histogramOn = true;
    return {puts: probe.puts, frames: probe.frames, at: performance.now()};
  });
  await game.page.waitForFunction((end) => performance.now() >= end,
                                  {timeout: (SECONDS + STEP_SECONDS) * 1000, polling: 200},
                                  start.at + SECONDS * 1000);
  const end = await game.page.evaluate(() => {
    const probe = window.__zorvantsProbe;
    probe.histogramOn = false;
    return {puts: probe.puts, frames: probe.frames, at: performance.now(),
            histogram: probe.histogram};
  });
  const seconds = (end.at - start.at) / 1000;
  const [repeat, one, two, more] = end.histogram;
  const frames = repeat + one + two + more;
  return {
    cpu, renderer, gpu: cpu - renderer,
    picturesPerSecond: (end.puts - start.puts) / seconds,
    displayFramesPerSecond: (end.frames - start.frames) / seconds,
    repeatShare: repeat / frames,
    skipShare: (two + more) / frames,
    skippedPictures: two + 2 * more, // at least
    displayFrames: frames,
  };
}

// The site's files the page downloads (the one-file game lies there for
// those who open the page from a disk: it is counted on its own).
function sizes() {
  const all = fs.readdirSync(options.site).filter((f) => fs.statSync(path.join(options.site, f)).isFile());
  const single = all.find((f) => /^ZORVANTS-[\d.]+\.html$/.test(f));
  const files = all.filter((f) => f !== single);
  const rows = files.map((name) => {
    const bytes = fs.readFileSync(path.join(options.site, name));
    return {name, raw: bytes.length, gzip: zlib.gzipSync(bytes, {level: 9}).length};
  });
  const zip = fs.readdirSync(path.dirname(options.site))
    .find((f) => f === path.basename(options.site) + '.zip');
  return {
    files: rows,
    raw: rows.reduce((s, r) => s + r.raw, 0),
    gzip: rows.reduce((s, r) => s + r.gzip, 0),
    zip: zip ? fs.statSync(path.join(path.dirname(options.site), zip)).size : null,
    oneFile: single ? {name: single, size: fs.statSync(path.join(options.site, single)).size} : null,
  };
}

// Underruns of the page's sound over `seconds`: the times the speakers'
// side ran dry, and the samples it had to make up.
async function underruns(game, seconds) {
  const read = () => game.probe(() => {
    const sound = window.Module.webSound;
    return sound ? {underruns: sound.underruns, missing: sound.missing, kind: sound.kind,
                    state: sound.context?.state, rate: sound.context?.sampleRate} : null;
  });
  const from = await read();
  if (from === null)
    return null;
  const start = await game.probe(() => performance.now());
  await game.page.waitForFunction((end) => performance.now() >= end,
                                  {timeout: (seconds + STEP_SECONDS) * 1000, polling: 500},
                                  start + seconds * 1000);
  const to = await read();
  return {count: to.underruns - from.underruns, missingMs: 1000 * (to.missing - from.missing) / to.rate,
          seconds, kind: to.kind, state: to.state};
}

async function firstFrames(browser, server) {
  const times = [];
  for (let i = 0; i < LOADS; i++) {
    const game = await openGame(browser, server.url('site'), null);
    await game.page.waitForFunction(() => window.__zorvantsProbe.firstPutAt >= 0,
                                    {timeout: STEP_SECONDS * 1000, polling: 10});
    // performance.now() counts from the navigation's start: the request.
    times.push(await game.probe(() => window.__zorvantsProbe.firstPutAt));
    await game.close();
  }
  return stats(times);
}

const f1 = (v) => v.toFixed(1);
const pct = (v) => `${(100 * v).toFixed(1)} %`;
const lagText = (s) => `mean ${f1(s.mean)} ms, median ${f1(s.median)}, p99 ${f1(s.p99)}, ` +
  `${f1(s.min)}–${f1(s.max)}; ${pct(s.withinFrame)} within one frame (n=${s.count})`;

async function main() {
  for (const name of ['site', 'native'])
    options[name] = path.resolve(options[name]);
  const reader = new Reader(path.join(options.native, 'tests/web/zorvants_picture_reader'));
  const server = await startServer({site: options.site, floor: here});
  const browser = await launchBrowser(options.browser);
  const pid = browser.browser.process()?.pid;
  const hogs = Array.from({length: BUSY}, () => spawn('sh', ['-c', 'while :; do :; done'],
                                                       {stdio: 'ignore'}));
  const figures = {browser: options.browser, load: os.loadavg(), busy: BUSY, sizes: sizes()};
  if (options.hands) {
    try {
      await handsFigures(browser.browser, server, reader);
    } finally {
      for (const hog of hogs)
        hog.kill();
      await browser.close();
      await server.close();
      reader.close();
    }
    return;
  }
  try {
    progress('first pictures');
    figures.firstFrame = await firstFrames(browser.browser, server);

    progress('lag of the plain page');
    const floor = await openGame(browser.browser, server.url('floor', 'floor.html'), null);
    await watch(floor, WHOLE);
    figures.lagFloor = await timePresses(floor, 'ArrowDown', PRESSES, restOnCurrent);
    await floor.close();

    const game = await openGame(browser.browser, server.url('site'), reader, {
      before: options['script-processor'] ? () => { delete window.AudioWorkletNode; } : undefined,
    });
    await reachMenu(game);
    await watch(game, WHOLE);
    progress('lag at the menu');
    // The page's first key press also starts its sound (an AudioContext is
    // made then): timed on its own, apart from the rest.
    const menuLags = await timePresses(game, 'ArrowDown', PRESSES + 1, restOnCurrent);
    figures.firstKey = {shown: menuLags.shown[0], put: menuLags.put[0]};
    figures.lagMenu = {shown: menuLags.shown.slice(1), put: menuLags.put.slice(1)};
    await game.selectEntry(ENTRY.twoPlayers);
    progress('processor and pictures at the menu');
    if (pid)
      figures.menu = await loopFigures(game, pid);

    const roundLags = {shown: [], put: []};
    progress('lag in rounds');
    for (let done = 0; done < PRESSES; done += PRESSES_PER_ROUND) {
      await game.startRound(ENTRY.twoPlayers);
      await watch(game, VEXIA);
      // Vexia's standing pictures: every one she shows over two seconds
      // with no key down.
      await game.page.evaluate(() => {
        window.__zorvantsProbe.rest = new Set();
        window.__zorvantsProbe.learning = true;
      });
      await settle(game, 120);
      await game.page.evaluate(() => {
        window.__zorvantsProbe.learning = false;
      });
      const backToRest = async (g) => g.page.waitForFunction(() => {
        const probe = window.__zorvantsProbe;
        return probe.rest.has(probe.lastHash);
      }, {timeout: STEP_SECONDS * 1000, polling: 5});
      const part = await timePresses(game, 'KeyS', Math.min(PRESSES_PER_ROUND, PRESSES - done),
                                     backToRest);
      roundLags.shown.push(...part.shown);
      roundLags.put.push(...part.put);
      await game.page.evaluate(() => {
        window.__zorvantsProbe.watch = null;
      });
      await game.leaveRound();
    }
    figures.lagRound = roundLags;
    await game.startRound(ENTRY.vexiaVsQuillane);
    progress('processor and pictures in a round');
    if (pid)
      figures.round = await loopFigures(game, pid);
    await game.leaveRound();

    progress(`sound underruns, ${SOUND_SECONDS} s at the menu and in a round`);
    figures.underrunsMenu = await underruns(game, SOUND_SECONDS);
    await game.startRound(ENTRY.vexiaVsQuillane);
    figures.underrunsRound = await underruns(game, Math.min(SOUND_SECONDS, 55));
    await game.close();
  } finally {
    for (const hog of hogs)
      hog.kill();
    await browser.close();
    await server.close();
    reader.close();
  }
  figures.loadAfter = os.loadavg();

  for (const name of ['lagFloor', 'lagMenu', 'lagRound'])
    for (const key of ['shown', 'put'])
      figures[name][key] = stats(figures[name][key]);
  print(figures);
  if (options.json)
    fs.writeFileSync(options.json, JSON.stringify(figures, null, 2));
}

function print(f) {
  const line = (...cells) => console.log(`| ${cells.join(' | ')} |`);
  const target = (ok) => (ok ? 'met' : 'MISSED');
  console.log(`browser: ${f.browser}; load average ${f.load.map((l) => l.toFixed(2)).join(' ')} ` +
              `before, ${f.loadAfter.map((l) => l.toFixed(2)).join(' ')} after` +
              (f.busy ? `; ${f.busy} busy processes beside it` : ''));
  line('figure', 'value', 'target');
  line('---', '---', '---');
  line('lag floor, plain page, key → frame shown', lagText(f.lagFloor.shown), '');
  line('lag at the menu, Down → frame shown', lagText(f.lagMenu.shown),
       `mean ≤ floor + 16.7 ms: ${target(f.lagMenu.shown.mean <= f.lagFloor.shown.mean + FRAME_MS)}`);
  line('lag of the page\'s first key (Down at the menu; starts the sound)',
       `${f1(f.firstKey.shown)} ms to the frame shown, ${f1(f.firstKey.put)} ms to the picture put`, '');
  line('lag in a round, punch → frame shown', lagText(f.lagRound.shown),
       `mean ≤ floor + 16.7 ms: ${target(f.lagRound.shown.mean <= f.lagFloor.shown.mean + FRAME_MS)}`);
  line('lag floor, key → picture put', lagText(f.lagFloor.put), '');
  line('lag at the menu, Down → picture put', lagText(f.lagMenu.put), '');
  line('lag in a round, punch → picture put', lagText(f.lagRound.put), '');
  for (const [name, loop] of [['menu', f.menu], ['round', f.round]]) {
    if (!loop)
      continue;
    line(`processor at the ${name} (renderer + GPU)`,
         `${f1(loop.cpu)} % of a core (renderer ${f1(loop.renderer)}, GPU ${f1(loop.gpu)})`,
         name === 'menu' ? `≤ 15 %: ${target(loop.cpu <= 15)}` : '');
    line(`pictures at the ${name}`,
         `${f1(loop.picturesPerSecond)}/s over ${f1(loop.displayFramesPerSecond)} display frames/s; ` +
         `${pct(loop.repeatShare)} of display frames repeat a picture, ${pct(loop.skipShare)} skip ` +
         `one (${loop.skippedPictures} pictures never shown in ${loop.displayFrames} frames)`,
         name === 'menu' ? `no picture skipped: ${target(loop.skippedPictures === 0)}` : '');
  }
  for (const [name, u] of [['menu', f.underrunsMenu], ['round', f.underrunsRound]])
    line(`sound underruns at the ${name}`,
         u ? `${u.count} in ${u.seconds} s, ${u.missingMs.toFixed(0)} ms of sound missing ` +
             `(${u.kind}, context ${u.state} at the end)` : 'no sound', '');
  const kb = (b) => `${(b / 1024).toFixed(0)} KB`;
  line('download size', `${kb(f.sizes.raw)} raw, ${kb(f.sizes.gzip)} gzip -9` +
       (f.sizes.zip ? `; zip ${kb(f.sizes.zip)}` : '') + ' — ' +
       f.sizes.files.map((r) => `${r.name} ${kb(r.raw)}/${kb(r.gzip)}`).join(', '),
       `≤ 1 MB gzip: ${target(f.sizes.gzip <= 1024 * 1024)}`);
  if (f.sizes.oneFile)
    line('the game in one file', `${f.sizes.oneFile.name}: ${kb(f.sizes.oneFile.size)}`,
         `≤ 1 MB: ${target(f.sizes.oneFile.size <= 1024 * 1024)}`);
  line('request → first picture', `median ${f1(f.firstFrame.median)} ms, ${f1(f.firstFrame.min)}–` +
       `${f1(f.firstFrame.max)} (n=${f.firstFrame.count})`,
       `≤ 500 ms: ${target(f.firstFrame.median <= 500)}`);
}

await main();
