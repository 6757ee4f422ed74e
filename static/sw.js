// The offline shell. The page itself is fetched from the server first, so a new version shows at
// the next load, and kept; when the server does not answer, the kept copy opens the page, which
// then says that the server is not running. A page the server answered fetches its own files
// straight from the network: passing each through this worker cost more than the rest of the
// page's start. The kept copies of those files are brought up to date a little after such a load
// instead. The entries API is never kept: its answers go to the network untouched.
import { SERVER_NOT_RUNNING, SHELL_CACHE, SHELL_FILES } from './js/shell.js';

self.addEventListener('install', event => {
  event.waitUntil((async () => {
    const cache = await caches.open(SHELL_CACHE);
    await cache.addAll(SHELL_FILES);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', event => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== SHELL_CACHE) await caches.delete(name);
  })());
});

// Pages whose own load the server answered, by client id; the newest few are enough, as their
// files are asked for right after the page itself.
const served = [];
const SERVED_KEPT = 16;
// How long after the last load the kept files are brought up to date, so that a burst of loads
// leads to one refresh, out of the way of the loads themselves.
const REFRESH_DELAY_MS = 2000;

self.addEventListener('fetch', event => {
  const { request } = event;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.pathname.startsWith('/api/')) return;
  if (request.mode === 'navigate') event.respondWith(openPage(event));
  // Not answered here: the browser fetches it as if there were no worker.
  else if (served.includes(event.clientId)) return;
  else event.respondWith(networkFirst(request, url.pathname));
});

// A page is always asked of the server first (never taken from the browser's cache, so that a
// page counted as served came from a running server); its answer is kept as the page for every
// address.
async function openPage(event) {
  let response;
  try {
    response = await fetch(new Request(event.request, { cache: 'no-cache' }));
  } catch {
    return (await caches.match('/', { cacheName: SHELL_CACHE })) ?? notRunningPage();
  }
  if (response.ok) {
    keep('/', response);
    served.push(event.resultingClientId);
    served.splice(0, served.length - SERVED_KEPT);
    refreshSoon(event);
  }
  return response;
}

// One of the shell's files for a page this worker opened from its copy: the server's answer when
// there is one, else the kept copy.
async function networkFirst(request, key) {
  try {
    const response = await fetch(request);
    if (response.ok && SHELL_FILES.includes(key)) keep(key, response);
    return response;
  } catch (err) {
    const kept = await caches.match(key, { cacheName: SHELL_CACHE });
    if (kept) return kept;
    throw err;
  }
}

function keep(key, response) {
  const copy = response.clone();
  caches.open(SHELL_CACHE).then(cache => cache.put(key, copy)).catch(() => {});
}

let pending = null; // the refresh waiting to start: { timer, done, resolve }

function refreshSoon(event) {
  if (!pending) {
    let resolve;
    const done = new Promise(r => { resolve = r; });
    pending = { timer: 0, done, resolve };
  }
  const waiting = pending;
  clearTimeout(waiting.timer);
  waiting.timer = setTimeout(() => {
    pending = null;
    refreshShell().catch(() => {}).finally(waiting.resolve);
  }, REFRESH_DELAY_MS);
  event.waitUntil(waiting.done);
}

// Fetches each of the shell's files again (a question to the server when the browser holds it
// already) and keeps those that changed.
async function refreshShell() {
  const cache = await caches.open(SHELL_CACHE);
  const same = (a, b) => ['last-modified', 'content-length', 'etag'].every(h => a.headers.get(h) === b.headers.get(h));
  await Promise.all(SHELL_FILES.filter(file => file !== '/').map(async file => {
    const response = await fetch(file, { cache: 'no-cache' });
    const kept = await cache.match(file);
    if (response.ok && !(kept && same(kept, response))) await cache.put(file, response);
  }));
}

// Shown only when the page itself was never kept.
function notRunningPage() {
  const text = SERVER_NOT_RUNNING.replace(/[&<>]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]);
  return new Response(`<!doctype html><html lang="en"><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Quorvet</title><main style="font:16px system-ui,sans-serif;max-width:40em;margin:15vh auto;padding:0 16px">
<h1>Quorvet</h1><p role="alert">${text}</p></main></html>`, { status: 503, headers: { 'content-type': 'text/html; charset=utf-8' } });
}
