// The static files: path mapping and the escapes it refuses, directories, methods, failures and
// their log event, content types, conditional requests, byte ranges, HEAD, and bodies larger than
// one read piece.
import assert from 'node:assert/strict';
import { mkdir, stat, symlink, truncate, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { assertCommonHeaders, RawClient, rawRequest, request, startServer } from './harness.mjs';

// Larger than one 64 KiB read piece, and not a multiple of it.
const LARGE_SIZE = 3 * 65_536 + 1_000;
const large = Buffer.alloc(LARGE_SIZE);
for (let i = 0; i < LARGE_SIZE; i++) large[i] = (i * 7 + (i >> 8)) & 0xff;

const TYPE_ROWS = [
  ['html', 'text/html'], ['htm', 'text/html'], ['css', 'text/css'], ['js', 'text/javascript'],
  ['mjs', 'application/javascript'], ['json', 'application/json'],
  ['webmanifest', 'application/manifest+json'], ['png', 'image/png'], ['jpg', 'image/jpeg'],
  ['jpeg', 'image/jpeg'], ['gif', 'image/gif'], ['svg', 'image/svg+xml'], ['ico', 'image/x-icon'],
  ['webp', 'image/webp'], ['txt', 'text/plain'], ['map', 'text/plain'], ['md', 'text/markdown'],
  ['csv', 'text/csv'], ['xml', 'text/xml'], ['wasm', 'application/wasm'],
  ['woff', 'application/font-woff'], ['woff2', 'font/woff2'], ['ttf', 'font/ttf'],
  ['pdf', 'application/pdf'], ['mp4', 'video/mp4'], ['JS', 'text/javascript'],
  ['unknownext', 'application/octet-stream'],
];

let server;
before(async () => {
  server = await startServer({ dataJson: [] });
  // The server opens files anew for each request, so the directory can be filled after start.
  const root = path.join(server.dir, 'static');
  // Dated in a second long over: a file changed within the second running is sent without its
  // date (see the test of a file changed in the second it is served).
  const old = new Date('2026-06-01T12:00:00Z');
  const put = async (name, content) => {
    await writeFile(path.join(root, name), content);
    await utimes(path.join(root, name), old, old);
  };
  await mkdir(path.join(root, 'docs'), { recursive: true });
  await mkdir(path.join(root, 'a'));
  await mkdir(path.join(root, 'empty-dir'));
  await put('index.html', '<!doctype html><title>q</title>');
  await put('app.js', 'console.log(1);\n');
  await put('docs/index.html', 'docs index');
  await put('a/b.txt', 'a slash b');
  await put('ten.bin', '0123456789');
  await put('empty.txt', '');
  await put('README', 'no extension');
  await put('large.bin', large);
  for (const [ext] of TYPE_ROWS) await put(`type.${ext}`, ext);
  await symlink('loop', path.join(root, 'loop'));
});
after(async () => { await server?.stop(); });

// Sends each request on one keep-alive connection; returns the responses in order.
async function exchange(requests) {
  const client = await RawClient.connect();
  try {
    const responses = [];
    for (const { method = 'GET', target, headers = {} } of requests) {
      await client.write(rawRequest(method, target, { headers: { host: 'localhost', ...headers } }));
      const res = await client.readResponse({ method });
      assertCommonHeaders(res, `${method} ${target}`);
      responses.push(res);
    }
    return responses;
  } finally {
    client.destroy();
  }
}

async function get(target, headers = {}, method = 'GET') {
  const [res] = await exchange([{ method, target, headers }]);
  return res;
}

// The headers other than date, which may differ between two answers.
const stableHeaders = (res) => res.headers.filter(([name]) => name !== 'date');

test('a file: type, ranges accepted, last-modified, frame refusal, ask-again, length, in this order', async () => {
  const res = await get('/');
  assert.equal(res.status, 200);
  assert.equal(res.text, '<!doctype html><title>q</title>');
  assert.deepEqual(stableHeaders(res).map(([n]) => n),
    ['content-type', 'accept-ranges', 'last-modified', 'content-security-policy',
      'x-frame-options', 'cache-control', 'content-length']);
  assert.equal(res.header('cache-control'), 'no-cache');
  assert.equal(res.header('content-type'), 'text/html');
  assert.equal(res.header('accept-ranges'), 'bytes');
  assert.equal(res.header('content-length'), String(res.body.length));
  assert.equal(res.header('content-encoding'), undefined);
});

test('every answer with a file refuses to be framed by another site', async () => {
  const rows = [
    { target: '/' },
    { target: '/docs/' },
    { method: 'HEAD', target: '/app.js' },
    { target: '/ten.bin', headers: { range: 'bytes=2-4' } },
    { target: '/large.bin' },
  ];
  const responses = await exchange(rows);
  rows.forEach(({ method = 'GET', target }, i) => {
    const res = responses[i];
    assert.ok([200, 206].includes(res.status), `${method} ${target}`);
    assert.equal(res.header('content-security-policy'), "frame-ancestors 'none'", `${method} ${target}`);
    assert.equal(res.header('x-frame-options'), 'DENY', `${method} ${target}`);
  });
});

test('paths map onto the static directory', async () => {
  const rows = [
    ['/app.js', 'console.log(1);\n'],
    ['/app.js?v=2', 'console.log(1);\n'],
    ['//app.js', 'console.log(1);\n'],
    ['/./app.js', 'console.log(1);\n'],
    ['/index.html/', '<!doctype html><title>q</title>'],
    ['/a%2Fb.txt', 'a slash b'],
    ['/docs/', 'docs index'],
    ['/README', 'no extension'],
  ];
  const responses = await exchange(rows.map(([target]) => ({ target })));
  rows.forEach(([target, text], i) => {
    assert.equal(responses[i].status, 200, target);
    assert.equal(responses[i].text, text, target);
  });
});

test('escapes and missing files are not found', async () => {
  const targets = ['/../data.json', '/%2E%2E/data.json', '/%2e%2e/data.json', '/%2Fetc/passwd',
    '/a/..%2F..%2Fdata.json', '/%FF', '/missing.js', '/empty-dir/', '/index.html/x'];
  const responses = await exchange(targets.map((target) => ({ target })));
  targets.forEach((target, i) => {
    assert.equal(responses[i].status, 404, target);
    assert.equal(responses[i].header('content-length'), '0', target);
    assert.equal(responses[i].body.length, 0, target);
  });
});

test('a directory without its slash is redirected, query and encoding kept', async () => {
  const rows = [
    ['/docs', '/docs/'],
    ['/docs?x=1', '/docs/?x=1'],
    ['/do%63s', '/do%63s/'],
    ['//docs', '/docs/'], // one leading slash: never a link to another host
  ];
  const responses = await exchange(rows.map(([target]) => ({ target })));
  rows.forEach(([target, location], i) => {
    assert.equal(responses[i].status, 307, target);
    assert.equal(responses[i].header('location'), location, target);
    assert.equal(responses[i].body.length, 0, target);
  });
});

test('methods other than GET and HEAD are not allowed', async () => {
  const rows = [['POST', '/index.html'], ['DELETE', '/'], ['OPTIONS', '/'], ['PUT', '/missing']];
  const responses = await exchange(rows.map(([method, target]) => ({ method, target })));
  rows.forEach(([method, target], i) => {
    const what = `${method} ${target}`;
    assert.equal(responses[i].status, 405, what);
    assert.equal(responses[i].header('allow'), 'GET,HEAD', what);
    assert.equal(responses[i].header('content-length'), '0', what);
    assert.equal(responses[i].body.length, 0, what);
  });
});

test('file-system failures answer 500 and log "Failed to read file"', async () => {
  const rows = [
    ['/a%00b', 'NUL'],
    ['/loop', 'symbolic links (os error 40)'],
    [`/${'x'.repeat(300)}`, 'File name too long (os error 36)'],
  ];
  for (const [target, error] of rows) {
    const before = server.stdout().length;
    const res = await get(target);
    assert.equal(res.status, 500, target);
    assert.equal(res.body.length, 0, target);
    const logged = await server.waitForStdout(error, before);
    assert.match(logged, /Failed to read file/, target);
    assert.match(logged, /static_files/, target);
    assert.ok(logged.includes(error), `${target}: ${logged}`);
  }
});

test('accept-encoding plays no part', async () => {
  for (const target of ['/app.js', '/missing.js']) {
    const plain = await get(target);
    for (const value of ['gzip, br', 'identity']) {
      const res = await get(target, { 'accept-encoding': value });
      assert.equal(res.status, plain.status, `${target} ${value}`);
      assert.deepEqual(stableHeaders(res), stableHeaders(plain), `${target} ${value}`);
      assert.deepEqual(res.body, plain.body, `${target} ${value}`);
    }
  }
});

test('content types of the fixed extension rows', async () => {
  const responses = await exchange(TYPE_ROWS.map(([ext]) => ({ target: `/type.${ext}` })));
  TYPE_ROWS.forEach(([ext, type], i) => {
    assert.equal(responses[i].status, 200, ext);
    assert.equal(responses[i].header('content-type'), type, ext);
  });
});

test('conditional requests against the served last-modified', async () => {
  const lastModified = (await get('/index.html')).header('last-modified');
  const earlier = new Date(Date.parse(lastModified) - 1000).toUTCString();
  const rows = [
    [{ 'if-modified-since': lastModified }, 304],
    [{ 'if-modified-since': earlier }, 200],
    [{ 'if-modified-since': 'not a date' }, 200],
    [{ 'if-unmodified-since': earlier }, 412],
    [{ 'if-unmodified-since': lastModified }, 200],
  ];
  for (const [headers, status] of rows) {
    const res = await get('/index.html', headers);
    assert.equal(res.status, status, JSON.stringify(headers));
    if (status !== 200) {
      assert.equal(res.body.length, 0);
      assert.equal(res.header('last-modified'), undefined);
    }
  }
});

// A file changed within the second running goes without its date: a change later in that
// second would carry the same one, and a copy asked about with it would be called current.
test('a file changed in the second it is served: no date to ask again with until the second is over', async () => {
  const name = path.join(server.dir, 'static', 'fresh.txt');
  await writeFile(name, 'one');
  const first = await get('/fresh.txt');
  const second = Math.floor(Date.now() / 1000);
  // (Checked when the write and the answer fell in the same second, as they nearly always do.)
  if (Math.floor((await stat(name)).mtimeMs / 1000) === second) assert.equal(first.header('last-modified'), undefined);
  // Changed again at once, perhaps within the same second: never a 304 to a date from before it.
  await writeFile(name, 'two');
  const asked = await get('/fresh.txt', { 'if-modified-since': new Date(second * 1000).toUTCString() });
  assert.equal(asked.status, 200);
  assert.equal(asked.text, 'two');
  // Once its second is over the date is given, and a question with it answered 304.
  const settled = new Date(Date.now() - 5000);
  await utimes(name, settled, settled);
  const dated = await get('/fresh.txt');
  assert.equal(dated.header('last-modified'), new Date(Math.floor(settled.getTime() / 1000) * 1000).toUTCString());
  assert.equal((await get('/fresh.txt', { 'if-modified-since': dated.header('last-modified') })).status, 304);
});

// A 304 announces no length: a content-length there would describe the full representation,
// and an empty one would tell a cache the file is empty. Its head is status line, date and the
// same ask-again rule as the file's 200, so the browser's copy keeps it.
test('a not-modified answer goes without a content-length', async () => {
  const lastModified = (await get('/index.html')).header('last-modified');
  const res = await get('/index.html', { 'if-modified-since': lastModified });
  assert.equal(res.statusLine, 'HTTP/1.1 304 Not Modified');
  assertCommonHeaders(res);
  assert.deepEqual(res.headers.map(([name]) => name), ['cache-control', 'date']);
  assert.equal(res.header('cache-control'), 'no-cache');
  assert.equal(res.body.length, 0);
});

test('ranges on a ten-byte file and an empty one', async () => {
  const rows = [
    ['/ten.bin', 'bytes=0-4', 206, 'bytes 0-4/10', '01234'],
    ['/ten.bin', 'bytes=5-', 206, 'bytes 5-9/10', '56789'],
    ['/ten.bin', 'bytes=-3', 206, 'bytes 7-9/10', '789'],
    ['/ten.bin', 'bytes=0-100', 206, 'bytes 0-9/10', '0123456789'],
    ['/ten.bin', 'bytes=10-', 416, 'bytes */10', ''],
    ['/ten.bin', 'bytes=-11', 416, 'bytes */10', ''],
    ['/ten.bin', 'bytes=3-1', 416, 'bytes */10', ''],
    ['/ten.bin', 'bytes=01-2', 416, 'bytes */10', ''],
    ['/ten.bin', 'bytes=0-1,', 416, 'bytes */10', ''],
    ['/ten.bin', 'bytes= 0-1', 416, 'bytes */10', ''],
    ['/ten.bin', 'Bytes=0-1', 416, 'bytes */10', ''],
    ['/ten.bin', 'items=0-1', 416, 'bytes */10', ''],
    ['/ten.bin', 'bytes=0-1,4-5', 416, 'bytes */10', 'Cannot serve multipart range requests'],
    ['/ten.bin', 'bytes=0-3,2-5', 416, 'bytes */10', ''],
    ['/empty.txt', 'bytes=0-', 416, 'bytes */0', ''],
    ['/empty.txt', undefined, 200, undefined, ''],
  ];
  for (const [target, range, status, contentRange, text] of rows) {
    const what = `${target} ${range}`;
    const headers = range === undefined ? {} : { range };
    const res = await get(target, headers);
    assert.equal(res.status, status, what);
    assert.equal(res.header('content-range'), contentRange, what);
    assert.equal(res.header('content-length'), String(Buffer.byteLength(text)), what);
    assert.equal(res.text, text, what);
    // HEAD: the same status and headers, no body.
    const head = await get(target, headers, 'HEAD');
    assert.equal(head.status, status, `HEAD ${what}`);
    assert.deepEqual(stableHeaders(head), stableHeaders(res), `HEAD ${what}`);
  }
});

test('HEAD answers like GET without the body', async () => {
  const client = await RawClient.connect();
  try {
    for (const target of ['/', '/docs', '/docs/', '/missing', '/large.bin', '/%00']) {
      await client.write(rawRequest('GET', target, { headers: { host: 'localhost' } }));
      const res = await client.readResponse();
      await client.write(rawRequest('HEAD', target, { headers: { host: 'localhost' } }));
      const head = await client.readResponse({ method: 'HEAD' });
      assert.equal(head.status, res.status, target);
      assert.deepEqual(stableHeaders(head), stableHeaders(res), target);
    }
    // Had a HEAD carried a body, it would show up in front of this answer.
    await client.write(rawRequest('GET', '/ten.bin', { headers: { host: 'localhost' } }));
    assert.equal((await client.readResponse()).text, '0123456789');
  } finally {
    client.destroy();
  }
});

test('a file larger than one read piece, whole and in a range', async () => {
  const whole = await get('/large.bin');
  assert.equal(whole.status, 200);
  assert.equal(whole.header('content-length'), String(LARGE_SIZE));
  assert.ok(whole.body.equals(large), 'whole body');

  const start = 65_000;
  const end = 2 * 65_536 + 10;
  const part = await get('/large.bin', { range: `bytes=${start}-${end}` });
  assert.equal(part.status, 206);
  assert.equal(part.header('content-range'), `bytes ${start}-${end}/${LARGE_SIZE}`);
  assert.ok(part.body.equals(large.subarray(start, end + 1)), 'range body');
});

test('a file cut short while it is sent ends the answer early and closes the connection', async () => {
  // Far more than the socket buffers hold, so the server is still sending when the file shrinks.
  const size = 64 << 20;
  const kept = 3 << 20;
  const name = path.join(server.dir, 'static', 'shrinking.bin');
  await writeFile(name, Buffer.alloc(size, 0x61));
  const before = server.stdout().length;
  const client = await RawClient.connect();
  try {
    await client.write(rawRequest('GET', '/shrinking.bin', { headers: { host: 'localhost' } }));
    // The head has come, so the body is on its way; read nothing more until the file is cut, so
    // the server stalls on the full socket buffers far short of the whole file.
    await client._waitFor(() => client.buf.includes('\r\n\r\n'), 10_000, 'the head of the answer');
    client.socket.pause();
    await truncate(name, kept);
    client.socket.resume();
    const all = await client.readAll(10_000);
    const bodyStart = all.indexOf('\r\n\r\n') + 4;
    assert.match(all.subarray(0, bodyStart).toString('latin1'), new RegExp(`content-length: ${size}\r\n`));
    const body = all.length - bodyStart;
    assert.ok(body >= kept && body < size, `body of ${body} bytes`);
  } finally {
    client.destroy();
  }
  const logged = await server.waitForStdout('file ended before the announced content length', before);
  assert.match(logged, /response failed/);
});

test('a file that does not exist at first is served once it does', async () => {
  assert.equal((await request('GET', '/late.txt')).status, 404);
  await writeFile(path.join(server.dir, 'static', 'late.txt'), 'late');
  const res = await request('GET', '/late.txt');
  assert.equal(res.status, 200);
  assert.equal(res.text, 'late');
});
