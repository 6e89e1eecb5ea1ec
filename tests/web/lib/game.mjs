// game.mjs - plays the game's page as a player would: keys through the
// DevTools protocol's input events, the canvas read back and judged by the
// Linux readers (picture_reader), every wait a condition with a deadline.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {decodePng} from './png.mjs';

const PROBE = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'probe.js'),
                              'utf8');

export const WIDTH = 640;
export const HEIGHT = 480;
// Menu entries, as the game orders them.
export const ENTRY = {twoPlayers: 0, vexiaVsQuillane: 3, sound: 4, exit: 5};
// Pictures a key is held for, and that pass between letting a key go and
// pressing it again: a game that reads its keys once a pass sees both.
export const KEY_PICTURES = 3;
// Generous: CI machines are busy.
export const STEP_SECONDS = 20;

// The Linux readers in a process of their own, one request at a time.
export class Reader {
  constructor(program) {
    this.child = spawn(program, [], {stdio: ['pipe', 'pipe', 'inherit']});
    this.buffer = '';
    this.waiting = [];
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (text) => {
      this.buffer += text;
      let end;
      while ((end = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, end);
        this.buffer = this.buffer.slice(end + 1);
        this.waiting.shift()?.resolve(JSON.parse(line));
      }
    });
    this.child.on('exit', (code) => {
      for (const w of this.waiting.splice(0))
        w.reject(new Error(`the picture reader ended (status ${code})`));
    });
  }

  request(line, body) {
    return new Promise((resolve, reject) => {
      this.waiting.push({resolve, reject});
      this.child.stdin.write(line + '\n');
      if (body)
        this.child.stdin.write(body);
    });
  }

  // Plays the Linux game to its menu and writes its window's pixels (raw
  // RGB) to `file`.
  async captureMenu(file) {
    const answer = await this.request(`capture-menu ${file}`);
    if (answer.error)
      throw new Error(`Linux menu capture: ${answer.error}`);
    return answer;
  }

  read(rgba, width = WIDTH, height = HEIGHT) {
    return this.request(`read ${width} ${height}`, rgba);
  }

  close() {
    this.child.stdin.end();
  }
}

// Opens `url` in a new page of `browser` (a browser or one of its contexts)
// with the probe in it, `before` (a function, or a list of them) run in
// the page before the page's own scripts, and `emulate` (puppeteer's
// device: viewport and user agent) set before it loads.
export async function openGame(browser, url, reader, {before, emulate} = {}) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(PROBE);
  for (const script of [before ?? []].flat())
    await page.evaluateOnNewDocument(script);
  if (emulate)
    await page.emulate(emulate);
  const game = new Game(page, reader);
  // What the page prints (the program's standard error among it) is kept
  // for the reports.
  page.on('pageerror', (error) => game.console.push(`uncaught: ${error}`));
  page.on('console', (message) => game.console.push(`${message.type()}: ${message.text()}`));
  await page.goto(url, {waitUntil: 'load', timeout: STEP_SECONDS * 1000});
  return game;
}

export class Game {
  constructor(page, reader) {
    this.page = page;
    this.reader = reader;
    this.console = [];
    this.held = new Set();
  }

  // The page's uncaught exceptions and rejections but Emscripten's
  // ExitStatus, its way of ending a program that has ended as asked.
  async errors() {
    const errors = await this.page.evaluate(() => window.__zorvantsProbe.errors);
    return errors.filter((e) => e.name !== 'ExitStatus').map((e) => `${e.name}: ${e.message}`);
  }

  // Runs `read(...args)` in the page: its answer.
  probe(read, ...args) {
    return this.page.evaluate(read, ...args);
  }

  // Waits for `document.body.dataset.state` to be `state`.
  async waitState(state, seconds = STEP_SECONDS) {
    try {
      await this.page.waitForFunction((s) => document.body?.dataset.state === s,
                                      {timeout: seconds * 1000, polling: 50}, state);
    } catch {
      const now = await this.page.evaluate(() => document.body?.dataset.state);
      throw new Error(`the page's state stayed "${now}", never "${state}" within ${seconds} s`);
    }
  }

  puts() {
    return this.page.evaluate(() => window.__zorvantsProbe.puts);
  }

  // Waits until more than `count` pictures have been put since `from`
  // (another picture by default). False at the deadline.
  async waitPuts(from, count = 0, seconds = STEP_SECONDS) {
    try {
      await this.page.waitForFunction((n) => window.__zorvantsProbe.puts > n,
                                      {timeout: seconds * 1000, polling: 10}, from + count);
      return true;
    } catch {
      return false;
    }
  }

  // The canvas's pixels, RGBA, with the count of pictures put so far: as a
  // PNG, the quick way, since its raw pixels travel slowly as text.
  async canvas() {
    const {puts, url} = await this.page.evaluate(() => ({
      puts: window.__zorvantsProbe.puts,
      url: document.getElementById('screen').toDataURL('image/png'),
    }));
    return {puts, ...decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'))};
  }

  // What a picture the probe kept (a data: URL) shows.
  async lookAtKept(url) {
    const {width, height, rgba} = decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
    return this.reader.read(rgba, width, height);
  }

  // The canvas's pixels as getImageData gives them, RGBA: what the page
  // itself reads back, slow.
  async imageData() {
    const base64 = await this.page.evaluate(() => {
      const screen = document.getElementById('screen');
      const data = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000)
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return btoa(text);
    });
    return Buffer.from(base64, 'base64');
  }

  // What the canvas shows now, read by the Linux readers; `.rgba` and
  // `.puts` are the picture and its count.
  async look() {
    const shot = await this.canvas();
    const view = await this.reader.read(shot.rgba, shot.width, shot.height);
    if (view.error)
      throw new Error(`picture reader: ${view.error}`);
    return {...view, rgba: shot.rgba, puts: shot.puts};
  }

  // Reads each new picture until `check(view)` holds; that view, or null
  // at the deadline.
  async waitFor(check, seconds = STEP_SECONDS) {
    const end = Date.now() + seconds * 1000;
    let seen = -1;
    for (;;) {
      const view = await this.look();
      if (check(view))
        return view;
      this.last = view;
      if (Date.now() >= end)
        return null;
      seen = view.puts;
      await this.waitPuts(seen, 0, Math.max(0.05, (end - Date.now()) / 1000));
    }
  }

  // Puppeteer's WebDriver BiDi keyboard sends 'Enter' as the keypad's
  // (\uE007), the main Enter key being \uE006 there, and knows the space
  // bar only as ' '.
  key(code) {
    if (this.page.browser().protocol !== 'webDriverBiDi')
      return code;
    return {Enter: '\uE006', Space: ' '}[code] ?? code;
  }

  async keyDown(code) {
    this.held.add(code);
    await this.page.keyboard.down(this.key(code));
  }

  async keyUp(code) {
    this.held.delete(code);
    await this.page.keyboard.up(this.key(code));
  }

  // Holds `codes` until `check` accepts a picture, then lets go: that view,
  // or null at the deadline. Lets go after KEY_PICTURES pictures at least,
  // so the game sees the press whatever it was doing.
  async pressUntil(codes, check, seconds = STEP_SECONDS) {
    const from = await this.puts();
    for (const code of codes)
      await this.keyDown(code);
    const view = await this.waitFor(check, seconds);
    await this.waitPuts(from, KEY_PICTURES);
    for (const code of codes)
      await this.keyUp(code);
    // The release is seen before the next press.
    await this.waitPuts(await this.puts(), KEY_PICTURES);
    return view;
  }

  // Holds `codes` for `pictures` pictures and lets go.
  async tap(codes, pictures = KEY_PICTURES) {
    for (const code of codes)
      await this.keyDown(code);
    const held = await this.waitPuts(await this.puts(), pictures);
    for (const code of codes)
      await this.keyUp(code);
    await this.waitPuts(await this.puts(), KEY_PICTURES);
    return held;
  }

  async waitForMenu(seconds = STEP_SECONDS) {
    return this.waitFor((v) => v.menu !== null, seconds);
  }

  // Moves the menu's selection to `entry`, one Up or Down at a time, each
  // held until the menu shows the next entry.
  async selectEntry(entry) {
    for (let step = 0; step <= 6; step++) {
      const view = await this.waitForMenu();
      if (!view)
        throw new Error('no menu to choose from');
      if (view.menu.selected === entry)
        return view;
      const down = (entry - view.menu.selected + 6) % 6 <= 3;
      const next = (view.menu.selected + (down ? 1 : 5)) % 6;
      const moved = await this.pressUntil([down ? 'ArrowDown' : 'ArrowUp'],
                                          (v) => v.menu?.selected === next);
      if (!moved)
        throw new Error(`the menu did not move from entry ${view.menu.selected} to ${next}`);
    }
    throw new Error(`the menu never reached entry ${entry}`);
  }

  // Chooses `entry` and holds Enter until a round's picture: that view.
  async startRound(entry) {
    await this.selectEntry(entry);
    const round = await this.pressUntil(['Enter'], (v) => v.clock !== null);
    if (!round)
      throw new Error(`no round after Enter on entry ${entry}`);
    return round;
  }

  // Holds Escape until the menu is back: that view.
  async leaveRound() {
    const menu = await this.pressUntil(['Escape'], (v) => v.menu !== null);
    if (!menu)
      throw new Error('no menu after Escape');
    return menu;
  }

  async close() {
    for (const code of [...this.held])
      await this.keyUp(code).catch(() => {});
    await this.page.close().catch(() => {});
  }
}
