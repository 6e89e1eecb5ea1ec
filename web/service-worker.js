// service-worker.js - keeps the site's files so that the game plays with the
// network off after one visit, and lets the browser install the page as an
// app. scripts/web.sh writes the list of files and a version that changes
// with any of their bytes: a new site is a new worker, which keeps the new
// files beside the old ones and takes over when the page asks it to (the
// page offers a new version) or once no page of the old one is open.
'use strict';

const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = `zorvants-${VERSION}`;

self.addEventListener('install', (event) => {
  // Each file fresh from the site, not from the browser's own cache.
  event.waitUntil(caches.open(CACHE).then((cache) =>
    cache.addAll(FILES.map((file) => new Request(file, {cache: 'reload'})))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith('zorvants-') && name !== CACHE)
    .map((name) => caches.delete(name)))));
});

self.addEventListener('message', (event) => {
  if (event.data === 'take-new-version')
    self.skipWaiting();
});

// The kept copy first; what is not kept comes from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET')
    return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, {ignoreSearch: true}))
    .then((kept) => kept || fetch(request)));
});
