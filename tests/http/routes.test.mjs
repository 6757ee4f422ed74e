// The route table: every row, the router's own 404 and 405 answers, HEAD, and the headers every
// response carries.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { assertCommonHeaders, RawClient, rawRequest, startServer } from './harness.mjs';

let server;
let staticDir;
before(async () => {
  // Files that a static lookup could find for the trailing-slash paths: the router must still
  // answer 404 for them.
  staticDir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-static-'));
  await mkdir(path.join(staticDir, 'api', 'entries', 'abc'), { recursive: true });
  await writeFile(path.join(staticDir, 'api', 'entries', 'index.html'), 'static index');
  await writeFile(path.join(staticDir, 'api', 'entries', 'abc', 'index.html'), 'static abc');
  server = await startServer({ staticDir, dataJson: [] });
});
after(async () => {
  await server?.stop();
  await rm(staticDir, { recursive: true, force: true });
});

// Sends every request of `rows` on one keep-alive connection and checks each answer.
async function checkRows(rows) {
  const client = await RawClient.connect();
  try {
    for (const row of rows) {
      const what = `${row.method} ${row.target}`;
      const headers = { host: 'localhost' };
      if (row.body !== undefined) {
        headers['content-type'] = 'application/json';
        headers['content-length'] = Buffer.byteLength(row.body);
      }
      await client.write(rawRequest(row.method, row.target, { headers, body: row.body }));
      const res = await client.readResponse({ method: row.method });
      assert.equal(res.status, row.status, what);
      assertCommonHeaders(res, what);
      assert.equal(res.header('allow'), row.allow, `${what}: allow`);
      if (row.length !== undefined) assert.equal(res.header('content-length'), row.length, `${what}: length`);
      if (row.text !== undefined) assert.equal(res.text, row.text, what);
      assert.equal(res.header('connection'), undefined, `${what}: kept open`);
    }
  } finally {
    client.destroy();
  }
}

test('API rows: handlers by method, 405 with the allow value of the path', async () => {
  const json = '{"template_type":"note","title":"x","details":null}';
  const id = '67e55044-10b1-426f-9247-bb680e5fe0c8';
  const badId = 'Invalid URL: UUID parsing failed: invalid length: expected length 32 for simple format, found 3';
  await checkRows([
    { method: 'GET', target: '/api/entries', status: 200, length: '2', text: '[]' },
    { method: 'GET', target: '/api/entries?limit=1', status: 200, text: '[]' },
    { method: 'POST', target: '/api/entries', body: json, status: 200 },
    { method: 'PATCH', target: '/api/entries', status: 405, allow: 'GET,HEAD,POST', length: '0', text: '' },
    { method: 'OPTIONS', target: '/api/entries', status: 405, allow: 'GET,HEAD,POST', length: '0' },
    { method: 'DELETE', target: '/api/entries', status: 405, allow: 'GET,HEAD,POST', length: '0' },
    { method: 'PUT', target: `/api/entries/${id}`, body: json, status: 404, length: '0', text: '' },
    { method: 'PUT', target: '/api/entries/abc', body: json, status: 400, text: badId },
    { method: 'DELETE', target: `/api/entries/${id}`, status: 204 },
    { method: 'DELETE', target: '/api/entries/abc', status: 400, text: badId },
    { method: 'GET', target: '/api/entries/abc', status: 405, allow: 'PUT,DELETE', length: '0', text: '' },
    { method: 'HEAD', target: '/api/entries/abc', status: 405, allow: 'PUT,DELETE', length: '0' },
    { method: 'OPTIONS', target: '/api/entries/abc', status: 405, allow: 'PUT,DELETE', length: '0' },
    { method: 'POST', target: '/api/entries/abc', status: 405, allow: 'PUT,DELETE', length: '0' },
  ]);
});

test('HEAD on /api/entries has the GET headers, its content-length included, and no body', async () => {
  const client = await RawClient.connect();
  try {
    await client.write(rawRequest('GET', '/api/entries', { headers: { host: 'localhost' } }));
    const get = await client.readResponse();
    await client.write(rawRequest('HEAD', '/api/entries', { headers: { host: 'localhost' } }));
    const head = await client.readResponse({ method: 'HEAD' });
    const strip = (r) => r.headers.filter(([n]) => n !== 'date');
    assert.equal(head.status, 200);
    assert.deepEqual(strip(head), strip(get));
    assert.equal(head.header('content-length'), String(get.body.length));
    // No body bytes follow: the next answer starts right after the head.
    await client.write(rawRequest('PATCH', '/api/entries', { headers: { host: 'localhost' } }));
    assert.equal((await client.readResponse()).status, 405);
  } finally {
    client.destroy();
  }
});

test('an API path with one trailing slash is not found, even with a matching static file', async () => {
  await checkRows([
    { method: 'GET', target: '/api/entries/', status: 404, length: '0', text: '' },
    { method: 'POST', target: '/api/entries/', status: 404, length: '0' },
    { method: 'PUT', target: '/api/entries/abc/', status: 404, length: '0', text: '' },
    { method: 'GET', target: '/api/entries/abc/?x=1', status: 404, length: '0' },
  ]);
});

test('targets not in origin form are not found', async () => {
  await checkRows([
    { method: 'OPTIONS', target: '*', status: 404, length: '0' },
    { method: 'GET', target: 'http://127.0.0.1:3030/api/entries', status: 404, length: '0' },
  ]);
});

test('every other path reaches the static-file service', async () => {
  // Each answer below can only come from the static files: a 404 of theirs, the redirect of a
  // directory named without its "/", or a file of the static directory.
  await checkRows([
    { method: 'GET', target: '/', status: 404, length: '0' },
    { method: 'GET', target: '/index.html?x=1', status: 404, length: '0' },
    { method: 'GET', target: '/api', status: 307, length: '0' },
    { method: 'GET', target: '/api/entriesX', status: 404, length: '0' },
    { method: 'GET', target: '/api/entries/abc/def', status: 404, length: '0' },
    { method: 'GET', target: '/api/entries//', status: 200, text: 'static index' },
    { method: 'GET', target: '/api/entries/abc/index.html', status: 200, text: 'static abc' },
  ]);
});
