// Heads the server cannot serve: the automatic 400/414/431 answers and the close after them,
// the limits on both sides, and the HTTP/2 preface.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { assertCommonHeaders, RawClient, startServer } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

const fields = (n) => Array.from({ length: n }, (_, i) => `x-field-${i}: 1\r\n`).join('');
const headOfSize = (size) => {
  const prefix = 'GET /api/entries HTTP/1.1\r\nx: ';
  return `${prefix}${'v'.repeat(size - prefix.length - 4)}\r\n\r\n`;
};

// Writes `bytes` in pieces of `piece` bytes (all at once when 0).
async function send(client, bytes, piece = 0) {
  const buf = Buffer.from(bytes, 'latin1');
  if (!piece) return client.write(buf);
  for (let i = 0; i < buf.length; i += piece) await client.write(buf.subarray(i, i + piece));
}

async function expectAutomaticAnswer(bytes, status, what, piece = 0) {
  const client = await RawClient.connect();
  try {
    await send(client, bytes, piece);
    const res = await client.readResponse();
    assert.equal(res.status, status, what);
    assert.equal(res.header('connection'), 'close', what);
    assert.equal(res.header('content-length'), '0', what);
    assertCommonHeaders(res, what);
    assert.equal((await client.readAll()).length, 0, `${what}: nothing after the answer`);
  } finally {
    client.destroy();
  }
}

async function expectServed(bytes, status, what, piece = 0) {
  const client = await RawClient.connect();
  try {
    await send(client, bytes, piece);
    const res = await client.readResponse();
    assert.equal(res.status, status, what);
    assert.equal(res.header('connection'), undefined, what);
    // Still usable afterwards.
    await send(client, 'GET /api/entries HTTP/1.1\r\nhost: localhost\r\n\r\n');
    assert.equal((await client.readResponse()).status, 200, `${what}: next request`);
  } finally {
    client.destroy();
  }
}

test('malformed heads get 400 and the connection closes', async () => {
  const cases = [
    ['bad method token', 'G@T / HTTP/1.1\r\nhost: localhost\r\n\r\n'],
    ['unknown version', 'GET / HTTP/1.2\r\nhost: localhost\r\n\r\n'],
    ['space inside the target', 'GET /a b HTTP/1.1\r\nhost: localhost\r\n\r\n'],
    ['space before the colon', 'GET / HTTP/1.1\r\nhost : x\r\n\r\n'],
    ['control byte in a value', 'GET / HTTP/1.1\r\nx: a\x01b\r\n\r\n'],
    ['folded field', 'GET / HTTP/1.1\r\nx: a\r\n b\r\n\r\n'],
    ['bare LF line endings', 'GET / HTTP/1.1\nhost: localhost\n\n'],
    ['bare CR', 'GET / HTTP/1.1\r\nx: a\rb\r\n\r\n'],
    ['content-length with transfer-encoding',
      'POST /api/entries HTTP/1.1\r\ncontent-length: 5\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n'],
    ['differing content lengths', 'POST /api/entries HTTP/1.1\r\ncontent-length: 1\r\ncontent-length: 2\r\n\r\nab'],
    ['final coding not chunked', 'POST /api/entries HTTP/1.1\r\ntransfer-encoding: gzip\r\n\r\nGET / HTTP/1.1\r\n\r\n'],
    ['chunked then gzip', 'POST /api/entries HTTP/1.1\r\ntransfer-encoding: chunked\r\ntransfer-encoding: gzip\r\n\r\n'],
  ];
  for (const [what, bytes] of cases) await expectAutomaticAnswer(bytes, 400, what);
});

test('limits: target length 414, field count and head size 431, each served at the limit', async () => {
  // The length sits in the query, so the served answer is the static 404 for "/" and not a
  // file name too long for the file system.
  const target = (n) => `/?${'a'.repeat(n - 2)}`;
  await expectServed(`GET ${target(65534)} HTTP/1.1\r\nhost: localhost\r\n\r\n`, 404, '65,534-byte target');
  await expectAutomaticAnswer(`GET ${target(65535)} HTTP/1.1\r\nhost: localhost\r\n\r\n`, 414, '65,535-byte target');
  await expectServed(`GET /api/entries HTTP/1.1\r\n${fields(100)}\r\n`, 200, '100 fields');
  await expectAutomaticAnswer(`GET /api/entries HTTP/1.1\r\n${fields(101)}\r\n`, 431, '101 fields');
  await expectAutomaticAnswer(`GET ${target(70000)} HTTP/1.1\r\n${fields(101)}\r\n`, 431, 'long target, 101 fields');
  await expectServed(headOfSize(417792), 200, '417,792-byte head');
  await expectServed(headOfSize(417792), 200, '417,792-byte head in 1 KB pieces', 1000);
  await expectAutomaticAnswer(headOfSize(417793), 431, '417,793-byte head');
  await expectAutomaticAnswer(headOfSize(417793), 431, '417,793-byte head in 1 KB pieces', 1000);
  await expectServed(`GET /api/entries HTTP/1.1\r\nx: ${'v'.repeat(70000)}\r\n\r\n`, 200, '70,000-byte value');
});

test('an endless head gets its 431 while the client is still sending', async () => {
  const client = await RawClient.connect();
  try {
    await send(client, 'GET / HTTP/1.1\r\nx: ');
    let sent = 0;
    while (client.buf.length === 0 && sent < 2_000_000) {
      await send(client, 'v'.repeat(1024));
      sent += 1024;
      await new Promise((r) => setImmediate(r)); // let the answer be received
    }
    const res = await client.readResponse();
    assert.equal(res.status, 431);
    assert.ok(sent < 1_000_000, `answered only after ${sent} bytes`);
    assert.ok(await client.closedWithin(5000));
  } finally {
    client.destroy();
  }
});

test('the HTTP/2 preface is closed without a byte; look-alikes are HTTP/1', async () => {
  const preface = 'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n';
  const settingsFrame = '\x00\x00\x00\x04\x00\x00\x00\x00\x00';
  for (const [what, bytes, piece] of [
    ['whole preface', preface, 0],
    ['preface byte by byte', preface, 1],
    ['preface and a SETTINGS frame', preface + settingsFrame, 0],
  ]) {
    const client = await RawClient.connect();
    try {
      await send(client, bytes, piece).catch(() => {});
      assert.equal((await client.readAll()).length, 0, what);
    } finally {
      client.destroy();
    }
  }
  // An HTTP/1.1 request with the same first bytes is served (its target "*" is not found).
  await expectServed('PRI * HTTP/1.1\r\nhost: localhost\r\n\r\n', 404, 'PRI * HTTP/1.1');
  // A request shorter than the preface, then the client's FIN, is still answered.
  const client = await RawClient.connect();
  try {
    await send(client, 'GET / HTTP/1.0\r\n\r\n');
    client.endWriting();
    const res = await client.readResponse();
    assert.equal(res.status, 404);
    assert.equal(res.version, '1.0');
    assert.ok(await client.closedWithin(5000));
  } finally {
    client.destroy();
  }
});
