// lobby-survives.mjs - the lobby as a process of its own, kept alive
// through what once ended it: a file request when the process has no
// descriptors left (prlimit's limit, taken by idle connections), files
// removed and written again while they are being requested (a rebuild), and
// `scripts/web.sh --serve` saying why the lobby ended when it does. Each
// case is judged by what the lobby answers and whether it is still there.
//
//   node lobby-survives.mjs
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Skip extends Error {}

// The lobby under `prefix` (e.g. prlimit): resolves to {child, port,
// output} once it prints its address.
async function startLobbyProcess(site, {prefix = [], args = []} = {}) {
  const command = [...prefix, process.execPath, path.join(here, '../lobby.mjs'),
                   '--site', site, '--port', '0', ...args];
  const child = spawn(command[0], command.slice(1), {stdio: ['ignore', 'pipe', 'pipe']});
  const output = [];
  const port = await new Promise((resolve, reject) => {
    const take = (text) => {
      output.push(text);
      const found = /127\.0\.0\.1:(\d+)/.exec(output.join(''));
      if (found)
        resolve(Number(found[1]));
    };
    child.stdout.setEncoding('utf8').on('data', take);
    child.stderr.setEncoding('utf8').on('data', take);
    child.once('exit', (code) => reject(new Error(`the lobby ended (status ${code}): ${output.join('')}`)));
  });
  return {child, port, output, alive: () => child.exitCode === null && child.signalCode === null};
}

const openDescriptors = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

// A GET on `agent`'s connection: {status, body} or {error}.
function get(port, name, agent = false) {
  return new Promise((resolve) => {
    const request = http.get({host: '127.0.0.1', port, path: `/${name}`, agent}, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({status: res.statusCode, body: Buffer.concat(chunks)}));
      res.on('error', (error) => resolve({error: error.code || error.message}));
      res.on('aborted', () => resolve({error: 'aborted'}));
    });
    request.on('error', (error) => resolve({error: error.code || error.message}));
    request.setTimeout(10000, () => request.destroy(new Error('no answer in 10 s')));
  });
}

// Connections that send nothing, spread over loopback addresses as many
// clients' would be.
async function openIdle(port, count) {
  const sockets = [];
  for (let i = 0; i < count; i++) {
    const socket = net.connect({port, host: '127.0.0.1', localAddress: `127.0.1.${1 + i % 10}`});
    socket.on('error', () => {});
    sockets.push(socket);
  }
  await Promise.all(sockets.map((s) => new Promise((resolve) => {
    s.once('connect', resolve);
    s.once('close', resolve);
  })));
  return sockets;
}

function makeSite() {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvants-lobby-survives-'));
  fs.writeFileSync(path.join(site, 'index.html'), '<title>ZORVANTS</title>\n');
  return site;
}

const DESCRIPTORS = 120;
const IDLE = 150;

const cases = [
  {
    name: `no descriptors left (prlimit --nofile=${DESCRIPTORS}, ${IDLE} idle connections): ` +
          'with the connections the lobby allows by default the file is served; with more ' +
          'allowed it is a 500 or a closed connection; the lobby lives and serves after',
    async run() {
      const table = [
        {args: [], served: true},
        {args: ['--max-connections', '1000'], served: false},
      ];
      for (const c of table) {
        const site = makeSite();
        const lobby = await startLobbyProcess(site, {prefix: ['prlimit', `--nofile=${DESCRIPTORS}`],
                                                    args: c.args});
        const agent = new http.Agent({keepAlive: true, maxSockets: 1});
        let idle = [];
        try {
          // A connection made before the descriptors ran out, kept open.
          assert.equal((await get(lobby.port, 'index.html', agent)).status, 200);
          idle = await openIdle(lobby.port, IDLE);
          await sleep(300);
          const used = openDescriptors(lobby.child.pid);
          if (!c.served)
            assert.ok(used >= DESCRIPTORS - 2, `only ${used} descriptors in use`);
          const answer = await get(lobby.port, 'index.html', agent);
          if (c.served)
            assert.equal(answer.status, 200, `${c.args.join(' ')}: ${JSON.stringify(answer)}`);
          else
            assert.ok(answer.error || answer.status === 500, JSON.stringify(answer));
          await sleep(200);
          assert.ok(lobby.alive(), `the lobby ended: ${lobby.output.join('')}`);
          for (const socket of idle)
            socket.destroy();
          const end = Date.now() + 5000;
          let again;
          do {
            await sleep(100);
            again = await get(lobby.port, 'index.html');
          } while (again.status !== 200 && Date.now() < end);
          assert.equal(again.status, 200, `after the idle connections: ${JSON.stringify(again)}`);
          assert.equal(again.body.toString(), '<title>ZORVANTS</title>\n');
        } finally {
          agent.destroy();
          for (const socket of idle)
            socket.destroy();
          lobby.child.kill('SIGKILL');
          fs.rmSync(site, {recursive: true, force: true});
        }
      }
    },
  },
  {
    name: 'files removed and written again while requested (a rebuild): each answer the file ' +
          'as it was on disk, or a 404, and the lobby lives',
    async run() {
      const site = makeSite();
      const lobby = await startLobbyProcess(site);
      const versions = ['a', 'b'].map((c) => Buffer.alloc(64 * 1024, c));
      const file = path.join(site, 'zorvants.dat');
      fs.writeFileSync(file, versions[0]);
      let rebuilding = true;
      // Answers: the file as it was (whole, or as far as written), not
      // found, or anything else (an error, a 500, a cut answer).
      const tally = {whole: 0, missing: 0, other: []};
      try {
        const rebuild = (async () => {
          for (let i = 0; rebuilding; i++) {
            fs.rmSync(file, {force: true});
            fs.writeFileSync(file, versions[i % 2]);
            await new Promise((resolve) => setImmediate(resolve));
          }
        })();
        const until = Date.now() + 4000;
        await Promise.all(Array.from({length: 8}, async () => {
          while (Date.now() < until && lobby.alive()) {
            const answer = await get(lobby.port, 'zorvants.dat');
            // A file is empty or partly there while it is being written:
            // what was on disk at the request, as long as it said.
            if (answer.status === 200 &&
                versions.some((v) => v.subarray(0, answer.body.length).equals(answer.body)))
              tally.whole++;
            else if (answer.status === 404)
              tally.missing++;
            else if (tally.other.length < 5)
              tally.other.push(answer.error ?? `${answer.status}, ${answer.body.length} bytes`);
          }
        }));
        rebuilding = false;
        await rebuild;
        assert.ok(lobby.alive(), `the lobby ended: ${lobby.output.join('')}`);
        assert.deepEqual(tally.other, [], 'answers neither whole nor 404');
        assert.ok(tally.whole > 100, `${tally.whole} whole answers`);
        console.log(`      ${tally.whole} whole answers, ${tally.missing} not found`);
      } finally {
        rebuilding = false;
        lobby.child.kill('SIGKILL');
        fs.rmSync(site, {recursive: true, force: true});
      }
    },
  },
  {
    name: 'scripts/web.sh --serve says why the lobby ended when it ends unasked, and ends with it',
    async run() {
      const out = path.join(root, 'build-web');
      if (!fs.existsSync(out) || !fs.readdirSync(out).some((name) =>
        /^ZORVANTS-[\d.]+-web$/.test(name) && fs.existsSync(path.join(out, name, 'zorvants.wasm'))))
        throw new Skip('scripts/web.sh has built no site to serve (build-web/ZORVANTS-*-web)');
      const port = 20000 + crypto.randomInt(20000);
      const serve = spawn(path.join(root, 'scripts/web.sh'), ['--serve', '--port', String(port)],
                          {stdio: ['ignore', 'pipe', 'pipe'],
                           env: {...process.env, ZORVANTS_NO_INSTALL: '1'}});
      const output = [];
      serve.stdout.setEncoding('utf8').on('data', (text) => output.push(text));
      serve.stderr.setEncoding('utf8').on('data', (text) => output.push(text));
      const ended = new Promise((resolve) => serve.once('exit', (code, signal) =>
        resolve({code, signal})));
      try {
        const end = Date.now() + 60000;
        while (!/served at/.test(output.join(''))) {
          assert.ok(Date.now() < end, `no address: ${output.join('')}`);
          await sleep(50);
        }
        // The lobby ends as a crash would end it.
        const children = fs.readFileSync(`/proc/${serve.pid}/task/${serve.pid}/children`, 'utf8')
          .trim().split(/\s+/).map(Number);
        assert.equal(children.length, 1, `web.sh's children: ${children}`);
        process.kill(children[0], 'SIGKILL');
        const {code} = await ended;
        assert.notEqual(code, 0);
        assert.match(output.join(''), /the lobby ended, killed by signal 9 \(KILL\)/);
      } finally {
        serve.kill('SIGKILL');
      }
    },
  },
];

let passed = 0, failed = 0, skipped = 0;
for (const c of cases) {
  try {
    await c.run();
    passed++;
    console.log(`ok    lobby: ${c.name}`);
  } catch (error) {
    if (error instanceof Skip) {
      skipped++;
      console.log(`skip  lobby: ${c.name}: ${error.message}`);
      continue;
    }
    failed++;
    console.log(`FAIL  lobby: ${c.name}\n      ${String(error.stack || error).split('\n').join('\n      ')}`);
  }
}
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed ? 1 : 0);
