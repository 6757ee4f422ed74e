// The offline shell: the page opens from the service worker's copy when the server is down and
// says so; the entries API is never kept; a new version of the page's files is picked up and kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFile, readdir, utimes } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BASE, entry, openPage, startServer } from './harness.mjs';

const ready = page => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.ready;
  return registration.active.scriptURL;
});

test('with the server stopped, a reload opens the kept page and says the server is not running', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Kept' })] });
  const page = await openPage(t);
  const sw = await page.request.get(`${BASE}/sw.js`);
  assert.match(sw.headers()['content-type'], /^text\/javascript\b|^application\/javascript\b/);
  assert.equal(await ready(page), `${BASE}/sw.js`);
  // The shell holds the page's files, and nothing of the API.
  const kept = await page.evaluate(async () => (await (await caches.open((await caches.keys())[0])).keys())
    .map(r => new URL(r.url).pathname));
  assert.equal(kept.some(p => p.startsWith('/api/')), false);
  assert.equal(kept.includes('/js/app.js') && kept.includes('/'), true);

  await server.stop();
  await page.reload();
  const error = page.locator('.load-error');
  await error.waitFor();
  assert.match(await error.textContent(), /^The Quorvet server is not running\. Start it with “make run”/);
  assert.match(await page.locator('#connection-warning').textContent(), /not running/);

  await server.restart();
  await page.locator('.card', { hasText: 'Kept' }).waitFor({ timeout: 20000 });
  assert.deepEqual(page.problems, []);
});

test('a changed file of the page shows at the next load, and every module of the page is kept', async t => {
  const server = await startServer(t);
  // A file last changed a day ago, as after an install: a browser left to guess would reuse its
  // copy of such a file for hours without asking.
  const css = path.join(server.dir, 'static', 'app.css');
  const dayAgo = new Date(Date.now() - 86400000);
  await utimes(css, dayAgo, dayAgo);
  const page = await openPage(t);
  await ready(page);
  await page.reload(); // now under the worker
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), true);
  await appendFile(css, '\nbody { --changed-for-test: 1; }\n');
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--changed-for-test').trim()), '1');
  // The page fetched its files without the worker; the kept copy follows a little later.
  const keptChange = () => page.evaluate(async () => (await (await caches.match('/app.css'))?.text() ?? '').includes('--changed-for-test'));
  for (const until = Date.now() + 15000; !(await keptChange());) {
    assert.ok(Date.now() < until, 'the kept copy of a changed file is brought up to date');
    await page.waitForTimeout(250);
  }

  // A module left out of the list would leave the page unable to open with no server.
  const modules = (await readdir(fileURLToPath(new URL('../../static/js', import.meta.url)))).filter(f => f.endsWith('.js'));
  const listed = await page.evaluate(async () => (await import('/js/shell.js')).SHELL_FILES);
  assert.deepEqual(modules.map(m => `/js/${m}`).filter(m => !listed.includes(m)), []);
});
