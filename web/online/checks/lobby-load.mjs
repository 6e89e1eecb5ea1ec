// lobby-load.mjs - the lobby with MATCHES matches set up at once on loopback
// (200 unless told): each a maker and a friend in the lobby as PeerJS pages
// are, the friend asking whether the match is open, then an offer, an answer
// and candidates each way, as two browsers send them. The lobby runs as a
// process of its own; what it took is read from /proc and printed: its
// resident memory before and with every match in it, and its processor time.
// Fails when a match does not get through within the bound.
//
//   node lobby-load.mjs [--matches N] [--seconds BOUND]
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import WebSocket from 'ws';

const {values} = parseArgs({options: {
  matches: {type: 'string', default: '200'},
  seconds: {type: 'string', default: '60'},
}});
const MATCHES = Number(values.matches);
const BOUND_MS = Number(values.seconds) * 1000;
const here = path.dirname(fileURLToPath(import.meta.url));
// About what a browser's offer and answer for one data channel weigh.
const SDP = 'v=0\r\n' + 'a=candidate-or-fingerprint-line-of-sdp\r\n'.repeat(24);
const CANDIDATES = 4;

const id = () => crypto.randomBytes(16).toString('hex');
const TICKS_PER_SECOND = 100;

function memoryKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
}

async function startLobbyProcess(site) {
  const child = spawn(process.execPath, [path.join(here, '../lobby.mjs'), '--site', site,
                                         '--port', '0'], {stdio: ['ignore', 'pipe', 'inherit']});
  const port = await new Promise((resolve, reject) => {
    child.stdout.setEncoding('utf8').on('data', (text) => {
      const found = /127\.0\.0\.1:(\d+)/.exec(text);
      if (found)
        resolve(Number(found[1]));
    });
    child.once('exit', (code) => reject(new Error(`the lobby ended (status ${code})`)));
  });
  return {child, port};
}

// A page in the lobby; `received(type)` resolves at the first message of
// that type.
// Each page from an address of its own, as players are, and from the
// lobby's site.
function page(port, pageId, from) {
  const socket = new WebSocket(
    `ws://127.0.0.1:${port}/lobby/peerjs?key=peerjs&id=${pageId}&token=${id().slice(0, 12)}`,
    {origin: `http://127.0.0.1:${port}`, localAddress: from});
  const waiting = new Map();
  const seen = new Map();
  socket.on('message', (data) => {
    const type = JSON.parse(data.toString()).type;
    seen.set(type, (seen.get(type) ?? 0) + 1);
    for (const [want, resolve] of waiting)
      if (want === type) {
        waiting.delete(want);
        resolve();
      }
  });
  const received = (type) => (seen.has(type) ? Promise.resolve()
    : new Promise((resolve) => waiting.set(type, resolve)));
  const send = (message) => socket.send(JSON.stringify(message));
  return {id: pageId, socket, received, send, count: (type) => seen.get(type) ?? 0};
}

function askOpen(port, matchId, from) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}/lobby/match/${matchId}`, {localAddress: from, agent: false},
             (res) => {
               let body = '';
               res.setEncoding('utf8').on('data', (text) => {
                 body += text;
               });
               res.on('end', () => resolve(JSON.parse(body).open));
             }).on('error', reject);
  });
}

async function playMatch(port, n) {
  const maker = page(port, id(), `127.1.${n >> 8}.${n & 255}`);
  await maker.received('OPEN');
  const friendAddress = `127.2.${n >> 8}.${n & 255}`;
  const friend = page(port, id(), friendAddress);
  await friend.received('OPEN');
  assert.equal(await askOpen(port, maker.id, friendAddress), true);
  const connection = `dc_${id().slice(0, 12)}`;
  friend.send({type: 'OFFER', dst: maker.id, payload: {sdp: {type: 'offer', sdp: SDP},
    type: 'data', connectionId: connection, label: connection, reliable: true,
    serialization: 'json'}});
  await maker.received('OFFER');
  maker.send({type: 'ANSWER', dst: friend.id, payload: {sdp: {type: 'answer', sdp: SDP},
    type: 'data', connectionId: connection}});
  for (let i = 0; i < CANDIDATES; i++) {
    const candidate = {candidate: `candidate:${i} 1 udp 2122260223 127.0.0.1 ${50000 + i} typ host`,
                       sdpMid: '0', sdpMLineIndex: 0};
    friend.send({type: 'CANDIDATE', dst: maker.id, payload: {candidate, type: 'data', connectionId: connection}});
    maker.send({type: 'CANDIDATE', dst: friend.id, payload: {candidate, type: 'data', connectionId: connection}});
  }
  await friend.received('ANSWER');
  while (maker.count('CANDIDATE') < CANDIDATES || friend.count('CANDIDATE') < CANDIDATES)
    await new Promise((resolve) => setTimeout(resolve, 20));
  return [maker, friend];
}

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-lobby-load-'));
fs.writeFileSync(path.join(site, 'index.html'), '<title>ZORVANTS</title>\n');
const {child, port} = await startLobbyProcess(site);
let pages = [];
try {
  await new Promise((resolve) => setTimeout(resolve, 500));
  const idleKb = memoryKb(child.pid);
  const cpuBefore = cpuSeconds(child.pid);
  const started = Date.now();
  let timer;
  const bound = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${MATCHES} matches not set up within ${BOUND_MS / 1000} s`)), BOUND_MS);
  });
  const matches = await Promise.race([Promise.all(Array.from({length: MATCHES}, (_, n) => playMatch(port, n))), bound]);
  clearTimeout(timer);
  pages = matches.flat();
  const took = (Date.now() - started) / 1000;
  const fullKb = memoryKb(child.pid);
  const cpu = cpuSeconds(child.pid) - cpuBefore;
  console.log(`lobby load: ${MATCHES} matches (${pages.length} pages) set up at once in ${took.toFixed(2)} s`);
  console.log(`lobby load: resident memory ${(idleKb / 1024).toFixed(1)} MB idle, ` +
              `${(fullKb / 1024).toFixed(1)} MB with every match in it: ` +
              `${((fullKb - idleKb) / MATCHES).toFixed(1)} KB a match`);
  console.log(`lobby load: processor ${cpu.toFixed(2)} s for the set-up ` +
              `(${(cpu * 1000 / MATCHES).toFixed(2)} ms a match)`);
} finally {
  for (const p of pages)
    p.socket.terminate();
  child.kill('SIGTERM');
  fs.rmSync(site, {recursive: true, force: true});
}
