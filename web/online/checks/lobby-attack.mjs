// lobby-attack.mjs - figures of the lobby under the attacks it must
// survive, the lobby a process of its own on loopback, the attacker and an
// honest pair of pages plain WebSocket clients speaking PeerJS's protocol:
//   fill:  one address (127.0.0.2) asks for PLACES places (5,100 unless
//          told), as fast as the lobby answers; then a maker on 127.0.0.1
//          and a friend on 127.0.0.3 set up a match (offer and answer) - how
//          many places the attacker got, and whether and how fast the
//          honest match got through;
//   queue: QUEUERS places (300 unless told, 30 from each of ten addresses)
//          each send 60 offers of almost 8 KB to pages that are not there -
//          the lobby's resident memory before, at its highest in the next
//          3 s, and how many offers it dropped.
// Another lobby's file may be measured (--lobby FILE, in web/online so that
// it finds its packages), e.g. an earlier one from git. With --site, the
// honest match during the fill is two players' pages in Chromium (as the
// checks open them), and its figure the friend's link to the round's first
// frame; run it in a network namespace as the browser checks are.
//
//   node lobby-attack.mjs [--lobby FILE] [--places N] [--queuers N] [--site DIR]
import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import WebSocket from 'ws';

import {launchPlayers, openPlayer} from './pages.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const {values} = parseArgs({options: {
  lobby: {type: 'string', default: path.join(here, '../lobby.mjs')},
  places: {type: 'string', default: '5100'},
  queuers: {type: 'string', default: '300'},
  site: {type: 'string'},
}});
const PLACES = Number(values.places);
const QUEUERS = Number(values.queuers);
const id = () => crypto.randomBytes(16).toString('hex');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const memoryMb = (pid) =>
  Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

async function startLobbyProcess(site) {
  const child = spawn(process.execPath, [path.resolve(values.lobby), '--site', site, '--port', '0'],
                      {stdio: ['ignore', 'pipe', 'inherit']});
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      text += chunk;
      const found = /127\.0\.0\.1:(\d+)/.exec(text);
      if (found)
        resolve(Number(found[1]));
    });
    child.once('exit', (code) => reject(new Error(`the lobby ended (status ${code})`)));
  });
  return {child, port};
}

// A place: resolves to {socket, id, messages} once OPEN, or null when the
// lobby refuses or closes it first.
function place(port, from) {
  const pageId = id();
  const socket = new WebSocket(
    `ws://127.0.0.1:${port}/lobby/peerjs?key=peerjs&id=${pageId}&token=${id().slice(0, 10)}`,
    {origin: `http://127.0.0.1:${port}`, localAddress: from});
  const messages = [];
  socket.on('error', () => {});
  return new Promise((resolve) => {
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      messages.push(message);
      if (message.type === 'OPEN')
        resolve({socket, id: pageId, messages});
      if (message.type === 'ERROR')
        resolve(null);
    });
    socket.on('close', () => resolve(null));
  });
}

const offer = (dst, sdp) => JSON.stringify({type: 'OFFER', dst, payload: {
  sdp: {type: 'offer', sdp}, type: 'data', connectionId: 'dc_x', label: 'dc_x', reliable: true,
  serialization: 'json'}});

// An honest match between two Chromium pages: {ok, ms, why}, ms the
// friend's link to the round's first frame.
async function browserMatch(browser, port) {
  const url = `http://127.0.0.1:${port}/`;
  const origin = url.replace(/\/$/, '');
  let maker, friend;
  try {
    maker = await openPlayer(browser, url, {origin});
    const address = await maker.makeMatch();
    friend = await openPlayer(browser, address, {origin});
    await friend.waitTick(10);
    return {ok: true, ms: (await friend.online()).times.firstFrame};
  } catch (error) {
    return {ok: false, why: error.message.split('\n')[0]};
  } finally {
    await maker?.close();
    await friend?.close();
  }
}

// An honest match: {ok, ms, why}.
async function honestMatch(port) {
  const began = performance.now();
  const [maker, friend] = await Promise.all([place(port, '127.0.0.1'), place(port, '127.0.0.3')]);
  if (!maker || !friend) {
    for (const p of [maker, friend])
      p?.socket.terminate();
    return {ok: false, why: 'no place in the lobby'};
  }
  friend.socket.send(offer(maker.id, 'v=0'));
  const end = Date.now() + 10000;
  while (!maker.messages.some((m) => m.type === 'OFFER') && Date.now() < end)
    await sleep(5);
  maker.socket.send(JSON.stringify({type: 'ANSWER', dst: friend.id,
                                    payload: {sdp: {type: 'answer', sdp: 'v=0'}}}));
  while (!friend.messages.some((m) => m.type === 'ANSWER') && Date.now() < end)
    await sleep(5);
  const ok = friend.messages.some((m) => m.type === 'ANSWER');
  maker.socket.terminate();
  friend.socket.terminate();
  return {ok, ms: performance.now() - began, why: ok ? '' : 'no answer in 10 s'};
}

const site = values.site ? path.resolve(values.site)
  : fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-lobby-attack-'));
if (!values.site)
  fs.writeFileSync(path.join(site, 'index.html'), '<title>ZORVANTS</title>\n');
const players = values.site ? await launchPlayers() : null;
const honest = (port) => (players ? browserMatch(players.browser, port) : honestMatch(port));
const kind = players ? 'two pages in Chromium: link to the first frame' : 'set up';
let failed = false;
try {
  // Fill.
  {
    const {child, port} = await startLobbyProcess(site);
    const calm = await honest(port);
    const began = performance.now();
    const held = [];
    for (let i = 0; i < PLACES; i += 250) {
      const batch = await Promise.all(Array.from({length: Math.min(250, PLACES - i)},
                                                 () => place(port, '127.0.0.2')));
      held.push(...batch.filter(Boolean));
    }
    const took = (performance.now() - began) / 1000;
    const attacked = await honest(port);
    console.log(`lobby attack, fill: ${held.length} of ${PLACES} places asked from one address ` +
                `in ${took.toFixed(1)} s taken`);
    console.log(`lobby attack, fill: an honest match (${kind}) ` +
                (calm.ok ? `in ${calm.ms.toFixed(0)} ms before, ` : `not before (${calm.why}), `) +
                (attacked.ok ? `in ${attacked.ms.toFixed(0)} ms during the attack`
                  : `not during the attack (${attacked.why})`));
    failed ||= !attacked.ok;
    for (const p of held)
      p.socket.terminate();
    child.kill('SIGTERM');
  }
  // Queue.
  {
    const {child, port} = await startLobbyProcess(site);
    await sleep(500);
    const idle = memoryMb(child.pid);
    const queuers = (await Promise.all(Array.from({length: QUEUERS}, (_, i) =>
      place(port, `127.0.4.${1 + i % 10}`)))).filter(Boolean);
    const before = memoryMb(child.pid);
    const sdp = 'x'.repeat(8192 - 300);
    for (const q of queuers)
      for (let i = 0; i < 60; i++)
        q.socket.send(offer(id(), sdp));
    let highest = before;
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      highest = Math.max(highest, memoryMb(child.pid));
      await sleep(50);
    }
    const attacked = await honestMatch(port);
    console.log(`lobby attack, queue: ${queuers.length} places each sent 60 offers of 8 KB to ` +
                `absent pages: resident memory ${idle.toFixed(0)} MB idle, ${before.toFixed(0)} MB ` +
                `with the places, ${highest.toFixed(0)} MB at most in the next 3 s`);
    console.log(`lobby attack, queue: an honest match ` +
                (attacked.ok ? `set up in ${attacked.ms.toFixed(0)} ms after` : `failed (${attacked.why})`));
    failed ||= !attacked.ok;
    for (const q of queuers)
      q.socket.terminate();
    child.kill('SIGTERM');
  }
} finally {
  await players?.close();
  if (!values.site)
    fs.rmSync(site, {recursive: true, force: true});
}
process.exit(failed ? 1 : 0);
