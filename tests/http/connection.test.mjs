// Connection behaviour: keep-alive, pipelining, HTTP/1.0, request bodies (chunked, limits,
// 100-continue, bodies nobody reads), and clients that stay idle.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';

import {
  assertCommonHeaders, HOST, PORT, RawClient, rawRequest, request, startServer, withClient,
} from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

const LIMIT = 2_097_152;
const BUFFER_PREFIX = 'Failed to buffer the request body: ';

const get = (target = '/api/entries') => rawRequest('GET', target, { headers: { host: 'localhost' } });
const post = (body, headers = {}) => rawRequest('POST', '/api/entries', {
  headers: { host: 'localhost', 'content-type': 'application/json', ...headers }, body,
});
// A valid entry body with the given title; `pad` spaces before it make it longer without
// changing what it decodes to, so the whole body must have been read for it to be accepted.
const entry = (title, pad = 0) =>
  `${' '.repeat(pad)}{"template_type":"note","title":${JSON.stringify(title)},"details":null}`;
const titleOf = (res) => JSON.parse(res.text).title;
const UNKNOWN_ID = '67e55044-10b1-426f-9247-bb680e5fe0c8';

test('keep-alive: many requests on one connection', async () => {
  await withClient(async (client) => {
    for (let i = 0; i < 20; i++) {
      await client.write(get());
      const res = await client.readResponse();
      assert.equal(res.status, 200);
      assertCommonHeaders(res);
    }
    assert.equal(client.closed, false);
  });
});

test('pipelined requests are answered in order', async () => {
  await withClient(async (client) => {
    const one = entry('one');
    const chunkedBody = entry('three');
    const chunked = Buffer.concat([
      post(undefined, { 'transfer-encoding': 'chunked' }),
      Buffer.from(`4\r\n${chunkedBody.slice(0, 4)}\r\n${(chunkedBody.length - 4).toString(16)}\r\n${chunkedBody.slice(4)}\r\n0\r\n\r\n`),
    ]);
    await client.write(Buffer.concat([
      post(one, { 'content-length': one.length }), get('/api/entries/'), post(entry('two'), { 'content-length': entry('two').length }),
      rawRequest('HEAD', '/api/entries', { headers: { host: 'localhost' } }), chunked,
      rawRequest('DELETE', `/api/entries/${UNKNOWN_ID}`, { headers: { host: 'localhost' } }),
      rawRequest('PUT', `/api/entries/${UNKNOWN_ID}`, {
        headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': one.length }, body: one,
      }),
      get(),
    ]));
    const seen = [];
    for (const method of ['POST', 'GET', 'POST', 'HEAD', 'POST', 'DELETE', 'PUT', 'GET']) {
      const res = await client.readResponse({ method });
      const json = res.body.length && res.header('content-type') === 'application/json' ? JSON.parse(res.text) : null;
      const titles = Array.isArray(json) ? json.slice(0, 3).map((e) => e.title).join(',') : json?.title ?? res.text;
      seen.push(`${method} ${res.status} ${titles}`);
    }
    assert.deepEqual(seen, [
      'POST 200 one', 'GET 404 ', 'POST 200 two', 'HEAD 200 ', 'POST 200 three', 'DELETE 204 ', 'PUT 404 ',
      'GET 200 three,two,one',
    ]);
  });
});

test('answers held for pipelined requests go out before an interim answer, and unfinished heads are not waited for', async () => {
  await withClient(async (client) => {
    const body = entry('after held');
    await client.write(Buffer.concat([
      get(), get('/missing.css'), post(undefined, { expect: '100-continue', 'content-length': body.length }),
    ]));
    assert.equal((await client.readResponse()).status, 200);
    assert.equal((await client.readResponse()).status, 404);
    const interim = await client.readResponse();
    assert.equal(interim.statusLine, 'HTTP/1.1 100 Continue');
    await client.write(body);
    assert.equal(titleOf(await client.readResponse()), 'after held');
    // Half a head after a whole request: the first answer comes without the rest.
    await client.write(Buffer.concat([get(), Buffer.from('GET /api/entries HTTP/1.1\r\nhost: loc')]));
    assert.equal((await client.readResponse()).status, 200);
    await client.write('alhost\r\n\r\n');
    assert.equal((await client.readResponse()).status, 200);
  });
});

test('HTTP/1.0: closed unless keep-alive is asked for, which is then confirmed', async () => {
  await withClient(async (client) => {
    await client.write(rawRequest('GET', '/api/entries', { version: '1.0' }));
    const res = await client.readResponse();
    assert.equal(res.statusLine, 'HTTP/1.0 200 OK');
    assert.equal(res.header('connection'), 'close');
    assert.ok(Array.isArray(JSON.parse(res.text)));
    assert.ok(await client.closedWithin());
  });
  await withClient(async (client) => {
    for (let i = 0; i < 2; i++) {
      await client.write(rawRequest('GET', '/api/entries', { version: '1.0', headers: { connection: 'keep-alive' } }));
      const res = await client.readResponse();
      assert.equal(res.statusLine, 'HTTP/1.0 200 OK');
      assert.equal(res.header('connection'), 'keep-alive');
    }
    assert.equal(await client.closedWithin(200), false);
  });
});

test('connection: close is honoured', async () => {
  await withClient(async (client) => {
    await client.write(rawRequest('GET', '/api/entries', { headers: { host: 'localhost', connection: 'close' } }));
    const res = await client.readResponse();
    assert.equal(res.status, 200);
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
  });
});

test('chunked request bodies are decoded, in any split', async () => {
  const body = entry('chunked body');
  const framed = `5;ext=1\r\n${body.slice(0, 5)}\r\n${(body.length - 5).toString(16)}\r\n${body.slice(5)}\r\n0\r\nx-trailer: 1\r\n\r\n`;
  const bytes = Buffer.concat([post(undefined, { 'transfer-encoding': 'chunked' }), Buffer.from(framed)]);
  for (const piece of [bytes.length, 7, 1]) {
    await withClient(async (client) => {
      for (let i = 0; i < bytes.length; i += piece) await client.write(bytes.subarray(i, i + piece));
      const res = await client.readResponse();
      assert.equal(res.status, 200, `pieces of ${piece}`);
      assert.equal(titleOf(res), 'chunked body', `pieces of ${piece}`);
    });
  }
});

test('body limit: 2 MiB is read, one byte more is 413 and closes', async () => {
  const exact = entry('exact', LIMIT - entry('exact').length);
  assert.equal(exact.length, LIMIT);
  let res = await request('POST', '/api/entries', { body: exact, headers: { 'content-type': 'application/json' } });
  assert.equal(res.status, 200);
  assert.equal(titleOf(res), 'exact');

  // Declared too large: refused before reading; the client's bytes are read past while closing.
  await withClient(async (client) => {
    await client.write(post(` ${exact}`, { 'content-length': LIMIT + 1 }));
    res = await client.readResponse();
    assert.equal(res.status, 413);
    assert.equal(res.text, `${BUFFER_PREFIX}length limit exceeded`);
    assert.equal(res.header('content-type'), 'text/plain; charset=utf-8');
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
  });

  // Chunked: counted after decoding (pieces of 64 KiB, the last one short).
  const chunked = (body) => {
    let out = '';
    for (let i = 0; i < body.length; i += 65536) {
      const piece = body.slice(i, i + 65536);
      out += `${piece.length.toString(16)}\r\n${piece}\r\n`;
    }
    return `${out}0\r\n\r\n`;
  };
  for (const [body, status] of [[exact, 200], [` ${exact}`, 413]]) {
    await withClient(async (client) => {
      await client.write(post(undefined, { 'transfer-encoding': 'chunked' }));
      await client.write(chunked(body));
      res = await client.readResponse();
      assert.equal(res.status, status, `${body.length} bytes chunked`);
      if (status === 200) assert.equal(titleOf(res), 'exact');
      else assert.equal(res.header('connection'), 'close');
    });
  }
});

test('a body cut short or badly framed is 400 and closes', async () => {
  await withClient(async (client) => {
    await client.write(post('{"a"', { 'content-length': 10 }));
    client.endWriting();
    const res = await client.readResponse();
    assert.equal(res.status, 400);
    assert.equal(res.text, `${BUFFER_PREFIX}error reading a body from connection`);
    assert.ok(await client.closedWithin());
  });
  await withClient(async (client) => {
    await client.write(Buffer.concat([post(undefined, { 'transfer-encoding': 'chunked' }), Buffer.from('zz\r\n{}\r\n0\r\n\r\n')]));
    const res = await client.readResponse();
    assert.equal(res.status, 400);
    assert.equal(res.text, `${BUFFER_PREFIX}error reading a body from connection`);
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
  });
});

test('100-continue is sent only when a handler reads the body', async () => {
  await withClient(async (client) => {
    const body = entry('after continue');
    await client.write(post(undefined, { expect: '100-continue', 'content-length': body.length }));
    const interim = await client.readResponse();
    assert.equal(interim.statusLine, 'HTTP/1.1 100 Continue');
    await client.write(body);
    const res = await client.readResponse();
    assert.equal(res.status, 200);
    assert.equal(titleOf(res), 'after continue');
    assert.equal(res.header('connection'), undefined);
  });
  // No handler reads it: no interim answer, and the connection closes (the body may never come).
  // A route whose identifier or content type is refused reads no body either.
  const unread = [
    ['POST', '/api/entries/', { 'content-type': 'application/json' }, 404],
    ['PUT', '/api/entries/abc', { 'content-type': 'application/json' }, 400],
    ['POST', '/api/entries', { 'content-type': 'text/plain' }, 415],
  ];
  for (const [method, target, headers, status] of unread) {
    await withClient(async (client) => {
      await client.write(rawRequest(method, target, {
        headers: { host: 'localhost', expect: '100-continue', 'content-length': 2, ...headers },
      }));
      const res = await client.readResponse();
      assert.equal(res.status, status, `${method} ${target}`);
      assert.equal(res.header('connection'), 'close', `${method} ${target}`);
      assert.ok(await client.closedWithin(), `${method} ${target}`);
    });
  }
});

test('a small unread body is skipped and the next request is served', async () => {
  await withClient(async (client) => {
    const unread = 'a'.repeat(20);
    await client.write(Buffer.concat([
      rawRequest('PATCH', '/api/entries', { headers: { host: 'localhost', 'content-length': 20 }, body: unread }),
      get(),
      rawRequest('POST', '/api/entries/', { headers: { host: 'localhost', 'content-length': 65536 }, body: 'b'.repeat(65536) }),
      get(),
    ]));
    assert.equal((await client.readResponse()).status, 405);
    assert.ok(Array.isArray(JSON.parse((await client.readResponse()).text)));
    assert.equal((await client.readResponse()).status, 404);
    assert.ok(Array.isArray(JSON.parse((await client.readResponse()).text)));
    assert.equal(client.closed, false);
  });
});

test('a large unread body closes the connection after a readable answer', async () => {
  await withClient(async (client) => {
    const body = 'c'.repeat(3_000_000);
    await client.write(rawRequest('POST', '/api/entries/', {
      headers: { host: 'localhost', 'content-length': body.length }, body,
    }));
    const res = await client.readResponse();
    assert.equal(res.status, 404);
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
    assert.equal(client.error, null, 'closed without a reset');
  });
});

test('idle and half-sent connections hold up nobody, and are not timed out', async () => {
  const idle = [];
  try {
    for (let i = 0; i < 1000; i++) {
      const socket = net.connect({ host: HOST, port: PORT });
      socket.on('error', () => {});
      idle.push(socket);
      if (i % 2) socket.write('GET /api/entries HTTP/1.1\r\nhost: localhost\r\n');
    }
    await Promise.all(idle.map((s) => new Promise((resolve) => (s.connecting ? s.once('connect', resolve) : resolve()))));
    const res = await request('GET', '/api/entries', { timeout: 5000 });
    assert.equal(res.status, 200);
    // After a while, a half-sent head is still open and completes normally.
    await new Promise((r) => setTimeout(r, 1500));
    const late = new RawClient(idle[1]);
    await late.write('\r\n');
    assert.equal((await late.readResponse()).status, 200);
  } finally {
    for (const s of idle) s.destroy();
  }
});
