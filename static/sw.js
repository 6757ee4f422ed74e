// The offline shell. The page's own files are fetched from the server first, so a new version
// shows at the next load, and kept; when the server does not answer, the kept copy opens the
// page, which then says that the server is not running. The entries API is never kept: its
// answers go to the network untouched.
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

self.addEventListener('fetch', event => {
  const { request } = event;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.pathname.startsWith('/api/')) return;
  event.respondWith(networkFirst(request, url));
});

async function networkFirst(request, url) {
  const navigation = request.mode === 'navigate';
  const key = navigation ? '/' : url.pathname; // every address of the page opens the same page
  try {
    const response = await fetch(request);
    if (response.ok && (navigation || SHELL_FILES.includes(key))) {
      const copy = response.clone();
      caches.open(SHELL_CACHE).then(cache => cache.put(key, copy)).catch(() => {});
    }
    return response;
  } catch (err) {
    const kept = await caches.match(key, { cacheName: SHELL_CACHE });
    if (kept) return kept;
    if (navigation) return notRunningPage();
    throw err;
  }
}

// Shown only when the page itself was never kept.
function notRunningPage() {
  const text = SERVER_NOT_RUNNING.replace(/[&<>]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]);
  return new Response(`<!doctype html><html lang="en"><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Quorvet</title><main style="font:16px system-ui,sans-serif;max-width:40em;margin:15vh auto;padding:0 16px">
<h1>Quorvet</h1><p role="alert">${text}</p></main></html>`, { status: 503, headers: { 'content-type': 'text/html; charset=utf-8' } });
}
