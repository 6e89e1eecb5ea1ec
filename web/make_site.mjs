// make_site.mjs - the page's own files of the web site, and the game in one
// file. scripts/web.sh calls it once the program, its page (index.html, as
// cmake/web.cmake wrote it) and the datafiles are in the site folder:
//
//   node make_site.mjs --site DIR --native DIR --one-file FILE
//
// --native is the Linux build of the art, with the game's zorvants-keys and
// zorvants_icon and the list of datafiles (assets.list). It puts into the
// site's index.html the key table zorvants-keys prints from the game's own
// key sets, and writes beside it page.js, the web app manifest and its icons
// (cut from the title by zorvants_icon), and service-worker.js (the list of
// the site's files to keep offline, and a version that changes with any of
// their bytes). Then the one-file game: the page with page.js inside it,
// and the program and the datafiles gzipped into it as base64, which the
// browser unpacks with its own DecompressionStream. It plays from a file on
// disk; a copy goes into the site, where the page sends those who opened
// index.html from a disk.
import {execFileSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
const {values: options} = parseArgs({options: {
  site: {type: 'string'},
  native: {type: 'string'},
  'one-file': {type: 'string'},
}});
for (const name of ['site', 'native', 'one-file'])
  if (!options[name])
    throw new Error(`make_site.mjs: --${name} is needed`);

const site = options.site;
const oneFile = options['one-file'];
const oneFileName = path.basename(oneFile);
// What the one-file game carries: the program and its datafiles.
const PACKED = ['zorvants.js', 'zorvants.wasm',
                ...fs.readFileSync(path.join(options.native, 'assets.list'), 'utf8').split(/\s+/)
                  .filter(Boolean)];
// Where index.html takes the key table.
const KEY_TABLE = '<!-- the key table -->';
// Files of the site the page never asks for: not kept offline.
const NOT_KEPT = new Set(['service-worker.js', oneFileName]);
// The icon sizes manifest.webmanifest names.
const ICON_SIZES = [192, 512];
// The one-file game may be no larger.
const ONE_FILE_LIMIT = 1024 * 1024;

const read = (name) => fs.readFileSync(path.join(here, name), 'utf8');

// Replaces each `@NAME@` of `text` with `values[NAME]`; every one must be
// known, and used.
function fill(text, values) {
  const used = new Set();
  const result = text.replace(/@([A-Z_]+)@/g, (all, name) => {
    if (!(name in values))
      throw new Error(`make_site.mjs: nothing to put in ${all}`);
    used.add(name);
    return values[name];
  });
  for (const name of Object.keys(values))
    if (!used.has(name))
      throw new Error(`make_site.mjs: no @${name}@ in the template`);
  return result;
}

function inline(html, tag, replacement) {
  if (!html.includes(tag))
    throw new Error(`make_site.mjs: the page has no ${tag}`);
  return html.replace(tag, () => replacement);
}

const keys = execFileSync(path.join(options.native, 'zorvants-keys'), ['html'], {encoding: 'utf8'});
const page = inline(fs.readFileSync(path.join(site, 'index.html'), 'utf8'), KEY_TABLE, keys.trimEnd());
if (!page.includes(`data-one-file="${oneFileName}"`))
  throw new Error(`make_site.mjs: the page does not name ${oneFileName} as the game in one file`);
fs.writeFileSync(path.join(site, 'index.html'), page);
fs.copyFileSync(path.join(here, 'page.js'), path.join(site, 'page.js'));
fs.copyFileSync(path.join(here, 'hands.js'), path.join(site, 'hands.js'));
fs.copyFileSync(path.join(here, 'manifest.webmanifest'), path.join(site, 'manifest.webmanifest'));
// The icons the manifest names, at the sizes it gives.
const icons = fs.mkdtempSync(path.join(path.dirname(oneFile), 'icons-'));
try {
  execFileSync(path.join(options.native, 'artgen', 'zorvants_icon'),
               [path.join(options.native, 'data.dat'), icons, 'zorvants', ...ICON_SIZES.map(String)],
               {stdio: ['ignore', 'ignore', 'inherit']});
  for (const size of ICON_SIZES)
    fs.copyFileSync(path.join(icons, `${size}x${size}`, 'zorvants.png'), path.join(site, `icon-${size}.png`));
} finally {
  fs.rmSync(icons, {recursive: true, force: true});
}

// --- The one-file game ---------------------------------------------------------

// The files one after another, each a name line, a size line and its bytes.
function bundle(names) {
  const parts = [];
  for (const name of names) {
    const bytes = fs.readFileSync(path.join(site, name));
    parts.push(Buffer.from(`${name}\n${bytes.length}\n`), bytes);
  }
  return Buffer.concat(parts);
}

// The page's own scripts, each to go inside the one-file game.
const scripts = Object.fromEntries(['page.js', 'hands.js'].map((name) => {
  const text = fs.readFileSync(path.join(here, name), 'utf8');
  if (/<\/script/i.test(text))
    throw new Error(`make_site.mjs: ${name} cannot go inside the page as it is (it holds "</script")`);
  return [name, text];
}));
// gzip's own header has a time in it: none, so the same files give the same
// bytes.
const packed = zlib.gzipSync(bundle(PACKED), {level: 9});
packed.writeUInt32LE(0, 4);
let single = page;
// Online play needs the lobby at the page's own origin, which a file on disk
// has not: the one-file game plays locally.
const ONLINE = /<!-- online -->\n[^]*?<!-- \/online -->\n/g;
if ((single.match(ONLINE) || []).length !== 2)
  throw new Error('make_site.mjs: the page does not mark its online panel and scripts');
single = single.replace(ONLINE, '');
// No manifest and no icon to fetch from a disk; no service worker there.
single = inline(single, '<link rel="manifest" href="manifest.webmanifest">\n', '');
single = inline(single, '<link rel="icon" href="icon-192.png">', '<link rel="icon" href="data:,">');
single = inline(single, '<script src="page.js"></script>',
                '<script id="zorvants-pack" type="application/octet-stream">\n' +
                packed.toString('base64').replace(/.{1,100}/g, '$&\n') + '</script>\n' +
                `<script>\n${scripts['page.js']}</script>`);
single = inline(single, '<script src="hands.js"></script>', `<script>\n${scripts['hands.js']}</script>`);
// Replays play from the one-file game too (links and files; watching live
// needs the lobby).
const replayScript = fs.readFileSync(path.join(here, 'online', 'page', 'replay.js'), 'utf8');
if (/<\/script/i.test(replayScript))
  throw new Error('make_site.mjs: replay.js cannot go inside the page as it is (it holds "</script")');
single = inline(single, '<script src="replay.js"></script>', `<script>\n${replayScript}</script>`);
if (single.length > ONE_FILE_LIMIT)
  throw new Error(`make_site.mjs: the one-file game is ${single.length} bytes, over ${ONE_FILE_LIMIT}`);
fs.writeFileSync(oneFile, single);
fs.writeFileSync(path.join(site, oneFileName), single);

// --- Offline: the service worker -------------------------------------------------

const kept = fs.readdirSync(site).filter((name) => !NOT_KEPT.has(name)).sort();
const hash = crypto.createHash('sha256');
for (const name of kept)
  hash.update(`${name}\n`).update(fs.readFileSync(path.join(site, name)));
fs.writeFileSync(path.join(site, 'service-worker.js'), fill(read('service-worker.js'), {
  VERSION: hash.digest('hex').slice(0, 16),
  FILES: JSON.stringify(['./', ...kept]),
}));

console.log(`make_site.mjs: wrote ${oneFile} (${single.length} bytes; the program and ` +
            `datafiles ${packed.length} bytes gzipped)`);
