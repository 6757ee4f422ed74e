// Connection behaviour: keep-alive, pipelining, HTTP/1.0, request bodies (chunked, limits,
// 100-continue, bodies nobody reads), and clients that stay idle.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { assertCommonHeaders, HOST, PORT, RawClient, rawRequest, request, startServer, withClient } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

const LIMIT = 2_097_152;
const BUFFER_PREFIX = 'Failed to buffer the request body: ';

const get = (target = '/api/entries') => rawRequest('GET', target, { headers: { host: 'localhost' } });
const put = (body, headers = {}) => rawRequest('PUT', '/api/entries/abc', {
  headers: { host: 'localhost', 'content-type': 'application/json', ...headers }, body,
});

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
    const bodies = ['{"n":1}', '{"n":2}', '{"n":3}'];
    const chunked = Buffer.from('PUT /api/entries/x HTTP/1.1\r\nhost: localhost\r\ntransfer-encoding: chunked\r\n\r\n4\r\n{"n"\r\n3\r\n:4}\r\n0\r\n\r\n');
    await client.write(Buffer.concat([
      put(bodies[0], { 'content-length': 7 }), get('/api/entries/'), put(bodies[1], { 'content-length': 7 }),
      rawRequest('HEAD', '/api/entries', { headers: { host: 'localhost' } }), chunked,
      rawRequest('DELETE', '/api/entries/x', { headers: { host: 'localhost' } }), put(bodies[2], { 'content-length': 7 }),
    ]));
    const seen = [];
    for (const method of ['PUT', 'GET', 'PUT', 'HEAD', 'PUT', 'DELETE', 'PUT']) {
      const res = await client.readResponse({ method });
      seen.push(`${res.status} ${res.text}`);
    }
    assert.deepEqual(seen, ['200 {"n":1}', '404 ', '200 {"n":2}', '200 ', '200 {"n":4}', '204 ', '200 {"n":3}']);
  });
});

test('HTTP/1.0: closed unless keep-alive is asked for, which is then confirmed', async () => {
  await withClient(async (client) => {
    await client.write(rawRequest('GET', '/api/entries', { version: '1.0' }));
    const res = await client.readResponse();
    assert.equal(res.statusLine, 'HTTP/1.0 200 OK');
    assert.equal(res.header('connection'), 'close');
    assert.equal(res.text, '[]');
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
  const body = '{"title":"chunked body"}';
  const framed = `5;ext=1\r\n${body.slice(0, 5)}\r\n${(body.length - 5).toString(16)}\r\n${body.slice(5)}\r\n0\r\nx-trailer: 1\r\n\r\n`;
  const bytes = Buffer.concat([put(undefined, { 'transfer-encoding': 'chunked' }), Buffer.from(framed)]);
  for (const piece of [bytes.length, 7, 1]) {
    await withClient(async (client) => {
      for (let i = 0; i < bytes.length; i += piece) await client.write(bytes.subarray(i, i + piece));
      const res = await client.readResponse();
      assert.equal(res.status, 200);
      assert.equal(res.text, body, `pieces of ${piece}`);
    });
  }
});

test('body limit: 2 MiB is read, one byte more is 413 and closes', async () => {
  const exact = `"${'x'.repeat(LIMIT - 2)}"`;
  let res = await request('PUT', '/api/entries/abc', { body: exact, headers: { 'content-type': 'application/json' } });
  assert.equal(res.status, 200);
  assert.equal(res.body.length, LIMIT);

  // Declared too large: refused before reading; the client's bytes are read past while closing.
  await withClient(async (client) => {
    await client.write(put(`"${'x'.repeat(LIMIT - 1)}"`, { 'content-length': LIMIT + 1 }));
    res = await client.readResponse();
    assert.equal(res.status, 413);
    assert.equal(res.text, `${BUFFER_PREFIX}length limit exceeded`);
    assert.equal(res.header('content-type'), 'text/plain; charset=utf-8');
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
  });

  // Chunked: counted after decoding.
  const chunk = (n) => `${n.toString(16)}\r\n${'x'.repeat(n)}\r\n`;
  for (const [chunks, status] of [[Array(32).fill(65536), 200], [[...Array(32).fill(65536), 1], 413]]) {
    await withClient(async (client) => {
      await client.write(put(undefined, { 'transfer-encoding': 'chunked' }));
      await client.write(chunks.map(chunk).join('') + '0\r\n\r\n');
      res = await client.readResponse();
      assert.equal(res.status, status);
      if (status === 200) assert.equal(res.body.length, LIMIT);
    });
  }
});

test('a body cut short or badly framed is 400 and closes', async () => {
  await withClient(async (client) => {
    await client.write(put('{"a"', { 'content-length': 10 }));
    client.endWriting();
    const res = await client.readResponse();
    assert.equal(res.status, 400);
    assert.equal(res.text, `${BUFFER_PREFIX}error reading a body from connection`);
    assert.ok(await client.closedWithin());
  });
  await withClient(async (client) => {
    await client.write(Buffer.concat([put(undefined, { 'transfer-encoding': 'chunked' }), Buffer.from('zz\r\n{}\r\n0\r\n\r\n')]));
    const res = await client.readResponse();
    assert.equal(res.status, 400);
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
  });
});

test('100-continue is sent only when a handler reads the body', async () => {
  await withClient(async (client) => {
    await client.write(put(undefined, { expect: '100-continue', 'content-length': 2 }));
    const interim = await client.readResponse();
    assert.equal(interim.statusLine, 'HTTP/1.1 100 Continue');
    await client.write('{}');
    const res = await client.readResponse();
    assert.equal(res.status, 200);
    assert.equal(res.text, '{}');
    assert.equal(res.header('connection'), undefined);
  });
  // No handler reads it: no interim answer, and the connection closes (the body may never come).
  await withClient(async (client) => {
    await client.write(rawRequest('POST', '/api/entries/', {
      headers: { host: 'localhost', expect: '100-continue', 'content-length': 2 },
    }));
    const res = await client.readResponse();
    assert.equal(res.status, 404);
    assert.equal(res.header('connection'), 'close');
    assert.ok(await client.closedWithin());
  });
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
    assert.equal((await client.readResponse()).text, '[]');
    assert.equal((await client.readResponse()).status, 404);
    assert.equal((await client.readResponse()).text, '[]');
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
