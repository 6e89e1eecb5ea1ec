// pages.mjs - two players' pages for the online checks: a Chromium (or
// Firefox) with the loopback pairs WebRTC needs here and with background
// throttling as a player's browser has it, each player in a browser context
// of their own (as on another machine), the page's probe in each.
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {launchBrowser} from '../../../tests/web/lib/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PROBE = fs.readFileSync(path.join(here, '../../../tests/web/lib/probe.js'), 'utf8');

// Generous: CI machines are busy.
export const STEP_SECONDS = 30;

// puppeteer's own flags that keep a hidden or background page at full speed:
// left out, so pages are throttled as a player's are.
const UNTHROTTLED = ['--disable-background-timer-throttling',
                     '--disable-backgrounding-occluded-windows',
                     '--disable-renderer-backgrounding'];

export async function launchPlayers(name = 'chromium') {
  return launchBrowser(name, {
    // Two pages on one machine connect over 127.0.0.1 only with this flag.
    args: ['--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required'],
    ignoreDefaultArgs: UNTHROTTLED,
    prefs: {'media.peerconnection.ice.loopback': true,
            'media.navigator.permission.disabled': true},
  });
}

// A player's page at `url`, in a context of its own; `init`: scripts run in
// it before its own, as does `before` (a function); `emulate` (puppeteer's
// device) is set before it loads.
export async function openPlayer(browser, url, {origin, init = [], before, emulate} = {}) {
  const context = await browser.createBrowserContext();
  // Without a media permission Chromium offers no usable host candidate.
  if (origin && browser.protocol !== 'webDriverBiDi')
    await context.overridePermissions(origin, ['microphone']);
  const page = await context.newPage();
  await page.evaluateOnNewDocument(PROBE);
  for (const script of init)
    await page.evaluateOnNewDocument(script);
  // The page's peer connections, for the checks to read their statistics.
  await page.evaluateOnNewDocument(() => {
    const Native = window.RTCPeerConnection;
    if (!Native)
      return;
    const made = window.__zorvantsPeerConnections = [];
    window.RTCPeerConnection = function (...args) {
      const connection = new Native(...args);
      made.push(connection);
      return connection;
    };
    window.RTCPeerConnection.prototype = Native.prototype;
    Object.setPrototypeOf(window.RTCPeerConnection, Native);
  });
  if (before)
    await page.evaluateOnNewDocument(before);
  if (emulate)
    await page.emulate(emulate);
  const player = new Player(page, context);
  page.on('pageerror', (error) => player.console.push(`uncaught: ${error}`));
  page.on('console', (message) => player.console.push(`${message.type()}: ${message.text()}`));
  await page.goto(url, {waitUntil: 'load', timeout: STEP_SECONDS * 1000});
  return player;
}

export class Player {
  constructor(page, context) {
    this.page = page;
    this.context = context;
    this.console = [];
  }

  probe(read, ...args) {
    return this.page.evaluate(read, ...args);
  }

  state() {
    return this.page.evaluate(() => document.body.dataset.state);
  }

  status() {
    return this.page.evaluate(() => document.getElementById('online-status').textContent);
  }

  // Waits for `check` (run in the page) to hold; its value. Throws with
  // `what` and the page's state at the deadline.
  async waitUntil(check, what, seconds = STEP_SECONDS, ...args) {
    try {
      const handle = await this.page.waitForFunction(check, {timeout: seconds * 1000, polling: 20},
                                                     ...args);
      return await handle.jsonValue();
    } catch (error) {
      const [state, status] = await Promise.all([this.state(), this.status()]).catch(() => []);
      throw new Error(`${what}: not within ${seconds} s (state "${state}", status "${status}")` +
                      `${error.message.includes('Waiting failed') ? '' : `: ${error.message}`}`);
    }
  }

  waitState(state, seconds = STEP_SECONDS) {
    return this.waitUntil((s) => document.body.dataset.state === s, `state ${state}`, seconds,
                          state);
  }

  // The confirmed tick reaching `tick`.
  waitTick(tick, seconds = STEP_SECONDS) {
    return this.waitUntil((t) => window.zorvantsOnline.confirmedTick >= t, `confirmed tick ${tick}`,
                          seconds, tick);
  }

  online() {
    return this.page.evaluate(() => ({...window.zorvantsOnline.figures,
                                      role: window.zorvantsOnline.role}));
  }

  // Clicks "Play online" and waits for the link: its address.
  async makeMatch() {
    await this.waitState('running');
    await this.page.click('#online');
    return this.waitUntil(() => document.getElementById('online-link').value || false,
                          'the link to send');
  }

  async close() {
    await this.context.close().catch(() => {});
  }
}
