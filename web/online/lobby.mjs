// lobby.mjs - the site and the lobby on one port: the game's static files,
// and PeerJS's signalling server under /lobby, through which two pages find
// each other and set up their WebRTC connection. After that the lobby
// carries nothing of the match.
//
//   node lobby.mjs --site DIR [--port N] [--listen ADDR]
//                  [--allow-origin ORIGIN...] [--trust-proxy ADDR]
//                  [--places-per-address N] [--connections-per-address N]
//                  [--max-connections N]
//                  [--turn-secret-file FILE --turn-url URL...]
//
// With a relay (coturn with use-auth-secret), a page holding a place in the
// lobby gets short-lived TURN credentials from GET /lobby/ice?id=ID&token=T,
// made from the secret the lobby and the relay share; the secret itself
// never leaves the lobby. It is read from the file named, or from
// ZORVANTS_TURN_SECRET.
//
// Every message and request is untrusted: the lobby takes only what PeerJS
// sends (its five message types, a page's own id and a peer's id of the
// form the page makes, data offers in the pages' serialization), each at
// most 8 KB long, and at most so many messages and bytes a second on
// average per page; what it does not expect it drops and counts, and a page
// that keeps sending too much is closed. No address may hold more than its
// share of places or connections, no other site's pages may enter, and a
// place that stops answering is let go: one client cannot fill the lobby.
// Every refusal is counted, and logged once a minute.
import express from 'express';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {parseArgs} from 'node:util';
import {ExpressPeerServer} from 'peer';
import {WebSocketServer} from 'ws';

export const LOBBY_PATH = '/lobby';
// A page's id: 128 random bits as hex (online.js makes them). The maker's id
// is the match's name in the link, so anyone may know it; the token PeerJS
// makes beside it is the page's own.
export const ID_PATTERN = /^[0-9a-f]{32}$/;
const TOKEN_PATTERN = /^[0-9a-z]{1,64}$/i;
// The pages' data connections are JSON (online.js): any other serialization
// in an offer is someone else's, and PeerJS's binary reader is the one a
// hostile offer would aim at.
export const PAGE_SERIALIZATION = 'json';

export const DEFAULT_LIMITS = {
  // The largest message PeerJS sends is an offer or an answer with its SDP
  // (about 1 KB for a data channel); 8 KB leaves room and no more.
  messageBytes: 8192,
  // A page sends a few dozen messages to set up a connection, then one
  // heartbeat every 5 s: a burst of 60, then 10 a second.
  burst: 60,
  messagesPerSecond: 10,
  // And their bytes: a connection's offer, answer and candidates are a few
  // KB. A page over its budget is not read from for a second, so that what
  // it sends waits in its own buffers rather than in the lobby's memory.
  burstBytes: 64 * 1024,
  bytesPerSecond: 8 * 1024,
  holdMs: 1000,
  // Dropped messages (over the rate, or not expected) before the page is
  // closed.
  dropsBeforeClose: 100,
  // Pages at once.
  clients: 5000,
  // Places one address holds at once (an IPv6 address counts by its /64): a
  // household or an office behind one NAT, with room; a carrier that puts
  // many players behind one address needs more.
  placesPerAddress: 32,
  // Connections one address holds at once: a browser opens about six to a
  // site, and each place is one more.
  connectionsPerAddress: 64,
  // Connections at once to the whole server, places included; by default
  // also no more than the process's descriptors allow, less a reserve for
  // the site's files (an explicit figure is taken as given).
  connections: 6000,
  // A place that sends no heartbeat (PeerJS sends one every 5 s) for this
  // long is let go.
  silentMs: 15000,
  // Messages waiting for an absent page (PeerJS keeps them until it comes or
  // about 2 s pass): for one destination, and from one page in all.
  queuedPerDestination: 4,
  queuedPerSource: 4,
  // A connection's first request headers within this, or it is closed; a
  // request's headers, and the whole request, within these.
  headersMs: 10000,
  requestMs: 20000,
  // Relay credentials one place may ask for: a few at once, then one a
  // minute (a page asks once a match).
  iceBurst: 3,
  icePerMinute: 1,
  // How long /lobby/ice waits for the place it names: the page asks while
  // its place is being opened.
  iceWaitMs: 3000,
  // Refusals are logged this often, when there were any.
  logMs: 60000,
};

// Signalling messages addressed to a page that is not there wait this long
// before the sender is told (PeerJS's "peer-unavailable"), checked this
// often: a link to a match that is over is said in about 2 s.
const EXPIRE_MS = 1500;
const EXPIRE_CHECK_MS = 500;
// What a queue for an absent page may live, counted generously.
const QUEUE_LIFE_MS = EXPIRE_MS + 2 * EXPIRE_CHECK_MS;

// Descriptors kept back from connections by default: the site's files, and
// node's own.
const DESCRIPTOR_RESERVE = 64;

// How long a page's TURN credentials work: an evening's match with its
// rematches, and the relay's refreshes of its allocation within it, and not
// much longer for a pair copied out of a page. Each match asks afresh.
export const TURN_TTL_SECONDS = 3600;

const EXPECTED_TYPES = new Set(['HEARTBEAT', 'OFFER', 'ANSWER', 'CANDIDATE', 'LEAVE']);
const RELAYED_TYPES = new Set(['OFFER', 'ANSWER', 'CANDIDATE']);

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

// The site's files, as they are on disk; nothing outside the folder. The
// file is opened before anything is answered and read through that one
// descriptor, so a file that cannot be opened (no descriptors left, or
// removed by a rebuild) is a 500 or a 404, and one cut short while it is
// sent closes the connection rather than leaving the browser waiting.
function serveSite(site) {
  const root = path.resolve(site);
  const notFound = (res) =>
    res.writeHead(404, {'Content-Type': 'text/plain; charset=utf-8'}).end('not found\n');
  const send = async (req, res) => {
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
    if (!file.startsWith(root + path.sep) || name.includes('\0'))
      return notFound(res);
    let handle;
    try {
      handle = await fs.promises.open(file, 'r');
    } catch (error) {
      if (['ENOENT', 'ENOTDIR', 'EISDIR', 'ENAMETOOLONG', 'ELOOP'].includes(error.code))
        return notFound(res);
      res.writeHead(500, {'Content-Type': 'text/plain; charset=utf-8', 'Retry-After': '1'})
        .end('try again\n');
      return;
    }
    let stat;
    try {
      stat = await handle.stat();
    } catch {
      stat = null;
    }
    if (!stat?.isFile() || res.destroyed) {
      await handle.close().catch(() => {});
      if (!res.destroyed)
        stat ? notFound(res) : res.writeHead(500).end();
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
    if (req.method === 'HEAD' || stat.size === 0) {
      await handle.close().catch(() => {});
      res.end();
      return;
    }
    const stream = handle.createReadStream({start: 0, end: stat.size - 1});
    let sent = 0;
    stream.on('data', (chunk) => {
      sent += chunk.length;
    });
    stream.on('error', () => res.destroy());
    stream.on('end', () => (sent === stat.size ? res.end() : res.destroy()));
    res.on('close', () => stream.destroy());
    stream.pipe(res, {end: false});
  };
  return (req, res) => send(req, res).catch(() => res.destroy());
}

// A budget that refills at `rate` a second up to `burst`; each taking
// costs `cost` (one message, or its bytes).
function makeBucket(burst, rate) {
  let tokens = burst;
  let last = Date.now();
  return (cost = 1) => {
    const now = Date.now();
    tokens = Math.min(burst, tokens + (now - last) * rate / 1000);
    last = now;
    if (tokens < cost)
      return false;
    tokens -= cost;
    return true;
  };
}

// Whether a message parsed from a page is one PeerJS sends: its type, a
// peer's id where the type needs one, and for an offer a data connection
// in one of `serializations` (the pages' own).
export function expectedMessage(message, serializations = [PAGE_SERIALIZATION]) {
  if (!message || typeof message !== 'object' || Array.isArray(message))
    return false;
  if (!EXPECTED_TYPES.has(message.type))
    return false;
  if (message.type === 'HEARTBEAT')
    return true;
  if (typeof message.dst !== 'string' || !ID_PATTERN.test(message.dst))
    return false;
  if (message.type === 'OFFER')
    return message.payload?.type === 'data' &&
      serializations.includes(message.payload.serialization);
  return true;
}

// TURN credentials of the TURN REST scheme, as coturn's use-auth-secret
// checks them: the user name carries its own expiry (Unix seconds) and the
// page it was given to, so that the relay's per-user quota counts each page
// apart; the password is the HMAC-SHA1 of that name under the shared
// secret, so the relay needs no list of users and a leaked pair dies by
// itself.
export function makeTurnCredentials(secret, nowMs, ttlSeconds, pageId) {
  const username = `${Math.floor(nowMs / 1000) + ttlSeconds}:${pageId}`;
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

// An address as the socket gives it, without the IPv4-in-IPv6 prefix and a
// zone.
function plainAddress(address) {
  const bare = String(address ?? '').replace(/%.*$/, '').toLowerCase();
  return bare.startsWith('::ffff:') && net.isIPv4(bare.slice(7)) ? bare.slice(7) : bare;
}

// The key an address is counted under: an IPv4 address itself, an IPv6
// address by its /64, which one subscriber usually holds whole.
export function addressKey(address) {
  const plain = plainAddress(address);
  if (!net.isIPv6(plain))
    return plain;
  const [head, tail] = plain.split('::');
  const front = head ? head.split(':') : [];
  const back = tail ? tail.split(':') : [];
  const groups = tail === undefined ? front
    : [...front, ...Array(Math.max(0, 8 - front.length - back.length)).fill('0'), ...back];
  return `${groups.slice(0, 4).map((g) => g.replace(/^0+(?=.)/, '')).join(':')}::/64`;
}

// The process's limit of open descriptors, where the system says it.
function descriptorLimit() {
  try {
    const line = /^Max open files\s+(\d+)/m.exec(fs.readFileSync('/proc/self/limits', 'utf8'));
    return line ? Number(line[1]) : Infinity;
  } catch {
    return Infinity;
  }
}

// How many connections of each address are open; `add` says whether one
// more fits.
function makeTally(cap) {
  const open = new Map();
  return {
    add(key) {
      const n = open.get(key) ?? 0;
      if (n >= cap)
        return false;
      open.set(key, n + 1);
      return true;
    },
    remove(key) {
      const n = (open.get(key) ?? 1) - 1;
      if (n > 0)
        open.set(key, n);
      else
        open.delete(key);
    },
  };
}

// Counts of something within a window: at most `cap` for each key until
// the window since the key's first count has passed.
function makeWindowedCount(cap, windowMs) {
  const counts = new Map();
  return {
    take(key, now) {
      let entry = counts.get(key);
      if (!entry || now - entry.since > windowMs)
        counts.set(key, entry = {since: now, n: 0});
      if (entry.n >= cap)
        return false;
      entry.n++;
      return true;
    },
    forget(key) {
      counts.delete(key);
    },
    prune(now) {
      for (const [key, entry] of counts)
        if (now - entry.since > windowMs)
          counts.delete(key);
    },
  };
}

const REFUSALS = {
  form: 'a place asked for without a page id, token or key of the pages\' form',
  origin: 'another site\'s page',
  placesPerAddress: 'places beyond one address\'s share',
  connectionsPerAddress: 'connections beyond one address\'s share',
  connections: 'connections beyond the server\'s limit',
  idle: 'a connection that sent no request in time',
  slowRequest: 'a request not sent in time',
  badRequest: 'a request not of HTTP\'s form',
  body: 'a request with a body',
  silent: 'a place that stopped sending heartbeats',
  iceUnknown: 'relay credentials for no place the lobby holds',
  iceRate: 'relay credentials asked too often',
};

// Starts the site and the lobby. Resolves to {url, port, stats(), close()}.
// `allowOrigins`: other sites whose pages may use this lobby (the site's own
// always may); `trustProxy`: the address of a proxy in front, whose
// X-Forwarded-For then names the client; `log`: where refusals are told;
// `offerSerializations`: what offers may carry, the pages' own only (the
// checks of the page's own refusals pass others on).
export async function startLobby({site, port = 0, listen = '127.0.0.1', limits = {},
                                  turn = null, allowOrigins = [], trustProxy = null,
                                  log = console.log,
                                  offerSerializations = [PAGE_SERIALIZATION]}) {
  const limit = {...DEFAULT_LIMITS, ...limits};
  if (limits.connections === undefined)
    limit.connections = Math.max(16, Math.min(limit.connections,
                                              descriptorLimit() - DESCRIPTOR_RESERVE));
  const relay = checkTurn(turn);
  const origins = new Set(allowOrigins.map((origin) => {
    let url = null;
    try {
      url = new URL(origin);
    } catch {
      // Said below.
    }
    if (!url || url.origin === 'null' || url.origin !== origin.replace(/\/$/, ''))
      throw new Error(`--allow-origin ${origin} is not an origin (scheme://host[:port])`);
    return url.origin;
  }));
  const proxy = trustProxy ? plainAddress(trustProxy) : null;
  if (proxy && !net.isIP(proxy))
    throw new Error(`--trust-proxy ${trustProxy} is not an address`);

  const counts = {messages: 0,
                  dropped: {size: 0, rate: 0, unexpected: 0, malformed: 0, queue: 0},
                  refused: Object.fromEntries(Object.keys(REFUSALS).map((k) => [k, 0])),
                  closed: 0};
  const refuse = (reason) => {
    counts.refused[reason]++;
  };
  // The places in the lobby by page id: {client, iceAllowed}; and the
  // requests for relay credentials waiting for theirs.
  const places = new Map();
  const placeWaiters = new Map();
  const queued = makeWindowedCount(limit.queuedPerDestination, QUEUE_LIFE_MS);
  const queuedFrom = makeWindowedCount(limit.queuedPerSource, QUEUE_LIFE_MS);

  const app = express();
  app.disable('x-powered-by');
  // Nothing here takes a body: a request that brings one is answered at
  // once and its connection closed, rather than read for as long as the
  // client takes to send it.
  app.use((req, res, next) => {
    if (req.headers['transfer-encoding'] === undefined &&
        Number(req.headers['content-length'] ?? 0) === 0)
      return next();
    refuse('body');
    res.set('Connection', 'close').status(413).end();
  });
  const server = http.createServer({
    headersTimeout: limit.headersMs,
    requestTimeout: limit.requestMs,
    connectionsCheckingInterval: Math.min(1000, limit.headersMs),
  }, app);
  server.maxConnections = limit.connections;
  server.on('drop', () => refuse('connections'));
  // A request too slow (node's time limits) or not of HTTP's form is
  // answered and its connection closed; anything else (a reset) just closed.
  server.on('clientError', (error, socket) => {
    const slow = error.code === 'ERR_HTTP_REQUEST_TIMEOUT';
    if (!slow && !String(error.code).startsWith('HPE_'))
      return socket.destroy();
    refuse(slow ? 'slowRequest' : 'badRequest');
    if (!socket.writable)
      return socket.destroy();
    socket.end(`HTTP/1.1 ${slow ? '408 Request Timeout' : '400 Bad Request'}\r\n` +
               'Connection: close\r\nContent-Length: 0\r\n\r\n');
  });

  // The client a request is from: the connection's address, or what a
  // trusted proxy says it forwarded (the last X-Forwarded-For entry, the one
  // the proxy itself added).
  const fromProxy = (socket) => proxy !== null && plainAddress(socket.remoteAddress) === proxy;
  const clientOf = (req) => {
    if (fromProxy(req.socket)) {
      const forwarded = String(req.headers['x-forwarded-for'] ?? '').split(',')
        .map((s) => s.trim()).filter(Boolean).at(-1);
      if (forwarded && net.isIP(plainAddress(forwarded)))
        return addressKey(forwarded);
    }
    return addressKey(req.socket.remoteAddress);
  };

  // Each address's connections, a proxy's excepted (its clients are counted
  // by their places); a connection that sends nothing is closed after
  // headersMs, as one that sends its headers slowly is by node.
  const connectionsOf = makeTally(limit.connectionsPerAddress);
  server.on('connection', (socket) => {
    if (!fromProxy(socket)) {
      const key = addressKey(socket.remoteAddress);
      if (!connectionsOf.add(key)) {
        refuse('connectionsPerAddress');
        socket.destroy();
        return;
      }
      socket.once('close', () => connectionsOf.remove(key));
    }
    const timer = setTimeout(() => {
      // (Node's own limit may have answered it already.)
      if (socket.bytesRead === 0 && !socket.writableEnded) {
        refuse('idle');
        socket.destroy();
      }
    }, limit.headersMs);
    socket.once('close', () => clearTimeout(timer));
  });

  // Whether a request comes from a page of this site or of an allowed one:
  // its Origin names the host the request was made to (as the browser or a
  // trusted proxy says it), or is on the list. Browsers always send Origin
  // with a WebSocket; `required` says whether its absence refuses.
  const originAllowed = (req, required) => {
    const origin = req.headers.origin;
    if (origin === undefined)
      return !required;
    if (origins.has(origin))
      return true;
    let host;
    try {
      host = new URL(origin).host;
    } catch {
      return false;
    }
    const asked = (fromProxy(req.socket) && req.headers['x-forwarded-host']) || req.headers.host;
    try {
      return Boolean(asked) && host === new URL(`http://${String(asked).split(',')[0].trim()}`).host;
    } catch {
      return false;
    }
  };

  // The WebSocket server PeerJS would make, with a size limit, and every
  // page's messages filtered before PeerJS sees them.
  let sockets = null;
  const placesOf = makeTally(limit.placesPerAddress);
  const createWebSocketServer = (options) => {
    const wss = sockets = new WebSocketServer({
      ...options,
      maxPayload: limit.messageBytes,
      // The page's id, token and key in the query, of the form expected;
      // a page of this site; one more place for its address.
      verifyClient: ({req}, done) => {
        const query = new URL(req.url, 'http://lobby').searchParams;
        if (!(ID_PATTERN.test(query.get('id') || '') &&
              TOKEN_PATTERN.test(query.get('token') || '') && query.get('key') === 'peerjs')) {
          refuse('form');
          return done(false, 400);
        }
        if (!originAllowed(req, true)) {
          refuse('origin');
          return done(false, 403);
        }
        const key = clientOf(req);
        if (!placesOf.add(key)) {
          refuse('placesPerAddress');
          return done(false, 429);
        }
        req.socket.once('close', () => placesOf.remove(key));
        done(true);
      },
    });
    wss.on('connection', (socket, req) => filterMessages(socket, req));
    return wss;
  };

  // The page sockets by id, for what PeerJS's own realm does not say.
  const socketOf = new Map();

  function filterMessages(socket, req) {
    const source = new URL(req.url, 'http://lobby').searchParams.get('id');
    socketOf.set(source, socket);
    socket.once('close', () => {
      if (socketOf.get(source) === socket)
        socketOf.delete(source);
    });
    const allowed = makeBucket(limit.burst, limit.messagesPerSecond);
    const bytesAllowed = makeBucket(limit.burstBytes, limit.bytesPerSecond);
    let held = null;
    const hold = () => {
      if (held || socket.readyState !== socket.OPEN)
        return;
      socket.pause();
      held = setTimeout(() => {
        held = null;
        socket.resume();
      }, limit.holdMs);
    };
    socket.once('close', () => clearTimeout(held));
    let drops = 0;
    let droppedBytes = 0;
    const drop = (reason, bytes = 0) => {
      counts.dropped[reason]++;
      // A page that sends more than its whole budget again past it is not
      // setting up a connection: closed, which also frees what it sent.
      droppedBytes += bytes;
      if (++drops >= limit.dropsBeforeClose || droppedBytes > limit.burstBytes) {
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
        if (!allowed() || !bytesAllowed(data.length)) {
          hold();
          return drop('rate', data.length);
        }
        let message;
        try {
          message = isBinary ? null : JSON.parse(data.toString());
        } catch {
          message = null;
        }
        if (message === null)
          return drop('malformed');
        if (!expectedMessage(message, offerSerializations))
          return drop('unexpected');
        // What waits for an absent page is held in memory: a few for each
        // destination and from each page, enough for a friend's offer to a
        // maker who left to be answered "unavailable".
        if (RELAYED_TYPES.has(message.type) && !places.has(message.dst)) {
          const now = Date.now();
          if (!queued.take(message.dst, now) || !queuedFrom.take(source, now))
            return drop('queue');
        }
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
    alive_timeout: limit.silentMs,
    concurrent_limit: limit.clients,
    allow_discovery: false,
    createWebSocketServer,
  });
  peerServer.on('connection', (client) => {
    const id = client.getId();
    if (places.get(id)?.client !== client)
      places.set(id, {client, iceAllowed: makeBucket(limit.iceBurst, limit.icePerMinute / 60)});
    queued.forget(id);
    for (const done of [...(placeWaiters.get(id) ?? [])])
      done();
  });
  // A page's socket error (an oversized message among them) closes that
  // page; unheard, PeerJS's server would end the process with it.
  peerServer.on('error', () => {});
  peerServer.on('disconnect', (client) => {
    const id = client.getId();
    places.delete(id);
    // PeerJS lets a silent page's place go and asks its socket to close,
    // which a silent client never answers: its connection goes too.
    const socket = socketOf.get(id);
    if (socket && socket.readyState !== socket.CLOSED) {
      refuse('silent');
      socket.terminate();
    }
  });

  // A place the page names, once there: it may be asked for while it is
  // being opened.
  const placeWhenThere = (id, waitMs) => {
    if (places.has(id) || waitMs <= 0)
      return Promise.resolve(places.get(id) ?? null);
    return new Promise((resolve) => {
      let waiters = placeWaiters.get(id);
      if (!waiters)
        placeWaiters.set(id, waiters = new Set());
      const done = () => {
        clearTimeout(timer);
        waiters.delete(done);
        if (!waiters.size)
          placeWaiters.delete(id);
        resolve(places.get(id) ?? null);
      };
      const timer = setTimeout(done, waitMs);
      waiters.add(done);
    });
  };

  // The lobby's own questions: answered to this site's pages and allowed
  // ones, which may be elsewhere (CORS).
  const lobbyRoute = (req, res, next) => {
    res.set('Cache-Control', 'no-store');
    if (!originAllowed(req, false)) {
      refuse('origin');
      return res.status(403).json({});
    }
    if (req.headers.origin) {
      res.set('Access-Control-Allow-Origin', req.headers.origin);
      res.set('Vary', 'Origin');
    }
    next();
  };
  // Whether the maker of a match is in the lobby: a page opening a link
  // says at once that the match is over, or never was.
  app.get(`${LOBBY_PATH}/match/:id`, lobbyRoute, (req, res) => {
    if (!ID_PATTERN.test(req.params.id))
      return res.status(400).json({open: false});
    res.json({open: places.has(req.params.id)});
  });
  // The ICE servers the lobby adds to the page's own: a relay's credentials,
  // new for each asking and naming the page, for a page holding a place (its
  // id and token), or none.
  app.get(`${LOBBY_PATH}/ice`, lobbyRoute, async (req, res) => {
    if (!relay)
      return res.json({iceServers: []});
    const id = String(req.query.id ?? '');
    const token = String(req.query.token ?? '');
    const place = ID_PATTERN.test(id) && TOKEN_PATTERN.test(token)
      ? await placeWhenThere(id, limit.iceWaitMs) : null;
    if (res.destroyed)
      return;
    if (!place || place.client.getToken() !== token) {
      refuse('iceUnknown');
      return res.status(403).json({iceServers: []});
    }
    if (!place.iceAllowed()) {
      refuse('iceRate');
      return res.status(429).json({iceServers: []});
    }
    const credentials = makeTurnCredentials(relay.secret, Date.now(), relay.ttl, id);
    res.json({iceServers: [{urls: relay.urls, ...credentials}], ttl: relay.ttl});
  });
  app.use(LOBBY_PATH, peerServer);
  app.use(serveSite(site));

  // Once a minute: what was refused or dropped since the last time, if
  // anything was.
  let reported = JSON.stringify(counts);
  const tell = () => {
    const then = JSON.parse(reported);
    reported = JSON.stringify(counts);
    const said = [];
    for (const [reason, n] of Object.entries(counts.refused))
      if (n > then.refused[reason])
        said.push(`${n - then.refused[reason]} ${REFUSALS[reason]}`);
    for (const [reason, n] of Object.entries(counts.dropped))
      if (n > then.dropped[reason])
        said.push(`${n - then.dropped[reason]} messages dropped (${reason})`);
    if (counts.closed > then.closed)
      said.push(`${counts.closed - then.closed} pages closed for sending too much`);
    if (said.length)
      log(`lobby: refused in the last ${Math.round(limit.logMs / 1000)} s: ${said.join('; ')}`);
  };
  const ticker = setInterval(() => {
    const now = Date.now();
    queued.prune(now);
    queuedFrom.prune(now);
  }, QUEUE_LIFE_MS);
  const teller = setInterval(tell, limit.logMs);
  ticker.unref();
  teller.unref();

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, listen, resolve);
  });
  const address = server.address();
  const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  return {
    port: address.port,
    url: `http://${host}:${address.port}/`,
    limits: {...limit},
    stats: () => ({clients: places.size, ...counts, dropped: {...counts.dropped},
                   refused: {...counts.refused}}),
    close: () => new Promise((resolve) => {
      clearInterval(ticker);
      clearInterval(teller);
      for (const waiters of placeWaiters.values())
        for (const done of [...waiters])
          done();
      for (const socket of sockets?.clients ?? [])
        socket.terminate();
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

function positive(values, name) {
  if (values[name] === undefined)
    return undefined;
  const n = Number(values[name]);
  if (!Number.isInteger(n) || n < 1)
    throw new Error(`--${name} ${values[name]} is not a positive whole number`);
  return n;
}

async function main() {
  const {values} = parseArgs({options: {
    site: {type: 'string'},
    port: {type: 'string', default: '8000'},
    listen: {type: 'string', default: '127.0.0.1'},
    'allow-origin': {type: 'string', multiple: true},
    'trust-proxy': {type: 'string'},
    'places-per-address': {type: 'string'},
    'connections-per-address': {type: 'string'},
    'max-connections': {type: 'string'},
    'turn-secret-file': {type: 'string'},
    'turn-url': {type: 'string', multiple: true},
  }});
  if (!values.site || !fs.existsSync(path.join(values.site, 'index.html')))
    throw new Error('--site must name a folder with index.html');
  const port = Number(values.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535)
    throw new Error(`--port ${values.port} is not a port`);
  const limits = {};
  for (const [option, name] of [['places-per-address', 'placesPerAddress'],
                                ['connections-per-address', 'connectionsPerAddress'],
                                ['max-connections', 'connections']]) {
    const n = positive(values, option);
    if (n !== undefined)
      limits[name] = n;
  }
  let turn = null;
  if (values['turn-url']?.length || values['turn-secret-file']) {
    const secret = values['turn-secret-file']
      ? fs.readFileSync(values['turn-secret-file'], 'utf8').trim()
      : (process.env.ZORVANTS_TURN_SECRET || '').trim();
    turn = {secret, urls: values['turn-url'] ?? []};
  }
  const lobby = await startLobby({site: values.site, port, listen: values.listen, turn, limits,
                                  allowOrigins: values['allow-origin'] ?? [],
                                  trustProxy: values['trust-proxy'] ?? null});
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
