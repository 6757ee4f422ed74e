// Hostile and unlucky clients, all on 127.0.0.1 and bounded in count and time: the descriptor
// limit reached, hundreds of slow or half-sent requests beside a normal client, clients that
// vanish mid-body, garbage pipelined after a valid request, and a storm of 2 MiB bodies with the
// server's peak memory reported. The server must answer the others, recover, and keep no
// descriptor of a connection that has gone.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { HOST, PORT, portAccepts, RawClient, rawRequest, request, spawnServer, startServer } from './harness.mjs';

const LIMIT = 2_097_152;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function openDescriptors(pid) {
  return (await readdir(`/proc/${pid}/fd`)).length;
}

// Peak resident memory of a process, in KiB.
async function peakRssKiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB$/m.exec(status)[1]);
}

// Polls `check` every 50 ms until it holds or `timeout` ms passed; returns its last result.
async function eventually(check, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await sleep(50);
  }
  return last;
}

function connect() {
  const socket = net.connect({ host: HOST, port: PORT });
  socket.on('error', () => {});
  return socket;
}

const connected = (sockets) => Promise.all(sockets.map((s) => new Promise((resolve, reject) => {
  if (!s.connecting) { resolve(); return; }
  s.once('connect', resolve);
  s.once('error', reject);
})));

// Opens `count` connections in batches well below the listen backlog (128), each batch connected
// and given a moment to be accepted before the next. A burst beyond the backlog makes the kernel
// answer with SYN cookies, and a cookie connection whose first data segment is dropped can come up
// without its first bytes: a loss of the client's, which no server could see.
async function connectMany(count) {
  const sockets = [];
  while (sockets.length < count) {
    const batch = Array.from({ length: Math.min(50, count - sockets.length) }, connect);
    await connected(batch);
    await sleep(50);
    sockets.push(...batch);
  }
  return sockets;
}

// Starts a server and waits until one request has been served, so that every descriptor the
// runtime opens lazily is open; returns it with that descriptor count.
async function startWarm(options) {
  const server = await startServer(options);
  assert.equal((await request('GET', '/api/entries')).status, 200);
  await sleep(100);
  return { server, baseline: await openDescriptors(server.pid) };
}

// Waits until the server holds no more descriptors than at `baseline` (connections that ended
// may still linger for a moment) and fails with the count otherwise.
async function assertNoDescriptorLeft(server, baseline, what) {
  const settled = await eventually(async () => (await openDescriptors(server.pid)) <= baseline, 10_000);
  assert.ok(settled, `${what}: ${await openDescriptors(server.pid)} descriptors open, ${baseline} before`);
}

test('descriptor limit: accept errors are logged, held connections still served, full recovery', async () => {
  // A low hard limit, so the server cannot raise it, and more connections than it allows (but
  // fewer than it can accept plus the listen backlog of 128, so that every connect completes).
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-fds-'));
  const run = spawnServer({ cwd: dir, shell: 'ulimit -n 64' });
  const held = [];
  try {
    assert.ok(await eventually(async () => run.stdout.includes('3030') && portAccepts()), run.stderr);
    assert.equal((await request('GET', '/api/entries')).status, 200);  // opens what opens lazily
    await sleep(100);
    const baseline = await openDescriptors(run.pid);
    // The first is accepted before the burst; only it sends a request (see connectMany).
    held.push(connect());
    await connected(held);
    await sleep(50);
    for (let i = 1; i < 120; i++) held.push(connect());
    await connected(held);
    assert.ok(await eventually(() => run.stdout.includes('accept error: '), 5_000), 'accept error logged');
    assert.match(run.stdout, /accept error: Too many open files \(os error 24\)/);

    // A connection accepted before the limit is served as usual.
    const first = new RawClient(held[0]);
    await first.write(rawRequest('GET', '/api/entries', { headers: { host: 'localhost' } }));
    assert.equal((await first.readResponse()).status, 200);

    for (const s of held) s.destroy();
    // The accept loop retries once a second; then every request is served again.
    for (let i = 0; i < 20; i++) {
      const res = await request('GET', '/api/entries', { timeout: 5_000 });
      assert.equal(res.status, 200, `request ${i} after recovery`);
    }
    const settled = await eventually(async () => (await openDescriptors(run.pid)) <= baseline, 10_000);
    assert.ok(settled, `descriptors: ${await openDescriptors(run.pid)} open, ${baseline} before`);
    assert.equal(run.closed, false, 'still running');
  } finally {
    for (const s of held) s.destroy();
    await run.stop();
    await rm(dir, { recursive: true, force: true });
  }
});

test('hundreds of slow and half-sent requests: a normal client is served promptly', async (t) => {
  const { server, baseline } = await startWarm();
  const head = 'GET /api/entries HTTP/1.1\r\nhost: localhost\r\n\r\n';
  // A 1000-byte entry whose title is cut off after its first nine letters.
  const entryHead = '{"template_type":"n","title":"';
  const entryTail = '","details":null}';
  const halfBody = rawRequest('POST', '/api/entries', {
    headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': 1000 },
    body: entryHead + 'y'.repeat(9),
  });
  const clients = [];
  try {
    clients.push(...(await connectMany(400)).map((s) => new RawClient(s)));
    const trickling = clients.slice(0, 300);
    const halfSent = clients.slice(300);
    for (const c of halfSent) await c.write(halfBody);
    // Every 20 ms, one more byte of the head from each trickling client.
    let sent = 0;
    const ticker = setInterval(() => {
      if (sent >= head.length) return;
      for (const c of trickling) c.socket.write(head[sent]);
      sent++;
    }, 20);
    try {
      let slowest = 0;
      for (let i = 0; i < 30; i++) {
        const started = Date.now();
        const res = await request('GET', '/api/entries', { timeout: 3_000 });
        assert.equal(res.status, 200);
        slowest = Math.max(slowest, Date.now() - started);
      }
      t.diagnostic(`slowest of 30 requests beside 400 slow clients: ${slowest} ms`);
      await eventually(() => sent >= head.length, 10_000);
    } finally {
      clearInterval(ticker);
    }
    // The slow ones were never timed out: each gets its answer once its request is complete.
    for (const c of trickling) assert.equal((await c.readResponse({ timeout: 10_000 })).status, 200);
    const rest = 'y'.repeat(1000 - entryHead.length - 9 - entryTail.length) + entryTail;
    for (const c of halfSent) await c.write(rest);
    for (const c of halfSent) assert.equal((await c.readResponse({ timeout: 10_000 })).status, 200);
    for (const c of clients) c.destroy();
    await assertNoDescriptorLeft(server, baseline, 'after the slow clients left');
  } finally {
    for (const c of clients) c.destroy();
    await server.stop();
  }
});

test('clients vanishing mid-body change nothing and leave no descriptor behind', async () => {
  const { server, baseline } = await startWarm();
  try {
    const clients = (await connectMany(60)).map((s) => new RawClient(s));
    const partial = '"' + 'z'.repeat(300_000);
    for (const [i, c] of clients.entries()) {
      if (i % 3 === 2) {
        await c.write(rawRequest('POST', '/api/entries', {
          headers: { host: 'localhost', 'content-type': 'application/json', 'transfer-encoding': 'chunked' },
        }));
        await c.write(`100000\r\n${partial.slice(0, 50_000)}`);
      } else {
        await c.write(rawRequest('POST', '/api/entries', {
          headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': 1_000_000 },
          body: partial,
        }));
      }
    }
    await sleep(200);
    // Vanish: a reset, or a plain close with the body unfinished.
    for (const [i, c] of clients.entries()) {
      if (i % 2) c.socket.resetAndDestroy(); else c.socket.end();
    }
    const res = await request('GET', '/api/entries');
    assert.equal(res.status, 200);
    assert.equal(res.text, '[]', 'no entry was created');
    await assertNoDescriptorLeft(server, baseline, 'after 60 clients vanished mid-body');
    for (const c of clients) c.destroy();
  } finally {
    await server.stop();
  }
});

test('garbage pipelined after a valid request: the valid one is answered, then 400 and close', async () => {
  const server = await startServer();
  try {
    const valid = rawRequest('GET', '/api/entries', { headers: { host: 'localhost' } });
    const entry = '{"template_type":"n","title":"t","details":null}';
    const withBody = rawRequest('POST', '/api/entries', {
      headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': entry.length }, body: entry,
    });
    const random = Buffer.alloc(1 << 20);
    for (let i = 0; i < random.length; i++) random[i] = (i * 2654435761) >>> 24;
    const cases = [
      ['binary bytes', valid, Buffer.from('\x00\x01\x02\xffgarbage\r\n\r\n', 'latin1'), [400]],
      ['text that is not HTTP', withBody, Buffer.from('NOT HTTP AT ALL\r\n\r\n'), [400]],
      ['a request line with a bad version', valid, Buffer.from('GET / HTTP/9.9\r\n\r\n'), [400]],
      // A megabyte of noise: either a malformed line or a head too large, never a hang.
      ['a megabyte of noise', valid, random, [400, 431]],
    ];
    for (const [what, first, garbage, statuses] of cases) {
      const client = await RawClient.connect();
      try {
        await client.write(Buffer.concat([first, garbage]));
        const res = await client.readResponse();
        assert.equal(res.status, 200, `${what}: the valid request`);
        const refusal = await client.readResponse();
        assert.ok(statuses.includes(refusal.status), `${what}: ${refusal.status}`);
        assert.equal(refusal.header('connection'), 'close', what);
        assert.ok(await client.closedWithin(5_000), `${what}: closed`);
      } finally {
        client.destroy();
      }
    }
    assert.equal((await request('GET', '/api/entries')).status, 200, 'still serving');
  } finally {
    await server.stop();
  }
});

test('a storm of 2 MiB bodies: every one answered, memory bounded (peak RSS reported)', async (t) => {
  const { server, baseline } = await startWarm();
  const before = await peakRssKiB(server.pid);
  const clientsCount = 24;
  const rounds = 3;
  // Not a valid entry, so that no data file grows: a string that runs to the end of the body.
  const atLimit = Buffer.alloc(LIMIT, 'x');
  atLimit[0] = '"'.charCodeAt(0);
  const UNTERMINATED_AT_LIMIT =
    `Failed to parse the request body as JSON: EOF while parsing a string at line 1 column ${LIMIT}`;
  const post = (length) => rawRequest('POST', '/api/entries', {
    headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': length },
  });
  try {
    const started = Date.now();
    await Promise.all(Array.from({ length: clientsCount }, async (_, n) => {
      const client = await RawClient.connect();
      try {
        for (let r = 0; r < rounds; r++) {
          await client.write(Buffer.concat([post(LIMIT), atLimit]));
          const res = await client.readResponse({ timeout: 60_000 });
          assert.equal(res.status, 400, `client ${n} round ${r}`);
          assert.equal(res.text, UNTERMINATED_AT_LIMIT, `client ${n} round ${r}`);
        }
        // One byte over the limit: refused without reading, and the connection closes.
        await client.write(post(LIMIT + 1));
        const res = await client.readResponse({ timeout: 60_000 });
        assert.equal(res.status, 413, `client ${n}: over the limit`);
      } finally {
        client.destroy();
      }
    }));
    const peak = await peakRssKiB(server.pid);
    t.diagnostic(`${clientsCount * rounds} bodies of 2 MiB from ${clientsCount} clients in ` +
                 `${Date.now() - started} ms; peak RSS ${(peak / 1024).toFixed(1)} MiB ` +
                 `(${(before / 1024).toFixed(1)} MiB before)`);
    // Generous: each client's body and its answer in memory at once, twice over, plus the
    // allocator's and (in sanitizer builds) the sanitizer's own keeping.
    const boundMiB = 512 + clientsCount * 4 * 2 * 2;
    assert.ok(peak / 1024 < boundMiB, `peak RSS ${(peak / 1024).toFixed(1)} MiB, bound ${boundMiB} MiB`);
    assert.equal((await request('GET', '/api/entries')).status, 200, 'still serving');
    await assertNoDescriptorLeft(server, baseline, 'after the storm');
  } finally {
    await server.stop();
  }
});

// Many clients each holding a large body half-sent: the bytes held for all of them together are
// bounded. Those that would pass the budget are told to come back (503, retry-after) and closed;
// the rest wait for their bodies. Once they go, their room is free again.
test('held bodies past the buffer budget: 503 with retry-after and close; memory bounded, room given back', async (t) => {
  const BUDGET = 64 * 1024 * 1024;  // the server's default
  const LENGTH = LIMIT - 1024;      // just under the largest body
  const HOLDERS = 40;
  const fits = Math.floor(BUDGET / LENGTH);
  const { server, baseline } = await startWarm({ dataJson: [] });
  const head = rawRequest('POST', '/api/entries', {
    headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': LENGTH },
  });
  const mostOfBody = Buffer.alloc(LENGTH - 4096, 'x');
  const clients = [];
  try {
    for (let i = 0; i < HOLDERS; i++) {
      const client = await RawClient.connect();
      clients.push(client);
      client.write(Buffer.concat([head, mostOfBody])).catch(() => {});  // a refused one is closed mid-write
    }
    const refused = [];
    await eventually(() => clients.filter((c) => c.buf.length > 0 || c.closed).length >= HOLDERS - fits, 10_000);
    await sleep(300);  // and no more come
    for (const client of clients.filter((c) => c.buf.length > 0 || c.closed)) {
      const res = await client.readResponse();
      refused.push(res);
      assert.equal(res.status, 503);
      assert.equal(res.header('retry-after'), '1');
      assert.equal(res.header('content-type'), 'text/plain; charset=utf-8');
      assert.equal(res.text, 'The server is busy with other requests: try again in a moment.');
      assert.equal(res.header('connection'), 'close');
      assert.ok(await client.closedWithin(5_000), 'closed after the 503');
    }
    assert.equal(refused.length, HOLDERS - fits, `${fits} bodies fit the budget, the others are refused`);

    const rssKiB = Number(/^VmRSS:\s+(\d+) kB$/m.exec(await readFile(`/proc/${server.pid}/status`, 'utf8'))[1]);
    t.diagnostic(`${HOLDERS} held bodies of ${LENGTH} bytes: ${refused.length} refused; RSS ${(rssKiB / 1024).toFixed(1)} MiB`);
    // Generous: the budget twice over, plus the allocator's and (in sanitizer builds) the
    // sanitizer's own keeping.
    assert.ok(rssKiB / 1024 < 512, `RSS ${(rssKiB / 1024).toFixed(1)} MiB`);

    // The holders give up; their room comes back, and a body of the largest size fits again.
    for (const client of clients) client.destroy();
    const entry = JSON.stringify({ template_type: 'note', title: 'after', details: 'd'.repeat(LIMIT - 100) });
    const created = await eventually(async () => {
      const res = await request('POST', '/api/entries', {
        headers: { 'content-type': 'application/json' }, body: entry, timeout: 10_000,
      });
      return res.status === 503 ? null : res;
    });
    assert.equal(created?.status, 200, created?.text);
    await assertNoDescriptorLeft(server, baseline, 'after the holders left');
  } finally {
    for (const client of clients) client.destroy();
    await server.stop();
  }
});
