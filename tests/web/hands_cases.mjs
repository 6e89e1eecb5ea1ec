// hands_cases.mjs - the checks of other hands than the keyboard (checks.mjs
// runs them with its own): touch controls on phones and tablets, a scripted
// standard pad, a tap shorter than a tick, who drives whom with one pad,
// and a pad lost mid-round.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

import {ENTRY, KEY_PICTURES, STEP_SECONDS} from './lib/game.mjs';
import {PAD, TOUCH_SIZES, Touches, installPads, padTap, setPad, touchDevice} from './lib/hands.mjs';

// Every touch control the page must have, by its data-control name.
const CONTROLS = ['up', 'down', 'left', 'right', 'hard-punch', 'punch', 'hard-kick', 'kick', 'block',
                  'special', 'confirm', 'back'];
// Seconds of play by touch at each size: long enough for every kind of
// touch a player makes many times over (a minute in all across the sizes).
const SOAK_SECONDS = 12;
// A thumb's target, in CSS pixels, at the least.
const THUMB = 40;
// A fighter walks 5 pixels a pass: two passes of slack for the picture read
// a little after the moment judged.
const STANDS = 10;

async function reachMenu(game) {
  await game.waitState('running');
  const menu = await game.waitForMenu(2 * STEP_SECONDS);
  assert.ok(menu, 'no menu');
  return menu;
}

// Where the shown canvas and every control lie, and what the window does.
function readLayout(game) {
  return game.probe((names) => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
    };
    const canvas = [...document.querySelectorAll('#stage canvas')].find((c) => !c.hidden);
    const controls = {};
    for (const name of names) {
      const all = document.querySelectorAll(`#touch [data-control="${name}"]`);
      controls[name] = all.length === 1 ? box(all[0]) : null;
    }
    return {canvas: box(canvas), controls, shown: !document.getElementById('touch').hidden,
            width: innerWidth, height: innerHeight};
  }, CONTROLS);
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The window as the player sees it: scrolled, zoomed or with text selected.
const windowState = (game) => game.probe(() => ({
  scroll: [scrollX, scrollY], zoom: visualViewport ? visualViewport.scale : 1,
  selected: String(getSelection()),
}));

// Taps Down until the menu shows `entry`.
async function touchToEntry(game, touches, entry) {
  for (let step = 0; step < 6; step++) {
    const view = await game.waitForMenu();
    if (view.menu.selected === entry)
      return;
    await touches.tap('down');
    await game.waitFor((v) => v.menu?.selected === (view.menu.selected + 1) % 6);
  }
  throw new Error(`the menu never reached entry ${entry} by touch`);
}

// A round played by touch as a thumb plays it, at random from a seed: a
// direction held while the thumb slides around the d-pad, buttons pressed
// with it, and the game's own picture swiped and held as a finger would.
async function playByTouch(game, touches, seconds, seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const canvas = await game.probe(() => {
    const c = [...document.querySelectorAll('#stage canvas')].find((e) => !e.hidden);
    const r = c.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2, h: r.height};
  });
  const end = Date.now() + seconds * 1000;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  while (Date.now() < end) {
    const thumb = await touches.press(['left', 'right', 'up', 'down'][Math.floor(next() * 4)]);
    for (const to of ['up', 'right', 'down', 'left'].slice(0, 1 + Math.floor(next() * 4))) {
      await touches.move(thumb, to);
      await pause(30 + next() * 80);
    }
    const button = await touches.press(CONTROLS.slice(4, 9)[Math.floor(next() * 5)]);
    await pause(40 + next() * 120);
    await touches.lift(button);
    await touches.lift(thumb);
    // A swipe up or down the picture at a finger's pace, two fingers
    // spread on it, a double tap and a long press.
    const sign = next() < 0.5 ? -1 : 1;
    const finger = await touches.press({x: canvas.x, y: canvas.y});
    for (let step = 1; step <= 10; step++) {
      await touches.move(finger, {x: canvas.x, y: canvas.y + sign * step * 0.04 * canvas.h});
      await pause(16);
    }
    await touches.lift(finger);
    const pinch = [await touches.press({x: canvas.x - 10, y: canvas.y}),
                   await touches.press({x: canvas.x + 10, y: canvas.y})];
    for (let step = 1; step <= 8; step++) {
      await touches.move(pinch[0], {x: canvas.x - 10 - 12 * step, y: canvas.y});
      await touches.move(pinch[1], {x: canvas.x + 10 + 12 * step, y: canvas.y});
      await pause(16);
    }
    await touches.liftAll();
    await touches.tap({x: canvas.x, y: canvas.y});
    await touches.tap({x: canvas.x, y: canvas.y});
    const still = await touches.press({x: canvas.x, y: canvas.y});
    await pause(700);
    await touches.lift(still);
  }
}

export const handsCases = [
  {
    name: 'touch on phones and tablets (390x844, 844x390, 820x1180, 1180x820): the game whole ' +
          'and large, every control on screen and off the game; a round played by touch ' +
          'scrolls, zooms and selects nothing',
    async run({open}) {
      // One page, as a device turned and handed on: each size set in turn.
      const game = await open(undefined, {emulate: touchDevice(TOUCH_SIZES[0])});
      await reachMenu(game);
      const touches = new Touches(game.page);
      for (const size of TOUCH_SIZES) {
        const where = `${size.width}x${size.height}`;
        await game.page.emulate(touchDevice(size));
        await game.page.waitForFunction((s) => document.body.dataset.fittedTo === s,
                                        {timeout: STEP_SECONDS * 1000}, where);
        const layout = await readLayout(game);
        assert.ok(layout.shown, `${where}: no touch controls on a touch screen`);
        const {canvas: c} = layout;
        assert.ok(c.left >= 0 && c.top >= 0 && c.right <= size.width && c.bottom <= size.height,
                  `${where}: the game lies at ${c.left},${c.top}–${c.right},${c.bottom}`);
        // Across the width upright, across the height on its side.
        const portrait = size.height > size.width;
        const share = portrait ? (c.right - c.left) / size.width : (c.bottom - c.top) / size.height;
        assert.ok(share >= (portrait ? 0.9 : 0.8),
                  `${where}: the game takes ${(100 * share).toFixed(0)} % of the window's ${portrait ? 'width' : 'height'}`);
        for (const name of CONTROLS) {
          const b = layout.controls[name];
          assert.ok(b, `${where}: no single control "${name}"`);
          assert.ok(b.left >= 0 && b.top >= 0 && b.right <= size.width && b.bottom <= size.height,
                    `${where}: "${name}" lies off screen at ${b.left},${b.top}–${b.right},${b.bottom}`);
          assert.ok(!overlaps(b, c), `${where}: "${name}" lies over the game`);
          assert.ok(b.right - b.left >= THUMB && b.bottom - b.top >= THUMB,
                    `${where}: "${name}" is ${b.right - b.left}x${b.bottom - b.top}, too small for a thumb`);
        }
        await touchToEntry(game, touches, ENTRY.vexiaVsQuillane);
        await touches.tap('confirm');
        assert.ok(await game.waitFor((v) => v.clock !== null), `${where}: confirm started no round`);
        await playByTouch(game, touches, SOAK_SECONDS, size.width);
        assert.deepEqual(await windowState(game), {scroll: [0, 0], zoom: 1, selected: ''},
                         `${where}: the window moved under the player's fingers`);
        await touches.tap('back');
        assert.ok(await game.waitFor((v) => v.menu !== null), `${where}: back did not leave the round`);
      }
    },
  },
  {
    name: 'the menu by touch and by pad: one Down draws the picture one ArrowDown draws; ' +
          'confirm and Start start a round, back and Back leave it',
    async run({open}) {
      const game = await open(undefined, {emulate: touchDevice({width: 844, height: 390}),
                                          before: installPads});
      await reachMenu(game);
      await game.probe(() => window.__pads.plug(0));
      const byKey = await game.pressUntil(['ArrowDown'], (v) => v.menu?.selected === 1);
      assert.ok(byKey, 'ArrowDown did not move the menu');
      const touches = new Touches(game.page);
      const downs = [
        {hand: 'touch', press: () => touches.tap('down')},
        {hand: 'pad', press: () => padTap(game, 0, PAD.down)},
      ];
      for (const {hand, press} of downs) {
        assert.ok(await game.pressUntil(['ArrowUp'], (v) => v.menu?.selected === 0));
        await press();
        const moved = await game.waitFor((v) => v.menu?.selected !== 0);
        assert.equal(moved?.menu.selected, 1, `one ${hand} Down`);
        // Settled: one press is one entry, however long the game looks.
        const after = await game.waitFor((v) => v.puts >= moved.puts + 2 * KEY_PICTURES);
        assert.equal(after.menu.selected, 1, `one ${hand} Down moved the menu on`);
        assert.ok(after.rgba.equals(byKey.rgba), `the menu after a ${hand} Down is not the picture after ArrowDown`);
      }
      const rounds = [
        {hand: 'touch', start: () => touches.tap('confirm'), leave: () => touches.tap('back')},
        {hand: 'pad', start: () => padTap(game, 0, PAD.start), leave: () => padTap(game, 0, PAD.back)},
      ];
      for (const {hand, start, leave} of rounds) {
        await start();
        assert.ok(await game.waitFor((v) => v.clock !== null), `the ${hand}'s confirm started no round`);
        await leave();
        const menu = await game.waitFor((v) => v.menu !== null);
        assert.equal(menu?.menu.selected, 1, `the ${hand}'s back did not leave the round for the menu`);
      }
    },
  },
  {
    name: 'a tap shorter than a tick is never lost: three quick Downs by keyboard, touch and ' +
          'pad move the menu three entries, every time',
    async run({open}) {
      const game = await open(undefined, {emulate: touchDevice({width: 1180, height: 820}),
                                          before: installPads});
      await reachMenu(game);
      await game.probe(() => window.__pads.plug(0));
      const touches = new Touches(game.page);
      const hands = [
        {hand: 'keyboard', tap: async () => {
          await game.page.keyboard.down('ArrowDown');
          await game.page.keyboard.up('ArrowDown');
        }},
        {hand: 'touch', tap: () => touches.tap('down')},
        {hand: 'pad', tap: () => padTap(game, 0, PAD.down)},
      ];
      for (const {hand, tap} of hands) {
        for (let attempt = 1; attempt <= 3; attempt++) {
          for (let n = 0; n < 3; n++) {
            await tap();
            await game.waitPuts(await game.puts(), KEY_PICTURES);
          }
          const view = await game.waitFor((v) => v.puts >= 0 && v.menu !== null);
          assert.equal(view.menu.selected, 3, `${hand}, try ${attempt}: three quick Downs`);
          await game.selectEntry(0);
        }
      }
    },
  },
  {
    name: '"2 Players" on a laptop with one pad: the keyboard\'s first key set walks Vexia, the ' +
          'pad Quillane, and the page says who drives whom',
    async run({open}) {
      const game = await open(undefined, {before: installPads});
      await reachMenu(game);
      await game.probe(() => window.__pads.plug(0));
      await game.startRound(ENTRY.twoPlayers);
      await game.page.waitForFunction(() => /^Vexia: keyboard · Quillane: keyboard, pad 1$/.test(
        document.getElementById('devices').textContent), {timeout: STEP_SECONDS * 1000});
      const start = await game.waitFor((v) => v.band?.[0] >= 0);
      await game.keyDown('ArrowRight');
      await setPad(game, 0, [PAD.left]);
      const both = await game.waitFor((v) => v.band[0] >= start.band[0] + 20 &&
                                             v.band[1] <= start.band[1] - 20);
      await game.keyUp('ArrowRight');
      await setPad(game, 0, []);
      assert.ok(both, `the fighters' band went from ${start.band} to ${game.last?.band}`);
      await game.leaveRound();
    },
  },
  {
    name: 'a pad lost mid-round lets go: its fighter stands, the page says so, and plugged in ' +
          'again it plays on',
    async run({open}) {
      const game = await open(undefined, {before: installPads});
      await reachMenu(game);
      await game.probe(() => window.__pads.plug(0));
      await game.startRound(ENTRY.twoPlayers);
      const start = await game.waitFor((v) => v.band?.[1] >= 0);
      await setPad(game, 0, [PAD.left]);
      assert.ok(await game.waitFor((v) => v.band[1] <= start.band[1] - 10), 'the pad did not walk Quillane');
      await game.probe(() => window.__pads.unplug(0));
      // Her walking and standing outlines differ: judged once she has
      // settled, and no further left than where the pad went.
      const lost = await game.look();
      const settled = await game.waitFor((v) => v.puts >= lost.puts + 10);
      const still = await game.waitFor((v) => v.puts >= settled.puts + 30);
      assert.ok(still.band[1] >= lost.band[1] - STANDS && Math.abs(still.band[1] - settled.band[1]) <= STANDS,
                `Quillane walked on with her pad gone: her edge at column ${lost.band[1]} as it ` +
                `went, ${settled.band[1]} and then ${still.band[1]}`);
      const said = await game.probe(() => ({note: document.getElementById('hands-note').textContent,
                                            devices: document.getElementById('devices').textContent}));
      assert.match(said.note, /Pad 1 disconnected/);
      assert.doesNotMatch(said.devices, /pad 1/);
      await game.probe((left) => window.__pads.plug(0, [left]), PAD.left);
      assert.ok(await game.waitFor((v) => v.band[1] <= still.band[1] - 10),
                'the pad plugged in again did not walk Quillane');
      await setPad(game, 0, []);
      assert.match(await game.probe(() => document.getElementById('hands-note').textContent), /Pad 1 is back/);
      await game.leaveRound();
    },
  },
  {
    name: 'the game in one file has the touch controls and full screen with them: a touched ' +
          'Down moves its menu, and the whole page goes to full screen',
    async run({open, options}) {
      const name = fs.readdirSync(options.site).find((f) => /^ZORVANTS-[\d.]+\.html$/.test(f));
      const game = await open(pathToFileURL(path.join(options.site, name)).href,
                              {emulate: touchDevice({width: 844, height: 390})});
      await reachMenu(game);
      const touches = new Touches(game.page);
      await touches.tap('down');
      assert.ok(await game.waitFor((v) => v.menu?.selected === 1), 'a touched Down did not move the menu');
      await touches.tap(await game.probe(() => {
        const r = document.getElementById('touch-fullscreen').getBoundingClientRect();
        return {x: r.left + r.width / 2, y: r.top + r.height / 2};
      }));
      await game.page.waitForFunction(() => document.fullscreenElement === document.documentElement,
                                      {timeout: STEP_SECONDS * 1000});
      const layout = await readLayout(game);
      for (const control of CONTROLS) {
        const b = layout.controls[control];
        assert.ok(b.left >= 0 && b.top >= 0 && b.right <= layout.width && b.bottom <= layout.height &&
                  !overlaps(b, layout.canvas), `in full screen "${control}" lies at ${JSON.stringify(b)}`);
      }
    },
  },
];
