// A large listing is answered from a file: an unnamed one beside the data file; a memory file when
// the data's file system refuses unnamed files, or fills up while the listing is written; and from
// the server's own memory when memory files are refused too. The fault shim makes each step fail.
// The answers are the same bytes every way, before and after a change.
import assert from 'node:assert/strict';
import { readdir, readlink } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { faultShimEnv, request, withServer } from './harness.mjs';

const { errno } = os.constants;

// Enough entries for a listing of several encoding pieces (about 650 KB); equal creation times
// among them, so that the order of ties is part of what is compared.
const ENTRIES = Array.from({ length: 1500 }, (_, i) => ({
  id: `${i.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`,
  template_type: 'note',
  title: `${'t'.repeat(200)} ${i}`,
  description: 'd',
  tags: ['a', 'b'],
  frequency: null,
  status: 'Active',
  event_date: null,
  details: { n: i, list: [1, 2, 3] },
  created_at: `2024-01-01T00:00:${String(i % 60).padStart(2, '0')}Z`,
  updated_at: null,
}));
const DELETED = ENTRIES[7].id;

// [name, fault shim settings, the calls made to fail, where the listing must end up]
const PATHS = [
  ['unnamed files refused by the file system', { QUORVET_SHIM_UNNAMED_FILE_ERRNO: errno.EOPNOTSUPP },
    ['unnamed file'], 'memory file'],
  ['the disk full while the listing is written', { QUORVET_SHIM_UNNAMED_WRITE_ERRNO: errno.ENOSPC },
    ['unnamed write'], 'memory file'],
  ['memory files refused too', { QUORVET_SHIM_UNNAMED_FILE_ERRNO: errno.EOPNOTSUPP, QUORVET_SHIM_MEMFD_CREATE_ERRNO: errno.ENOSYS },
    ['unnamed file', 'memfd_create'], 'memory'],
];

// Where the server keeps the listing, from its open descriptors: an unnamed file in its directory
// (shown as "<dir>/#<inode> (deleted)"), a memory file ("/memfd:listing"), or neither.
async function listingPlace(server) {
  const places = [];
  const fds = `/proc/${server.pid}/fd`;
  for (const fd of await readdir(fds)) {
    const target = await readlink(path.join(fds, fd)).catch(() => '');
    if (target.startsWith(`${server.dir}/#`) && target.endsWith(' (deleted)')) places.push('unnamed file');
    if (target.startsWith('/memfd:listing')) places.push('memory file');
  }
  assert.ok(places.length <= 1, `the listing is kept in more than one place: ${places}`);
  return places[0] ?? 'memory';
}

// The listing, a delete, and the listing again; with where the listing was kept each time.
async function answers(server) {
  const out = [];
  for (const step of ['listing', 'delete', 'listing']) {
    if (step === 'delete') {
      assert.equal((await request('DELETE', `/api/entries/${DELETED}`)).status, 204);
      continue;
    }
    const res = await request('GET', '/api/entries', { timeout: 10_000 });
    assert.equal(res.status, 200);
    out.push({ body: res.body.toString('latin1'), place: await listingPlace(server) });
  }
  return out;
}

const linuxCalls = process.platform === 'linux' && !process.env.QUORVET_PORTABLE;

let expected;
test('the reference listing: from an unnamed file, latest first, the deleted entry gone', async () => {
  await withServer({ dataJson: ENTRIES }, async (server) => { expected = await answers(server); });
  const [before, after] = expected.map(({ body }) => JSON.parse(body));
  assert.equal(before.length, ENTRIES.length);
  assert.equal(after.length, ENTRIES.length - 1);
  assert.ok(before.some((e) => e.id === DELETED) && !after.some((e) => e.id === DELETED));
  assert.equal(before[0].created_at, '2024-01-01T00:00:59Z');
  // Ties keep the stored order.
  assert.deepEqual(before.slice(0, 3).map((e) => e.details.n), [59, 119, 179]);
  for (const { place } of expected) assert.equal(place, linuxCalls ? 'unnamed file' : 'memory');
});

for (const [name, settings, calls, place] of PATHS) {
  test(`the same listing when ${name}`, async (t) => {
    const env = faultShimEnv(t, settings);
    if (!env) return;
    assert.ok(expected, 'the reference answers were not taken');
    await withServer({ dataJson: ENTRIES, env }, async (server) => {
      const got = await answers(server);
      assert.deepEqual(got.map((a) => a.body), expected.map((a) => a.body));
      // The portable build makes none of these calls, so there is nothing to count there.
      if (!linuxCalls) return;
      for (const answer of got) assert.equal(answer.place, place);
      for (const call of calls) {
        assert.ok(server.stderr().includes(`fault shim: ${call} failed\n`), `${call} was not made: ${server.stderr()}`);
      }
    });
  });
}
