// relay-peers.mjs - the relay as docs/web-online.md configures it
// (web/online/turnserver.conf), started on 127.0.0.1 without the relayed
// round's test-only allowance, asked as a page would ask it: with the
// credentials a lobby gives a page in it, an allocation, then permissions
// for peers. Addresses of the relay host's own networks (loopback, private,
// carrier NAT, link-local, multicast, reserved) must be refused, a public
// address allowed (nothing is ever sent to it); with the allowance the
// relayed round uses, 127.0.0.1 alone is let through. And one page's
// allocations are bounded by the relay's per-user quota.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {makeTurnCredentials} from '../lobby.mjs';
import {RELAY_CONFIG, startTurn} from './turn.mjs';

const MAGIC = 0x2112a442;
const ATTR = {USERNAME: 0x0006, MESSAGE_INTEGRITY: 0x0008, ERROR_CODE: 0x0009,
              XOR_PEER_ADDRESS: 0x0012, REALM: 0x0014, NONCE: 0x0015,
              REQUESTED_TRANSPORT: 0x0019, FINGERPRINT: 0x8028};
const ALLOCATE = 0x0003;
const CREATE_PERMISSION = 0x0008;

function attribute(type, value) {
  const padded = Buffer.alloc(4 + Math.ceil(value.length / 4) * 4);
  padded.writeUInt16BE(type, 0);
  padded.writeUInt16BE(value.length, 2);
  value.copy(padded, 4);
  return padded;
}

function xorPeerAddress(address, port) {
  const value = Buffer.alloc(8);
  value.writeUInt16BE(0x0001, 0);
  value.writeUInt16BE(port ^ (MAGIC >>> 16), 2);
  const bytes = address.split('.').map(Number);
  value.writeUInt32BE((((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]) ^ MAGIC) >>> 0, 4);
  return value;
}

// A STUN message of `method` (a request) with `attributes`, signed with
// `key` when given (MESSAGE-INTEGRITY over everything before it).
function message(method, attributes, key) {
  const body = Buffer.concat(attributes);
  const header = Buffer.alloc(20);
  header.writeUInt16BE(method, 0);
  header.writeUInt32BE(MAGIC, 4);
  crypto.randomBytes(12).copy(header, 8);
  if (!key) {
    header.writeUInt16BE(body.length, 2);
    return Buffer.concat([header, body]);
  }
  header.writeUInt16BE(body.length + 24, 2);
  const mac = crypto.createHmac('sha1', key).update(Buffer.concat([header, body])).digest();
  return Buffer.concat([header, body, attribute(ATTR.MESSAGE_INTEGRITY, mac)]);
}

function parse(bytes) {
  const attributes = new Map();
  for (let at = 20; at + 4 <= bytes.length;) {
    const type = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    attributes.set(type, bytes.subarray(at + 4, at + 4 + length));
    at += 4 + Math.ceil(length / 4) * 4;
  }
  const error = attributes.get(ATTR.ERROR_CODE);
  return {type: bytes.readUInt16BE(0), id: bytes.subarray(8, 20).toString('hex'), attributes,
          error: error ? (error[2] & 7) * 100 + error[3] : 0};
}

// A TURN client on UDP: `ask(request)` resolves to the answer to it,
// sending it again every 250 ms as STUN does (the relay may still be
// opening its listener).
function turnClient(port) {
  const socket = dgram.createSocket('udp4');
  const waiting = new Map();
  socket.on('message', (bytes) => {
    const answer = parse(bytes);
    waiting.get(answer.id)?.(answer);
  });
  return {
    ask(request) {
      return new Promise((resolve, reject) => {
        const id = request.subarray(8, 20).toString('hex');
        const timer = setTimeout(() => {
          clearInterval(again);
          reject(new Error('the relay did not answer in 3 s'));
        }, 3000);
        const again = setInterval(() => socket.send(request, port, '127.0.0.1'), 250);
        waiting.set(id, (answer) => {
          clearTimeout(timer);
          clearInterval(again);
          waiting.delete(id);
          resolve(answer);
        });
        socket.send(request, port, '127.0.0.1');
      });
    },
    close: () => socket.close(),
  };
}

// An allocation with a page's credentials: resolves to a function that
// asks permission for a peer and resolves to the error code (0: allowed).
// `pageId`: whose credentials (a new page's unless told). Rejects with the
// error code when the relay refuses the allocation.
async function allocate(turn, pageId = crypto.randomBytes(16).toString('hex')) {
  const client = turnClient(turn.port);
  const {username, credential} = makeTurnCredentials(turn.secret, Date.now(), 600, pageId);
  const udp = attribute(ATTR.REQUESTED_TRANSPORT, Buffer.from([17, 0, 0, 0]));
  const challenge = await client.ask(message(ALLOCATE, [udp]));
  assert.equal(challenge.error, 401, 'an allocation without credentials not challenged');
  const realm = challenge.attributes.get(ATTR.REALM);
  const nonce = challenge.attributes.get(ATTR.NONCE);
  const key = crypto.createHash('md5').update(`${username}:${realm}:${credential}`).digest();
  const signed = (method, attributes) => message(method, [
    attribute(ATTR.USERNAME, Buffer.from(username)), attribute(ATTR.REALM, realm),
    attribute(ATTR.NONCE, nonce), ...attributes], key);
  const allocated = await client.ask(signed(ALLOCATE, [udp]));
  if (allocated.type !== 0x0103) {
    client.close();
    throw Object.assign(new Error(`allocation refused (${allocated.error})`),
                        {code: allocated.error});
  }
  return {
    async permit(address) {
      const answer = await client.ask(signed(CREATE_PERMISSION,
        [attribute(ATTR.XOR_PEER_ADDRESS, xorPeerAddress(address, 9))]));
      return answer.type === 0x0108 ? 0 : answer.error;
    },
    close: () => client.close(),
  };
}

// Peers, and whether the relay as configured may reach them; the second
// figure with the relayed round's test-only allowance.
const PEERS = [
  ['127.0.0.1', false, true], ['127.1.2.3', false, false], ['10.1.2.3', false, false],
  ['172.16.5.4', false, false], ['172.31.255.254', false, false],
  ['192.168.1.1', false, false], ['100.64.0.1', false, false], ['169.254.169.254', false, false],
  ['0.0.0.0', false, false], ['224.0.0.251', false, false], ['239.255.255.250', false, false],
  ['255.255.255.255', false, false], ['198.18.0.1', false, false], ['192.0.0.170', false, false],
  // Public (documentation ranges: never anyone's), allowed either way.
  ['203.0.113.7', true, true], ['198.51.100.20', true, true], ['172.32.0.1', true, true],
];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-relay-peers-'));
let passed = 0, failed = 0, skipped = 0;
try {
  for (const [loopbackForTests, column, label] of [
    [false, 1, 'as docs/web-online.md configures it'],
    [true, 2, 'with the relayed round\'s test-only loopback allowance']]) {
    const name = 'relay: peers in the relay host\'s own networks refused, public ones allowed, ' +
      `a page's allocations bounded, ${label}`;
    let turn;
    try {
      turn = await startTurn(work, {loopbackForTests});
    } catch (error) {
      skipped++;
      console.log(`skip  ${name}: coturn cannot start here: ${error.message}`);
      continue;
    }
    try {
      const allocation = await allocate(turn);
      try {
        const wrong = [];
        for (const peer of PEERS) {
          const code = await allocation.permit(peer[0]);
          if ((code === 0) !== peer[column] || (code !== 0 && code !== 403))
            wrong.push(`${peer[0]}: ${code === 0 ? 'allowed' : `refused (${code})`}`);
        }
        assert.deepEqual(wrong, [], 'peers not as configured');
      } finally {
        allocation.close();
      }
      // A page's allocations are bounded (user-quota), another page's not
      // counted with them.
      const quota = Number(/^user-quota=(\d+)/m.exec(fs.readFileSync(RELAY_CONFIG, 'utf8'))[1]);
      const pageId = crypto.randomBytes(16).toString('hex');
      const held = [];
      try {
        for (let i = 0; i < quota; i++)
          held.push(await allocate(turn, pageId));
        await assert.rejects(allocate(turn, pageId), (error) => error.code === 486);
        held.push(await allocate(turn));
      } finally {
        for (const allocation of held)
          allocation.close();
      }
      passed++;
      console.log(`ok    ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  ${name}\n      ${String(error.stack || error).split('\n').join('\n      ')}` +
                  `\n      coturn's log: ${turn.log.slice(-8).join('\n        ')}`);
    } finally {
      turn.stop();
    }
  }
} finally {
  fs.rmSync(work, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed ? 1 : 0);
