// server.mjs - a static server on 127.0.0.1 for the site under test: a free
// port of its own, the MIME types a browser needs (.wasm as
// application/wasm, or streaming compilation is refused), nothing cached,
// and the faults a real host shows, asked for by the checks: a file hidden
// (404), a file cut short in the middle of its download, a security policy
// that forbids WebAssembly, every connection refused (the network gone).
// A request it cannot make sense of is answered (400 or 404); nothing a
// request holds stops the server.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.dat': 'application/octet-stream',
};

// Scripts from the site itself only, and no 'wasm-unsafe-eval': what a host
// that forbids WebAssembly sends.
const NO_WEBASSEMBLY = "script-src 'self'";

// The file a request's path names under `roots` ({prefix: folder}), or an
// HTTP status: 400 for a path that does not decode, 404 for one that leads
// outside its folder or names no prefix.
export function resolvePath(roots, pathname) {
  let parts;
  try {
    parts = pathname.split('/').filter(Boolean).map(decodeURIComponent);
  } catch {
    return 400;
  }
  if (parts.length === 0 || !Object.hasOwn(roots, parts[0]))
    return 404;
  const rest = parts.slice(1);
  if (rest.some((p) => p === '..' || p === '.' || p.includes('/') || p.includes('\\') ||
                       p.includes('\0')))
    return 404;
  const root = path.resolve(roots[parts[0]]);
  const file = path.resolve(root, ...(rest.length ? rest : ['index.html']));
  if (file !== root && !file.startsWith(root + path.sep))
    return 404;
  return file;
}

// Serves `roots` and resolves to {url(prefix, file), hide(name), show(name),
// cut(name), uncut(name), forbidWebAssembly(on), offline(on), reset(), requests,
// close()}. A
// hidden name answers 404 wherever it lies; a cut one sends half its bytes
// under the whole length and drops the connection.
export async function startServer(roots) {
  const hidden = new Set();
  const cut = new Set();
  let noWebAssembly = false;
  let offline = false;
  const requests = [];

  const answer = (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({path: url.pathname, at: Date.now()});
    if (offline) {
      req.socket.destroy();
      return;
    }
    const file = resolvePath(roots, url.pathname);
    const name = typeof file === 'string' ? path.basename(file) : '';
    let status = typeof file === 'number' ? file : 200;
    if (status === 200 && (hidden.has(name) || !fs.existsSync(file) || !fs.statSync(file).isFile()))
      status = 404;
    if (status !== 200) {
      res.writeHead(status, {'Content-Type': 'text/plain', 'Cache-Control': 'no-store'});
      res.end(status === 400 ? 'bad request\n' : 'not found\n');
      return;
    }
    const body = fs.readFileSync(file);
    const headers = {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    };
    if (noWebAssembly)
      headers['Content-Security-Policy'] = NO_WEBASSEMBLY;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') {
      res.end();
    } else if (cut.has(name)) {
      // Half the bytes, then the connection breaks under the reader.
      res.write(body.subarray(0, body.length >> 1), () => setTimeout(() => req.socket.destroy(), 50));
    } else {
      res.end(body);
    }
  };

  const server = http.createServer((req, res) => {
    try {
      answer(req, res);
    } catch (error) {
      // A fault of this server's own: said, and the server goes on.
      console.error(`server: ${req.url}: ${error}`);
      if (!res.headersSent)
        res.writeHead(500, {'Content-Type': 'text/plain'});
      res.end();
    }
  });
  // A client that sends what is not HTTP gets its answer from node; it does
  // not end the server.
  server.on('clientError', (error, socket) => {
    if (socket.writable)
      socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else
      socket.destroy();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const port = server.address().port;
  return {
    port,
    requests,
    url: (prefix, file = '') => `http://127.0.0.1:${port}/${prefix}/${file}`,
    hide: (name) => hidden.add(name),
    show: (name) => hidden.delete(name),
    cut: (name) => cut.add(name),
    uncut: (name) => cut.delete(name),
    forbidWebAssembly: (on) => { noWebAssembly = on; },
    offline: (on) => { offline = on; },
    // Every fault taken away again.
    reset: () => {
      hidden.clear();
      cut.clear();
      noWebAssembly = false;
      offline = false;
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
