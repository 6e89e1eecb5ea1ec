// browser.mjs - starts the browsers the checks drive: Debian's Chromium over
// the DevTools protocol (and Firefox over WebDriver BiDi when asked), each
// with a new empty profile of its own that is removed afterwards, and reads
// the processor time of the browser's processes from /proc.
import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const CHROMIUM = process.env.ZORVANTS_CHROMIUM || '/usr/bin/chromium';
export const FIREFOX = process.env.ZORVANTS_FIREFOX || '/usr/bin/firefox-esr';

const CHROMIUM_FLAGS = [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// {browser, name, close()}; `name` is 'chromium' or 'firefox'. `more` may
// add Chromium flags (`args`), puppeteer's own flags to leave out
// (`ignoreDefaultArgs`) and Firefox preferences (`prefs`).
export async function launchBrowser(name = 'chromium', more = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `zorvants-${name}-`));
  const options = name === 'firefox'
    ? {browser: 'firefox', executablePath: FIREFOX, headless: true, userDataDir: profile,
       protocol: 'webDriverBiDi',
       extraPrefsFirefox: {'media.autoplay.default': 0, ...more.prefs}}
    : {executablePath: CHROMIUM, headless: true, userDataDir: profile,
       args: [...CHROMIUM_FLAGS, ...(more.args ?? [])],
       ignoreDefaultArgs: more.ignoreDefaultArgs ?? false};
  const browser = await puppeteer.launch({...options, protocolTimeout: 120_000});
  return {
    browser,
    name,
    async close() {
      await browser.close().catch(() => {});
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Process ids below `root` (itself included) with their command lines.
function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid))
        children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const visit = (pid) => {
    let command = '';
    try {
      command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ');
    } catch {
      return;
    }
    found.push({pid, command});
    for (const child of children.get(pid) || [])
      visit(child);
  };
  visit(root);
  return found;
}

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

// Processor seconds (user and system, every thread) of the browser's
// processes of the given --type values, e.g. ['renderer', 'gpu-process'].
export function cpuSeconds(browserPid, types) {
  let total = 0;
  for (const {pid, command} of processTree(browserPid)) {
    const type = /--type=([\w-]+)/.exec(command)?.[1];
    if (!types.includes(type))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}
