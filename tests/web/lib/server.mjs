// server.mjs - a static server on 127.0.0.1 for the site under test: a free
// port of its own, the MIME types a browser needs (.wasm as
// application/wasm, or streaming compilation is refused), nothing cached,
// and files that can be hidden to play a site that lacks them.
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
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.dat': 'application/octet-stream',
};

// Serves `roots` ({prefix: folder}) and resolves to {url(prefix), hide(name),
// show(name), requests, close()}. A hidden name answers 404 wherever it is.
export async function startServer(roots) {
  const hidden = new Set();
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({path: url.pathname, at: Date.now()});
    const parts = url.pathname.split('/').filter(Boolean).map(decodeURIComponent);
    const root = roots[parts[0]];
    const rest = parts.slice(1);
    const file = root && rest.every((p) => p !== '..' && !p.includes(path.sep))
      ? path.join(root, ...(rest.length ? rest : ['index.html'])) : null;
    const name = file && path.basename(file);
    if (!file || hidden.has(name) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, {'Content-Type': 'text/plain', 'Cache-Control': 'no-store'});
      res.end('not found\n');
      return;
    }
    const body = fs.readFileSync(file);
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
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
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
