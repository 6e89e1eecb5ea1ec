// lobby-limits.mjs - the lobby against pages that send what they should not,
// as plain WebSocket clients speaking PeerJS's protocol: ids of the wrong
// form refused, oversized messages closing the page, unexpected messages
// dropped, too many messages dropped and then the page closed; and the
// question whether a match's maker is there. A table of cases, each judged
// by what the lobby then does (relays or not, closes or not).
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';

import {DEFAULT_LIMITS, startLobby} from '../lobby.mjs';

const id = () => crypto.randomBytes(16).toString('hex');

// A page in the lobby: resolves once the lobby said OPEN; `messages` are
// what it received since.
function join(lobby, pageId = id(), token = 'tok1') {
  const url = `ws://127.0.0.1:${lobby.port}/lobby/peerjs?key=peerjs&id=${pageId}&token=${token}`;
  const socket = new WebSocket(url);
  const client = {id: pageId, socket, messages: [], closed: null};
  socket.on('message', (data) => client.messages.push(JSON.parse(data.toString())));
  const closed = new Promise((resolve) => socket.on('close', (code) => {
    client.closed = code;
    resolve(code);
  }));
  client.whenClosed = closed;
  client.opened = new Promise((resolve, reject) => {
    socket.on('message', function once(data) {
      const m = JSON.parse(data.toString());
      if (m.type === 'OPEN') {
        socket.off('message', once);
        resolve(client);
      }
    });
    socket.on('error', reject);
    closed.then(() => reject(new Error(`closed (${client.closed}) before OPEN`)));
  });
  return client;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 300));

const cases = [
  {
    name: 'an id not of the form pages make is refused at the door',
    async run(lobby) {
      for (const bad of ['short', 'G'.repeat(32), `${id()}x`]) {
        const client = join(lobby, bad);
        await assert.rejects(client.opened, `id "${bad}" let in`);
      }
      assert.ok(lobby.stats().refused >= 3);
    },
  },
  {
    name: 'an offer is relayed to the page it names, with the sender as its source',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      a.socket.send(JSON.stringify({type: 'OFFER', dst: b.id, src: 'forged', payload: {sdp: 'x'}}));
      await settle();
      const got = b.messages.find((m) => m.type === 'OFFER');
      assert.ok(got, 'no offer relayed');
      assert.equal(got.src, a.id);
      a.socket.close();
      b.socket.close();
    },
  },
  {
    name: 'messages of other types, or without a page id, are dropped',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      const before = lobby.stats().dropped.unexpected;
      for (const message of [{type: 'EXPIRE', dst: b.id}, {type: 'OPEN', dst: b.id},
                             {type: 'OFFER', dst: 'nobody'}, {type: 'OFFER'}, ['OFFER'], 42])
        a.socket.send(JSON.stringify(message));
      a.socket.send('not json');
      await settle();
      assert.deepEqual(b.messages.filter((m) => m.type !== 'OPEN'), [],
                       'b received what was dropped');
      assert.equal(lobby.stats().dropped.unexpected - before, 6);
      assert.equal(a.closed, null, 'a few bad messages close nothing');
      a.socket.close();
      b.socket.close();
    },
  },
  {
    name: `a message over ${DEFAULT_LIMITS.messageBytes} bytes closes the page`,
    async run(lobby) {
      const a = await join(lobby).opened;
      a.socket.send(JSON.stringify({type: 'OFFER', dst: id(),
                                    payload: 'x'.repeat(DEFAULT_LIMITS.messageBytes)}));
      assert.equal(await a.whenClosed, 1009);
    },
  },
  {
    name: 'a page sending too fast: its messages beyond the rate dropped, then the page closed',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      const sent = DEFAULT_LIMITS.burst + DEFAULT_LIMITS.dropsBeforeClose + 50;
      for (let i = 0; i < sent; i++)
        a.socket.send(JSON.stringify({type: 'CANDIDATE', dst: b.id, payload: {i}}));
      await a.whenClosed;
      await settle();
      const relayed = b.messages.filter((m) => m.type === 'CANDIDATE').length;
      assert.ok(relayed >= DEFAULT_LIMITS.burst && relayed < DEFAULT_LIMITS.burst + 10,
                `${relayed} of ${sent} relayed`);
      assert.ok(lobby.stats().closed >= 1);
      b.socket.close();
    },
  },
  {
    name: 'whether a match\'s maker is there: yes while in the lobby, no after, refused for a bad id',
    async run(lobby) {
      const ask = async (matchId) => {
        const response = await fetch(`${lobby.url}lobby/match/${matchId}`);
        return {status: response.status, open: (await response.json()).open};
      };
      const a = await join(lobby).opened;
      assert.deepEqual(await ask(a.id), {status: 200, open: true});
      a.socket.close();
      await a.whenClosed;
      await settle();
      assert.deepEqual(await ask(a.id), {status: 200, open: false});
      assert.deepEqual(await ask(id()), {status: 200, open: false});
      assert.equal((await ask('..%2F..%2Fetc')).status, 400);
    },
  },
  {
    name: 'a relay\'s credentials: none without a relay; with one, new on each asking, ' +
          'expiring, the HMAC of their name under the secret, and never the secret',
    async run(lobby) {
      const ask = async (l) => {
        const response = await fetch(`${l.url}lobby/ice`);
        assert.equal(response.headers.get('cache-control'), 'no-store');
        return {text: await response.text()};
      };
      assert.deepEqual(JSON.parse((await ask(lobby)).text), {iceServers: []});
      const secret = crypto.randomBytes(24).toString('base64');
      const urls = ['turn:127.0.0.1:3478?transport=udp'];
      const relayed = await startLobby({site, turn: {secret, urls, ttl: 600}});
      try {
        const answers = [];
        for (let i = 0; i < 2; i++) {
          const {text} = await ask(relayed);
          assert.ok(!text.includes(secret), 'the secret sent to a page');
          answers.push(JSON.parse(text));
          await new Promise((resolve) => setTimeout(resolve, 1100));
        }
        const now = Date.now() / 1000;
        for (const answer of answers) {
          assert.equal(answer.iceServers.length, 1);
          const [server] = answer.iceServers;
          assert.deepEqual(server.urls, urls);
          const [expiry, name] = server.username.split(':');
          assert.ok(Number(expiry) > now + 590 && Number(expiry) <= now + 600,
                    `expiry ${expiry} at ${now}`);
          assert.ok(name);
          assert.equal(server.credential,
                       crypto.createHmac('sha1', secret).update(server.username).digest('base64'));
        }
        assert.notEqual(answers[0].iceServers[0].username, answers[1].iceServers[0].username);
      } finally {
        await relayed.close();
      }
      // Half a relay is refused at the start, not found out by the players.
      await assert.rejects(startLobby({site, turn: {secret: '', urls}}), /secret/);
      await assert.rejects(startLobby({site, turn: {secret, urls: ['stun:127.0.0.1']}}), /turn/);
    },
  },
  {
    name: 'the site is served, and nothing outside its folder',
    async run(lobby) {
      const index = await fetch(lobby.url);
      assert.equal(index.status, 200);
      assert.match(await index.text(), /zorvants/i);
      for (const escape of ['..%2F..%2Fetc%2Fpasswd', '%2e%2e/%2e%2e/etc/passwd'])
        assert.equal((await fetch(`${lobby.url}${escape}`)).status, 404, escape);
    },
  },
];

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-lobby-site-'));
fs.writeFileSync(path.join(site, 'index.html'), '<title>ZORVANTS</title>\n');
const lobby = await startLobby({site});
let passed = 0, failed = 0;
try {
  for (const c of cases) {
    try {
      await c.run(lobby);
      passed++;
      console.log(`ok    lobby: ${c.name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  lobby: ${c.name}\n      ${String(error.stack || error).split('\n').join('\n      ')}`);
    }
  }
} finally {
  await lobby.close();
  fs.rmSync(site, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
