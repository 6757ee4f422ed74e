// The static files answer the same whichever way the server reaches them: on the connection's
// thread with calls that answer from the kernel's caches, on the blocking pool when those calls
// would wait (EAGAIN) or the system lacks them (ENOSYS, EPERM, EOPNOTSUPP), and with the body
// copied when sendfile is refused. The fault shim makes each call fail in turn.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, utimes, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { faultShimEnv, RawClient, rawRequest, withServer } from './harness.mjs';

const { errno } = os.constants;

// Over one 64 KiB piece, so that it streams rather than being read whole.
const LARGE_SIZE = 5 * 65_536 + 123;
const large = Buffer.alloc(LARGE_SIZE);
for (let i = 0; i < LARGE_SIZE; i++) large[i] = (i * 13 + (i >> 9)) & 0xff;
const SMALL = 'small file, read whole\n';

// Each request with the status it must get, so that equal answers cannot all be equally wrong.
const REQUESTS = [
  { target: '/small.txt', status: 200 },
  { target: '/small.txt', headers: { range: 'bytes=2-6' }, status: 206 },
  { target: '/large.bin', status: 200 },
  { target: '/large.bin', headers: { range: 'bytes=70000-200000' }, status: 206 },
  { target: '/large.bin', headers: { range: 'bytes=999999-' }, status: 416 },
  { method: 'HEAD', target: '/large.bin', status: 200 },
  { target: '/small.txt', headers: { 'if-modified-since': 'Fri, 31 Dec 9999 23:59:59 GMT' }, status: 304 },
  { target: '/missing.txt', status: 404 },
  { target: '/small.txt/below', status: 404 },
  { target: '/docs', status: 307 },
  { target: '/docs/', status: 200 },
];

// [name, fault shim settings, call that fails, whether the server stops asking after the first]
const PATHS = [
  ['lookup not in the directory cache', { QUORVET_SHIM_OPENAT2_ERRNO: errno.EAGAIN }, 'openat2', false],
  ['no cached lookup (old kernel)', { QUORVET_SHIM_OPENAT2_ERRNO: errno.ENOSYS }, 'openat2', true],
  ['cached lookup filtered out', { QUORVET_SHIM_OPENAT2_ERRNO: errno.EPERM }, 'openat2', true],
  ['body not in the page cache', { QUORVET_SHIM_PREADV2_ERRNO: errno.EAGAIN }, 'preadv2', false],
  ['no cached reads on this file system', { QUORVET_SHIM_PREADV2_ERRNO: errno.EOPNOTSUPP }, 'preadv2', true],
  ['sendfile refused', { QUORVET_SHIM_SENDFILE_ERRNO: errno.EINVAL }, 'sendfile', false],
];

let dir;
before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-static-paths-'));
  await mkdir(path.join(dir, 'static', 'docs'), { recursive: true });
  await writeFile(path.join(dir, 'static', 'small.txt'), SMALL);
  await writeFile(path.join(dir, 'static', 'large.bin'), large);
  await writeFile(path.join(dir, 'static', 'docs', 'index.html'), '<p>docs</p>');
  await writeFile(path.join(dir, 'data.json'), '[]');
  // Dated in a second long over: a file changed within the second running is sent without its
  // date, which would make the first answers differ from later ones.
  const old = new Date('2026-06-01T12:00:00Z');
  for (const name of ['small.txt', 'large.bin', 'docs/index.html']) await utimes(path.join(dir, 'static', name), old, old);
});
after(async () => { await rm(dir, { recursive: true, force: true }); });

// Every request on one keep-alive connection; each answer as its head without the date, and body.
async function answers() {
  const client = await RawClient.connect();
  try {
    const out = [];
    for (const { method = 'GET', target, headers = {} } of REQUESTS) {
      await client.write(rawRequest(method, target, { headers: { host: 'localhost', ...headers } }));
      const res = await client.readResponse({ method });
      const head = res.headers.filter(([name]) => name.toLowerCase() !== 'date');
      out.push({ status: res.status, head, body: res.body.toString('latin1') });
    }
    return out;
  } finally {
    client.destroy();
  }
}

let expected;
test('the answers taken as the reference are the right ones', async () => {
  await withServer({ dir }, async () => { expected = await answers(); });
  assert.deepEqual(expected.map((a) => a.status), REQUESTS.map((r) => r.status));
  assert.equal(expected[0].body, SMALL);
  assert.equal(expected[1].body, SMALL.slice(2, 7));
  assert.ok(Buffer.from(expected[2].body, 'latin1').equals(large));
  assert.ok(Buffer.from(expected[3].body, 'latin1').equals(large.subarray(70000, 200001)));
});

for (const [name, settings, call, once] of PATHS) {
  test(`the same answers when ${name}`, async (t) => {
    const env = faultShimEnv(t, settings);
    if (!env) return;
    assert.ok(expected, 'the reference answers were not taken');
    await withServer({ dir, env }, async (server) => {
      // Twice, so that a refusal the server should remember has its chance to be asked again.
      assert.deepEqual(await answers(), expected);
      assert.deepEqual(await answers(), expected);
      const failures = server.stderr().split(`fault shim: ${call} failed\n`).length - 1;
      // The portable build never makes these calls, so there is nothing to count there.
      if (process.env.QUORVET_PORTABLE) return;
      if (once) assert.equal(failures, 1, `${call} asked again after the system refused it`);
      else assert.ok(failures >= 2, `${call} failed ${failures} times: the path was not taken`);
    });
  });
}
