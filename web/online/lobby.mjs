// lobby.mjs - the site and the lobby on one port: the game's static files,
// and PeerJS's signalling server under /lobby, through which two pages find
// each other and set up their WebRTC connection. After that the lobby
// carries nothing of the match.
//
//   node lobby.mjs --site DIR [--port N] [--listen ADDR]
//                  [--turn-secret-file FILE --turn-url URL...]
//
// With a relay (coturn with use-auth-secret), pages get short-lived TURN
// credentials from GET /lobby/ice, made from the secret the lobby and the
// relay share; the secret itself never leaves the lobby. It is read from
// the file named, or from ZORVANTS_TURN_SECRET.
//
// Every message from a page is untrusted: the lobby takes only what PeerJS
// sends (its five message types, a page's own id and a peer's id of the
// form the page makes), each at most MESSAGE_BYTES long and at most
// MESSAGES_PER_SECOND a second on average per page; what it does not expect
// it drops and counts, and a page that keeps sending too much is closed.
import express from 'express';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {parseArgs} from 'node:util';
import {ExpressPeerServer} from 'peer';
import {WebSocketServer} from 'ws';

export const LOBBY_PATH = '/lobby';
// A page's id: 128 random bits as hex (online.js makes them). The maker's id
// is the match's name in the link.
export const ID_PATTERN = /^[0-9a-f]{32}$/;

export const DEFAULT_LIMITS = {
  // The largest message PeerJS sends is an offer or an answer with its SDP
  // (about 1 KB for a data channel); 8 KB leaves room and no more.
  messageBytes: 8192,
  // A page sends a few dozen messages to set up a connection, then one
  // heartbeat every 5 s: a burst of 60, then 10 a second.
  burst: 60,
  messagesPerSecond: 10,
  // Dropped messages (over the rate, or not expected) before the page is
  // closed.
  dropsBeforeClose: 100,
  // Pages at once.
  clients: 5000,
};

// Signalling messages addressed to a page that is not there wait this long
// before the sender is told (PeerJS's "peer-unavailable"), checked this
// often: a link to a match that is over is said in about 2 s.
const EXPIRE_MS = 1500;
const EXPIRE_CHECK_MS = 500;

// How long a page's TURN credentials work: a match with its rematches, and
// the relay's refreshes of its allocation within it. Each match asks afresh.
export const TURN_TTL_SECONDS = 4 * 3600;

const EXPECTED_TYPES = new Set(['HEARTBEAT', 'OFFER', 'ANSWER', 'CANDIDATE', 'LEAVE']);

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json',
  '.dat': 'application/octet-stream',
};

// The site's files, as they are on disk; nothing outside the folder.
function serveSite(site) {
  const root = path.resolve(site);
  return (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, {Allow: 'GET, HEAD'}).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://lobby').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/'))
      name += 'index.html';
    const file = path.resolve(root, '.' + path.posix.normalize(name));
    let stat = null;
    if (file.startsWith(root + path.sep)) {
      try {
        stat = fs.statSync(file);
      } catch {
        // Not there: 404 below.
      }
    }
    if (!stat?.isFile()) {
      res.writeHead(404, {'Content-Type': 'text/plain; charset=utf-8'}).end('not found\n');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Length': stat.size,
      // A new build is seen at the next load; the browser asks, and the
      // files are small.
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD')
      res.end();
    else
      fs.createReadStream(file).pipe(res);
  };
}

// A budget of messages that refills at `rate` a second up to `burst`.
function makeBucket(burst, rate) {
  let tokens = burst;
  let last = Date.now();
  return () => {
    const now = Date.now();
    tokens = Math.min(burst, tokens + (now - last) * rate / 1000);
    last = now;
    if (tokens < 1)
      return false;
    tokens--;
    return true;
  };
}

// Whether a message parsed from a page is one PeerJS sends: its type, and a
// peer's id where the type needs one.
export function expectedMessage(message) {
  if (!message || typeof message !== 'object' || Array.isArray(message))
    return false;
  if (!EXPECTED_TYPES.has(message.type))
    return false;
  if (message.type === 'HEARTBEAT')
    return true;
  return typeof message.dst === 'string' && ID_PATTERN.test(message.dst);
}

// TURN credentials of the TURN REST scheme, as coturn's use-auth-secret
// checks them: the user name carries its own expiry (Unix seconds) and the
// password is the HMAC-SHA1 of that name under the shared secret, so the
// relay needs no list of users and a leaked pair dies by itself.
export function makeTurnCredentials(secret, nowMs, ttlSeconds = TURN_TTL_SECONDS,
                                    name = 'zorvants') {
  const username = `${Math.floor(nowMs / 1000) + ttlSeconds}:${name}`;
  const credential = crypto.createHmac('sha1', secret).update(username).digest('base64');
  return {username, credential};
}

// The relay a lobby hands out: {secret, urls}, both or neither.
function checkTurn(turn) {
  if (!turn)
    return null;
  if (typeof turn.secret !== 'string' || !turn.secret)
    throw new Error('a relay needs its shared secret');
  if (!Array.isArray(turn.urls) || !turn.urls.length ||
      !turn.urls.every((url) => /^turns?:/.test(url)))
    throw new Error('a relay needs its turn: or turns: addresses');
  return {secret: turn.secret, urls: [...turn.urls], ttl: turn.ttl ?? TURN_TTL_SECONDS};
}

// Starts the site and the lobby. Resolves to {url, port, stats(), close()}.
export async function startLobby({site, port = 0, listen = '127.0.0.1', limits = {},
                                  turn = null}) {
  const limit = {...DEFAULT_LIMITS, ...limits};
  const relay = checkTurn(turn);
  const counts = {messages: 0, dropped: {size: 0, rate: 0, unexpected: 0, malformed: 0},
                  refused: 0, closed: 0};
  const connected = new Set();

  const app = express();
  app.disable('x-powered-by');
  const server = http.createServer(app);

  // The WebSocket server PeerJS would make, with a size limit, and every
  // page's messages filtered before PeerJS sees them.
  let sockets = null;
  const createWebSocketServer = (options) => {
    const wss = sockets = new WebSocketServer({
      ...options,
      maxPayload: limit.messageBytes,
      // The page's id, token and key in the query, of the form expected.
      verifyClient: ({req}) => {
        const query = new URL(req.url, 'http://lobby').searchParams;
        const ok = ID_PATTERN.test(query.get('id') || '') &&
          /^[0-9a-z]{1,64}$/i.test(query.get('token') || '') && query.get('key') === 'peerjs';
        if (!ok)
          counts.refused++;
        return ok;
      },
    });
    wss.on('connection', (socket) => filterMessages(socket));
    return wss;
  };

  function filterMessages(socket) {
    const allowed = makeBucket(limit.burst, limit.messagesPerSecond);
    let drops = 0;
    const drop = (reason) => {
      counts.dropped[reason]++;
      if (++drops >= limit.dropsBeforeClose) {
        counts.closed++;
        socket.terminate();
      }
    };
    // A message over maxPayload closes the socket with 1009 in ws itself.
    socket.on('error', (error) => {
      if (error.code === 'WS_ERR_UNSUPPORTED_MESSAGE_LENGTH')
        counts.dropped.size++;
    });
    // PeerJS listens for 'message' after this: each of its listeners gets
    // only what passes.
    const on = socket.on.bind(socket);
    socket.on = (event, listener) => {
      if (event !== 'message')
        return on(event, listener);
      return on(event, (data, isBinary) => {
        if (!allowed())
          return drop('rate');
        let message;
        try {
          message = isBinary ? null : JSON.parse(data.toString());
        } catch {
          message = null;
        }
        if (message === null)
          return drop('malformed');
        if (!expectedMessage(message))
          return drop('unexpected');
        counts.messages++;
        listener(Buffer.from(JSON.stringify({type: message.type, dst: message.dst,
                                             payload: message.payload})), false);
      });
    };
  }

  const peerServer = ExpressPeerServer(server, {
    path: '/',
    expire_timeout: EXPIRE_MS,
    cleanup_out_msgs: EXPIRE_CHECK_MS,
    concurrent_limit: limit.clients,
    allow_discovery: false,
    createWebSocketServer,
  });
  peerServer.on('connection', (client) => connected.add(client.getId()));
  // A page's socket error (an oversized message among them) closes that
  // page; unheard, PeerJS's server would end the process with it.
  peerServer.on('error', () => {});
  peerServer.on('disconnect', (client) => connected.delete(client.getId()));

  // Whether the maker of a match is in the lobby: a page opening a link
  // says at once that the match is over, or never was.
  app.get(`${LOBBY_PATH}/match/:id`, (req, res) => {
    res.set('Cache-Control', 'no-store');
    if (!ID_PATTERN.test(req.params.id))
      return res.status(400).json({open: false});
    res.json({open: connected.has(req.params.id)});
  });
  // The ICE servers the lobby adds to the page's own: a relay's credentials,
  // new for each asking, or none.
  app.get(`${LOBBY_PATH}/ice`, (req, res) => {
    res.set('Cache-Control', 'no-store');
    if (!relay)
      return res.json({iceServers: []});
    const credentials = makeTurnCredentials(relay.secret, Date.now(), relay.ttl);
    res.json({iceServers: [{urls: relay.urls, ...credentials}], ttl: relay.ttl});
  });
  app.use(LOBBY_PATH, peerServer);
  app.use(serveSite(site));

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, listen, resolve);
  });
  const address = server.address();
  const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  return {
    port: address.port,
    url: `http://${host}:${address.port}/`,
    stats: () => ({clients: connected.size, ...counts,
                   dropped: {...counts.dropped}}),
    close: () => new Promise((resolve) => {
      for (const socket of sockets?.clients ?? [])
        socket.terminate();
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

async function main() {
  const {values} = parseArgs({options: {
    site: {type: 'string'},
    port: {type: 'string', default: '8000'},
    listen: {type: 'string', default: '127.0.0.1'},
    'turn-secret-file': {type: 'string'},
    'turn-url': {type: 'string', multiple: true},
  }});
  if (!values.site || !fs.existsSync(path.join(values.site, 'index.html')))
    throw new Error('--site must name a folder with index.html');
  const port = Number(values.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535)
    throw new Error(`--port ${values.port} is not a port`);
  let turn = null;
  if (values['turn-url']?.length || values['turn-secret-file']) {
    const secret = values['turn-secret-file']
      ? fs.readFileSync(values['turn-secret-file'], 'utf8').trim()
      : (process.env.ZORVANTS_TURN_SECRET || '').trim();
    turn = {secret, urls: values['turn-url'] ?? []};
  }
  const lobby = await startLobby({site: values.site, port, listen: values.listen, turn});
  const shown = values.listen === '0.0.0.0' || values.listen === '::'
    ? `http://<this machine's address>:${lobby.port}/` : lobby.url;
  console.log(`ZORVANTS is served at ${shown} (the lobby at ${LOBBY_PATH}` +
              `${turn ? `, credentials for the relay ${turn.urls.join(' ')}` : ''}); Ctrl+C ends it`);
  const stop = () => lobby.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href)
  main().catch((error) => {
    console.error(`lobby: ${error.message}`);
    process.exit(1);
  });
