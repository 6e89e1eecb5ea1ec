// lobby-limits.mjs - the lobby against clients that send what they should
// not, as plain WebSocket and HTTP clients speaking PeerJS's protocol: ids
// of the wrong form and other sites' pages refused at the door, oversized
// messages closing the page, unexpected messages and offers in another
// serialization dropped, too many messages dropped and then the page
// closed; one address filling the lobby, holding connections, sending
// nothing, queueing messages for absent pages; relay credentials asked for
// by no one; and what the lobby logs of it. A table of cases, each judged
// by what the lobby then does (relays or not, closes or not, answers or
// not) and by what it counted.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';

import {DEFAULT_LIMITS, startLobby} from '../lobby.mjs';

const id = () => crypto.randomBytes(16).toString('hex');
const token = () => crypto.randomBytes(6).toString('hex');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const originOf = (lobby) => lobby.url.replace(/\/$/, '');

// A page in the lobby: `opened` resolves once the lobby said OPEN (and
// rejects if it refused); `messages` are what it received since. From the
// lobby's own site and 127.0.0.1 unless told.
function join(lobby, {pageId = id(), pageToken = token(), origin = originOf(lobby),
                      from = '127.0.0.1', headers = {}} = {}) {
  const url = `ws://127.0.0.1:${lobby.port}/lobby/peerjs?key=peerjs&id=${pageId}&token=${pageToken}`;
  const socket = new WebSocket(url, {localAddress: from, headers,
                                     ...(origin === null ? {} : {origin})});
  const client = {id: pageId, token: pageToken, socket, messages: [], closed: null, status: null};
  socket.on('message', (data) => client.messages.push(JSON.parse(data.toString())));
  socket.on('unexpected-response', (req, res) => {
    client.status = res.statusCode;
    socket.terminate();
  });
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
    socket.on('error', () => {});
    closed.then(() => reject(new Error(`closed (${client.closed}, HTTP ${client.status}) before OPEN`)));
  });
  // Refusals are awaited where a case expects them, perhaps after others.
  client.opened.catch(() => {});
  client.send = (message) => socket.send(JSON.stringify(message));
  return client;
}

// Waits until `test()` holds, or fails after `ms`.
async function until(test, ms, what) {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end)
      throw new Error(`not within ${ms} ms: ${what}`);
    await sleep(20);
  }
}

// A GET of the lobby's, from an address and with headers of the case's.
function get(lobby, address, {from = '127.0.0.1', headers = {}} = {}) {
  return new Promise((resolve, reject) => {
    http.get(`${lobby.url}${address}`, {localAddress: from, headers, agent: false}, (res) => {
      let body = '';
      res.setEncoding('utf8').on('data', (chunk) => {
        body += chunk;
      });
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body,
                                   json: () => JSON.parse(body)}));
    }).on('error', reject);
  });
}

// A raw TCP connection to the lobby: `closed` resolves when the lobby ends
// it, with what it answered.
function connect(lobby, from = '127.0.0.1') {
  const socket = net.connect({port: lobby.port, host: '127.0.0.1', localAddress: from});
  let answer = '';
  socket.setEncoding('utf8').on('data', (text) => {
    answer += text;
  });
  socket.on('error', () => {});
  const closed = new Promise((resolve) => socket.on('close', () => resolve(answer)));
  const connected = new Promise((resolve) => socket.once('connect', resolve));
  return {socket, closed, connected, isClosed: () => socket.destroyed || socket.readyState === 'closed'};
}

const offer = (dst, serialization = 'json', type = 'data') =>
  ({type: 'OFFER', dst, payload: {sdp: {type: 'offer', sdp: 'v=0'}, type, connectionId: 'dc_x',
                                  label: 'dc_x', reliable: true, serialization}});

const cases = [
  {
    name: 'an id not of the form pages make is refused at the door',
    async run(lobby) {
      const before = lobby.stats().refused.form;
      for (const bad of ['short', 'G'.repeat(32), `${id()}x`]) {
        const client = join(lobby, {pageId: bad});
        await assert.rejects(client.opened, `id "${bad}" let in`);
      }
      assert.equal(lobby.stats().refused.form - before, 3);
    },
  },
  {
    name: 'other sites\' pages are refused a place and an answer; the site\'s own and ' +
          '--allow-origin ones are let in, and answered with CORS',
    async run(lobby) {
      const allowed = 'https://zorvants.example.org';
      const other = await startLobby({site, allowOrigins: [allowed]});
      try {
        const table = [
          {lobby, origin: originOf(lobby), in: true},
          {lobby, origin: 'http://evil.example', in: false},
          {lobby, origin: `http://127.0.0.1:${lobby.port + 1}`, in: false},
          {lobby, origin: 'null', in: false},
          {lobby, origin: null, in: false},
          {lobby, origin: allowed, in: false},
          {lobby: other, origin: allowed, in: true},
          {lobby: other, origin: originOf(other), in: true},
          {lobby: other, origin: 'https://zorvants.example.org.evil.example', in: false},
        ];
        for (const c of table) {
          const before = c.lobby.stats().refused.origin;
          const page = join(c.lobby, {origin: c.origin});
          if (c.in) {
            await page.opened;
            page.socket.close();
          } else {
            await assert.rejects(page.opened, `a place for ${c.origin}`);
            assert.equal(page.status, 403);
            assert.equal(c.lobby.stats().refused.origin - before, 1);
          }
          // The lobby's questions: a same-site page sends no Origin with a
          // GET; another site's page always does.
          if (c.origin === null)
            continue;
          const answer = await get(c.lobby, `lobby/match/${id()}`, {headers: {origin: c.origin}});
          assert.equal(answer.status, c.in ? 200 : 403, `lobby/match for ${c.origin}`);
          assert.equal(answer.headers['access-control-allow-origin'], c.in ? c.origin : undefined);
        }
        assert.equal((await get(lobby, `lobby/match/${id()}`)).status, 200);
      } finally {
        await other.close();
      }
    },
  },
  {
    name: 'an offer is relayed to the page it names, with the sender as its source',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      a.send({...offer(b.id), src: 'forged'});
      await until(() => b.messages.some((m) => m.type === 'OFFER'), 3000, 'the offer relayed');
      assert.equal(b.messages.find((m) => m.type === 'OFFER').src, a.id);
      a.socket.close();
      b.socket.close();
    },
  },
  {
    name: 'messages of other types, without a page id, or offers in another serialization ' +
          'than the pages\' or not for data, are dropped',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      const before = lobby.stats().dropped.unexpected;
      const dropped = [{type: 'EXPIRE', dst: b.id}, {type: 'OPEN', dst: b.id},
                       {type: 'OFFER', dst: 'nobody'}, {type: 'OFFER'}, ['OFFER'], 42,
                       offer(b.id, 'binary'), offer(b.id, 'binary-utf8'), offer(b.id, 'raw'),
                       offer(b.id, 'none'), offer(b.id, null), offer(b.id, 'json', 'media'),
                       {type: 'OFFER', dst: b.id, payload: 'json'}];
      for (const message of dropped)
        a.send(message);
      a.socket.send('not json');
      a.send(offer(b.id));
      await until(() => b.messages.some((m) => m.type === 'OFFER'), 3000, 'the json offer relayed');
      await sleep(200);
      assert.deepEqual(b.messages.filter((m) => m.type !== 'OPEN'),
                       [{...offer(b.id), src: a.id}], 'b received what was dropped');
      assert.equal(lobby.stats().dropped.unexpected - before, dropped.length);
      assert.equal(a.closed, null, 'a few bad messages close nothing');
      a.socket.close();
      b.socket.close();
      // A lobby told to pass another serialization on (for the page's own
      // refusal to be checked) passes that one, and still no other.
      const lax = await startLobby({site, offerSerializations: ['json', 'binary'], log: () => {}});
      try {
        const [c, d] = await Promise.all([join(lax).opened, join(lax).opened]);
        c.send(offer(d.id, 'raw'));
        c.send(offer(d.id, 'binary'));
        await until(() => d.messages.some((m) => m.type === 'OFFER'), 3000, 'the binary offer');
        await sleep(200);
        assert.deepEqual(d.messages.filter((m) => m.type === 'OFFER').map((m) => m.payload.serialization),
                         ['binary']);
        c.socket.close();
        d.socket.close();
      } finally {
        await lax.close();
      }
    },
  },
  {
    name: `a message over ${DEFAULT_LIMITS.messageBytes} bytes closes the page`,
    async run(lobby) {
      const a = await join(lobby).opened;
      a.send({type: 'OFFER', dst: id(), payload: 'x'.repeat(DEFAULT_LIMITS.messageBytes)});
      assert.equal(await a.whenClosed, 1009);
    },
  },
  {
    name: 'a page sending too fast: its messages beyond the rate dropped, then the page closed',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      const sent = DEFAULT_LIMITS.burst + DEFAULT_LIMITS.dropsBeforeClose + 50;
      const began = Date.now();
      for (let i = 0; i < sent; i++)
        a.send({type: 'CANDIDATE', dst: b.id, payload: {i}});
      await a.whenClosed;
      // The rate's refill while the page was held and read again.
      const refilled = Math.ceil((Date.now() - began) / 1000 * DEFAULT_LIMITS.messagesPerSecond);
      await sleep(300);
      const relayed = b.messages.filter((m) => m.type === 'CANDIDATE').length;
      assert.ok(relayed >= DEFAULT_LIMITS.burst && relayed <= DEFAULT_LIMITS.burst + refilled,
                `${relayed} of ${sent} relayed`);
      assert.ok(lobby.stats().closed >= 1);
      b.socket.close();
    },
  },
  {
    name: 'a page sending more bytes than a connection takes: those beyond its budget dropped, ' +
          'and it is not read from for a while',
    async run(lobby) {
      const [a, b] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      const big = 'x'.repeat(DEFAULT_LIMITS.messageBytes - 200);
      const fit = Math.floor(DEFAULT_LIMITS.burstBytes / (big.length + 100));
      const before = lobby.stats().dropped.rate;
      for (let i = 0; i < fit + 4; i++)
        a.send({type: 'CANDIDATE', dst: b.id, payload: {i, big}});
      await until(() => lobby.stats().dropped.rate - before >= 1, 3000, 'a drop');
      // Held: a small message sent now is read only after holdMs.
      const sentAt = Date.now();
      a.send({type: 'CANDIDATE', dst: b.id, payload: {small: true}});
      await until(() => b.messages.some((m) => m.payload?.small), 5000, 'the small message');
      const waited = Date.now() - sentAt;
      const relayed = b.messages.filter((m) => m.type === 'CANDIDATE' && m.payload.big).length;
      assert.ok(relayed >= fit - 1 && relayed <= fit, `${relayed} big messages relayed, ${fit} fit`);
      assert.ok(waited >= DEFAULT_LIMITS.holdMs - 200, `read after ${waited} ms`);
      assert.equal(a.closed, null);
      a.socket.close();
      b.socket.close();
    },
  },
  {
    name: `one address holds ${DEFAULT_LIMITS.placesPerAddress} places: the next is refused, ` +
          'one freed is taken again, and pages from other addresses still make a match',
    async run(lobby) {
      const cap = DEFAULT_LIMITS.placesPerAddress;
      const before = lobby.stats().refused.placesPerAddress;
      const held = await Promise.all(Array.from({length: cap}, () =>
        join(lobby, {from: '127.0.0.2'}).opened));
      // The rest of a flood, in one go.
      const refused = Array.from({length: 40}, () => join(lobby, {from: '127.0.0.2'}));
      for (const page of refused)
        await assert.rejects(page.opened);
      assert.ok(refused.every((page) => page.status === 429));
      assert.equal(lobby.stats().refused.placesPerAddress - before, refused.length);
      // A match between two other addresses meanwhile.
      const [maker, friend] = await Promise.all([join(lobby, {from: '127.0.0.1'}).opened,
                                                 join(lobby, {from: '127.0.0.3'}).opened]);
      assert.equal((await get(lobby, `lobby/match/${maker.id}`, {from: '127.0.0.3'})).json().open,
                   true);
      friend.send(offer(maker.id));
      await until(() => maker.messages.some((m) => m.type === 'OFFER'), 3000, 'offer relayed');
      maker.send({type: 'ANSWER', dst: friend.id, payload: {sdp: {type: 'answer', sdp: 'v=0'}}});
      await until(() => friend.messages.some((m) => m.type === 'ANSWER'), 3000, 'answer relayed');
      // A place let go is free again for its address.
      held[0].socket.close();
      await held[0].whenClosed;
      await until(async () => !(await get(lobby, `lobby/match/${held[0].id}`)).json().open, 3000,
                  'the place let go');
      const again = await join(lobby, {from: '127.0.0.2'}).opened;
      for (const page of [...held, again, maker, friend])
        page.socket.terminate();
    },
  },
  {
    name: 'behind a trusted proxy its clients are counted by X-Forwarded-For, and a forwarded ' +
          'address from anyone else is not believed',
    async run() {
      const proxied = await startLobby({site, trustProxy: '127.0.0.1',
                                        limits: {placesPerAddress: 2}});
      try {
        const through = (client, from = '127.0.0.1') =>
          join(proxied, {from, headers: {'x-forwarded-for': `203.0.113.9, ${client}`}});
        // From the proxy: two places for each client it names, by the last
        // entry (the one the proxy added).
        const a = [through('198.51.100.1'), through('198.51.100.1'), through('198.51.100.1')];
        const b = [through('198.51.100.2'), through('198.51.100.2')];
        await Promise.all([a[0].opened, a[1].opened, b[0].opened, b[1].opened]);
        await assert.rejects(a[2].opened);
        // An IPv6 client counts by its /64.
        const c = [through('2001:db8:1:2::a'), through('2001:db8:1:2::b'),
                   through('2001:db8:1:2:ffff::1')];
        await Promise.all([c[0].opened, c[1].opened]);
        await assert.rejects(c[2].opened);
        // Not the proxy: counted by its own address, whatever it forwards.
        const d = [through('198.51.100.3', '127.0.0.5'), through('198.51.100.4', '127.0.0.5'),
                   through('198.51.100.5', '127.0.0.5')];
        await Promise.all([d[0].opened, d[1].opened]);
        await assert.rejects(d[2].opened);
        for (const page of [...a, ...b, ...c, ...d])
          page.socket.terminate();
      } finally {
        await proxied.close();
      }
    },
  },
  {
    name: 'connections: one address holds its share, the server its limit, and connections ' +
          'that send nothing, or their request too slowly, are closed',
    async run() {
      const limits = {connectionsPerAddress: 5, connections: 12, headersMs: 1000, requestMs: 1500};
      const tight = await startLobby({site, limits});
      const open = [];
      try {
        // 127.0.0.6: five kept, the sixth closed at once.
        for (let i = 0; i < 6; i++)
          open.push(connect(tight, '127.0.0.6'));
        await Promise.all(open.map((c) => c.connected));
        await until(() => open.filter((c) => c.isClosed()).length === 1, 2000,
                    'the sixth connection of one address closed');
        assert.equal(tight.stats().refused.connectionsPerAddress, 1,
                     JSON.stringify(open.map((c) => [c.socket.localAddress, c.isClosed()])));
        // The server: 12 in all; beyond them node drops them.
        for (const from of ['127.0.0.7', '127.0.0.8'])
          for (let i = 0; i < 5; i++)
            open.push(connect(tight, from));
        await Promise.all(open.map((c) => c.connected));
        await until(() => tight.stats().refused.connections >= 3, 2000, 'connections beyond 12');
        // All of them sent nothing: closed after headersMs.
        const began = Date.now();
        await Promise.all(open.map((c) => c.closed));
        assert.ok(Date.now() - began < 3000);
        // Closed by the lobby's own timer, or by node's on headers (408),
        // whichever came first.
        const before = tight.stats().refused;
        const silent = before.idle + before.slowRequest;
        assert.ok(silent <= limits.connections, `${silent} connections at once`);
        assert.equal(silent + before.connections + before.connectionsPerAddress, open.length);
        // Headers begun and never ended: 408 after headersMs. A body, which
        // nothing here takes: 413 at once, the connection closed.
        const slowHeaders = connect(tight);
        slowHeaders.socket.write('GET / HTTP/1.1\r\nHost: x\r\n');
        const slowBody = connect(tight);
        slowBody.socket.write('POST /lobby/ice HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123');
        const dribble = setInterval(() => slowBody.socket.writable && slowBody.socket.write('5'), 100);
        const bodyBegan = Date.now();
        assert.match(await slowBody.closed, /^HTTP\/1\.1 413/);
        assert.ok(Date.now() - bodyBegan < limits.headersMs, 'a body waited for');
        clearInterval(dribble);
        assert.match(await slowHeaders.closed, /^HTTP\/1\.1 408/);
        assert.equal(tight.stats().refused.slowRequest - before.slowRequest, 1);
        assert.equal(tight.stats().refused.body, 1);
        // And a plain request is still answered.
        assert.equal((await get(tight, '')).status, 200);
      } finally {
        for (const c of open)
          c.socket.destroy();
        await tight.close();
      }
    },
  },
  {
    name: 'messages for absent pages: a few queued for each, a few from each page, and a ' +
          'friend\'s offer to a maker who left is still answered "unavailable"',
    async run(lobby) {
      const a = await join(lobby).opened;
      const before = lobby.stats().dropped.queue;
      // Many to one absent page, then one each to many.
      const absent = id();
      for (let i = 0; i < 20; i++)
        a.send({type: 'CANDIDATE', dst: absent, payload: {i}});
      const queuedOne = DEFAULT_LIMITS.queuedPerDestination;
      assert.ok(queuedOne < 20);
      const others = Array.from({length: 20}, id);
      for (const dst of others)
        a.send(offer(dst));
      await sleep(300);
      const dropped = lobby.stats().dropped.queue - before;
      assert.equal(dropped, 40 - DEFAULT_LIMITS.queuedPerSource,
                   `${dropped} dropped of 40 (${queuedOne} for one page, ` +
                   `${DEFAULT_LIMITS.queuedPerSource} from one page)`);
      // Told that the first absent page is not there, once.
      await until(() => a.messages.some((m) => m.type === 'EXPIRE' && m.src === absent), 4000,
                  'an EXPIRE for the absent page');
      a.socket.close();
      // A page that comes within the moment gets what waited for it.
      const b = join(lobby);
      const c = await join(lobby).opened;
      c.send(offer(b.id));
      await b.opened;
      await until(() => b.messages.some((m) => m.type === 'OFFER' && m.src === c.id), 3000,
                  'the queued offer delivered');
      b.socket.close();
      c.socket.close();
    },
  },
  {
    name: 'whether a match\'s maker is there: yes while in the lobby, no after, refused for a bad id',
    async run(lobby) {
      const ask = async (matchId) => {
        const answer = await get(lobby, `lobby/match/${matchId}`);
        return {status: answer.status, open: answer.json().open};
      };
      const a = await join(lobby).opened;
      assert.deepEqual(await ask(a.id), {status: 200, open: true});
      a.socket.close();
      await a.whenClosed;
      await until(async () => (await ask(a.id)).open === false, 3000, 'a gone');
      assert.deepEqual(await ask(a.id), {status: 200, open: false});
      assert.deepEqual(await ask(id()), {status: 200, open: false});
      assert.equal((await ask('..%2F..%2Fetc')).status, 400);
    },
  },
  {
    name: 'a relay\'s credentials: none without a relay; with one, only for a page holding a ' +
          'place (its id and token, asked as it enters), at a limited rate, naming the page, ' +
          'expiring, the HMAC of their name under the secret, and never the secret',
    async run(lobby) {
      const ice = (l, query = '') => get(l, `lobby/ice${query}`);
      const plain = await ice(lobby);
      assert.equal(plain.headers['cache-control'], 'no-store');
      assert.deepEqual(plain.json(), {iceServers: []});
      const secret = crypto.randomBytes(24).toString('base64');
      const urls = ['turn:127.0.0.1:3478?transport=udp'];
      const relayed = await startLobby({site, turn: {secret, urls}});
      try {
        const page = join(relayed);
        // Asked while the place opens, as the pages do.
        const first = ice(relayed, `?id=${page.id}&token=${page.token}`);
        await page.opened;
        const answers = [await first];
        const stranger = await join(relayed).opened;
        for (const [query, status] of [
          ['', 403], [`?id=${page.id}`, 403], [`?id=${page.id}&token=${stranger.token}`, 403],
          [`?id=${id()}&token=${page.token}`, 403], [`?id=${page.id}&token=${page.token}x`, 403],
          [`?id=${page.id}&token=${page.token}`, 200],
          [`?id=${page.id}&token=${page.token}`, 200],
          [`?id=${page.id}&token=${page.token}`, 429]]) {
          const answer = await ice(relayed, query);
          assert.equal(answer.status, status, `lobby/ice${query}`);
          assert.ok(!answer.body.includes(secret), 'the secret sent to a page');
          if (status === 200)
            answers.push(answer);
          else
            assert.deepEqual(answer.json().iceServers, []);
        }
        assert.deepEqual(relayed.stats().refused, {...relayed.stats().refused,
                                                   iceUnknown: 5, iceRate: 1});
        const now = Date.now() / 1000;
        for (const answer of answers) {
          assert.equal(answer.status, 200);
          const {iceServers, ttl} = answer.json();
          assert.equal(iceServers.length, 1);
          const [server] = iceServers;
          assert.deepEqual(server.urls, urls);
          assert.ok(ttl >= 1800 && ttl <= 2 * 3600, `lifetime ${ttl} s`);
          const [expiry, name] = server.username.split(':');
          assert.ok(Number(expiry) > now + ttl - 10 && Number(expiry) <= now + ttl,
                    `expiry ${expiry} at ${now}`);
          assert.equal(name, page.id);
          assert.equal(server.credential,
                       crypto.createHmac('sha1', secret).update(server.username).digest('base64'));
        }
        // A page that never comes: refused after the wait, not before.
        const began = Date.now();
        assert.equal((await ice(relayed, `?id=${id()}&token=${token()}`)).status, 403);
        assert.ok(Date.now() - began >= relayed.limits.iceWaitMs - 50);
        page.socket.close();
        stranger.socket.close();
      } finally {
        await relayed.close();
      }
      // Half a relay is refused at the start, not found out by the players.
      await assert.rejects(startLobby({site, turn: {secret: '', urls}}), /secret/);
      await assert.rejects(startLobby({site, turn: {secret, urls: ['stun:127.0.0.1']}}), /turn/);
    },
  },
  {
    name: 'refusals are counted and logged once in each period that had any',
    async run() {
      const lines = [];
      const logMs = 500;
      const logged = await startLobby({site, limits: {logMs}, log: (line) => lines.push(line)});
      // What the lines said of one reason, summed.
      const said = (text) => lines.reduce((sum, line) =>
        sum + Number(new RegExp(`(\\d+) ${text}`).exec(line)?.[1] ?? 0), 0);
      try {
        await sleep(2 * logMs + 100);
        assert.deepEqual(lines, [], 'a quiet lobby logs nothing');
        await Promise.all([join(logged, {origin: 'http://evil.example'}),
                           join(logged, {origin: 'http://evil.example'}),
                           join(logged, {pageId: 'short'})].map((page) =>
          assert.rejects(page.opened)));
        await until(() => said('another site\'s page') === 2 && said('a place asked for') === 1,
                    4 * logMs, `the refusals logged: ${lines.join(' | ')}`);
        const count = lines.length;
        assert.ok(count <= 2, `${count} lines for refusals made at once`);
        await sleep(2 * logMs + 100);
        assert.equal(lines.length, count, `logged again with nothing new: ${lines.join(' | ')}`);
      } finally {
        await logged.close();
      }
    },
  },
  {
    name: `a place that stops sending heartbeats is let go after ${DEFAULT_LIMITS.silentMs / 1000} s, ` +
          'one that sends them stays',
    async run(lobby) {
      const [silent, alive] = await Promise.all([join(lobby).opened, join(lobby).opened]);
      const beat = setInterval(() => alive.send({type: 'HEARTBEAT'}), 5000);
      const began = Date.now();
      try {
        await silent.whenClosed;
        const took = Date.now() - began;
        assert.ok(took >= DEFAULT_LIMITS.silentMs - 100 && took < DEFAULT_LIMITS.silentMs + 3000,
                  `let go after ${took} ms`);
        assert.equal((await get(lobby, `lobby/match/${silent.id}`)).json().open, false);
        assert.equal((await get(lobby, `lobby/match/${alive.id}`)).json().open, true);
        assert.equal(alive.closed, null);
        assert.ok(lobby.stats().refused.silent >= 1);
      } finally {
        clearInterval(beat);
        alive.socket.close();
      }
    },
  },
  {
    name: 'the site is served, and nothing outside its folder',
    async run(lobby) {
      const index = await get(lobby, '');
      assert.equal(index.status, 200);
      assert.match(index.body, /zorvants/i);
      for (const escape of ['..%2F..%2Fetc%2Fpasswd', '%2e%2e/%2e%2e/etc/passwd', 'a%00b'])
        assert.equal((await get(lobby, escape)).status, 404, escape);
    },
  },
];

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-lobby-site-'));
fs.writeFileSync(path.join(site, 'index.html'), '<title>ZORVANTS</title>\n');
const lobby = await startLobby({site, log: () => {}});
let passed = 0, failed = 0;
try {
  // --only TEXT: the cases whose name holds it.
  const only = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1] : '';
  for (const c of cases.filter((c) => c.name.includes(only))) {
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
