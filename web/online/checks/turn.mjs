// turn.mjs - Debian's coturn on 127.0.0.1 for the relay checks: a TURN
// server of the check's own (its port, realm and database in the check's
// folder), in the foreground as a child, its log read line by line, with
// the relay's configuration as docs/web-online.md gives it
// (web/online/turnserver.conf). It takes the credentials a lobby makes
// (use-auth-secret), from a secret made at random for each run and given to
// coturn in a file only its owner reads.
import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const TURNSERVER = process.env.ZORVANTS_TURNSERVER || '/usr/bin/turnserver';

// A port nothing listens on now (TCP, and coturn takes UDP beside it).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The relay's own configuration: the file docs/web-online.md says to start
// from.
export const RELAY_CONFIG = new URL('../turnserver.conf', import.meta.url);

// Resolves to {port, secret, minPort, maxPort, log, stop()} once coturn
// listens; rejects when it cannot start. `loopbackForTests`: the pages of
// the relayed round are on 127.0.0.1, which the relay's configuration
// refuses as a peer; this lets that one address through, for the checks
// only (a real relay never has it).
export async function startTurn(work, {loopbackForTests = true} = {}) {
  if (!fs.existsSync(TURNSERVER))
    throw new Error(`${TURNSERVER} is missing (Debian's coturn)`);
  const dir = fs.mkdtempSync(path.join(work, 'turn-'));
  const port = await freePort();
  const secret = crypto.randomBytes(24).toString('base64');
  // Relay ports from a band of their own near the listening port.
  const minPort = 40000 + (port % 20000);
  const config = path.join(dir, 'turnserver.conf');
  fs.writeFileSync(config, [
    fs.readFileSync(RELAY_CONFIG, 'utf8'),
    '# The check\'s own relay on loopback.',
    `static-auth-secret=${secret}`, 'realm=zorvants',
    'listening-ip=127.0.0.1', `listening-port=${port}`, 'relay-ip=127.0.0.1',
    `min-port=${minPort}`, `max-port=${minPort + 39}`, 'no-tls', 'no-dtls',
    `userdb=${path.join(dir, 'turndb')}`, `pidfile=${path.join(dir, 'turn.pid')}`,
    'log-file=stdout', 'simple-log',
    ...(loopbackForTests
      ? ['# TEST ONLY: the checks\' pages are on 127.0.0.1.', 'allow-loopback-peers',
         'allowed-peer-ip=127.0.0.1']
      : []),
    ''].join('\n'), {mode: 0o600});
  // No -n: everything is in the configuration file, which -n would skip.
  const child = spawn('stdbuf', ['-oL', TURNSERVER, '-c', config],
                      {stdio: ['ignore', 'pipe', 'pipe']});
  const log = [];
  let ready;
  const listening = new Promise((resolve, reject) => {
    ready = resolve;
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`turnserver ended (status ${code}): ${log.slice(-5).join(' | ')}`)));
  });
  let buffer = '';
  const take = (text) => {
    buffer += text;
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      log.push(line);
      if (/relay .*127\.0\.0\.1|listener opened|IPv4\. UDP listener/i.test(line))
        ready();
    }
  };
  child.stdout.setEncoding('utf8').on('data', take);
  child.stderr.setEncoding('utf8').on('data', take);
  const timer = setTimeout(() => ready(), 5000);
  try {
    await listening;
  } finally {
    clearTimeout(timer);
  }
  return {
    port, secret, log, minPort, maxPort: minPort + 39,
    stop() {
      child.kill('SIGTERM');
    },
  };
}
