// Small files are kept in memory and missing paths remembered between requests; every change to
// the static directory must still be seen by the very next request: a file rewritten in place
// (same size, same modification time), replaced by a rename, deleted; a directory renamed, the
// static directory itself replaced; a file created where a missing path was remembered.
import assert from 'node:assert/strict';
import { mkdir, rename, rm, unlink, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { RawClient, rawRequest, startServer } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Files are kept only once their times are this old (plus the second their times are cut to).
const SETTLE_MS = 4_000;
// An old modification time, set again after a rewrite so that only the content differs.
const OLD = new Date('2020-01-02T03:04:05Z');

let server;
let root;
const put = async (name, content) => {
  await mkdir(path.dirname(path.join(root, name)), { recursive: true });
  await writeFile(path.join(root, name), content);
  await utimes(path.join(root, name), OLD, OLD);
};

before(async () => {
  server = await startServer({ dataJson: [] });
  root = path.join(server.dir, 'static');
  await put('in-place.css', 'aaaa');
  await put('renamed.css', 'old bytes');
  await put('gone.css', 'here');
  await put('dir/x.css', 'in dir');
  await put('root.css', 'first root');
  await sleep(SETTLE_MS);
});
after(async () => { await server?.stop(); });

const answer = (res) => [res.status, res.status === 200 ? res.body.toString() : ''];
const getRequest = (target) => rawRequest('GET', target, { headers: { host: 'localhost' } });

// Sends each request once the previous one is answered: [status, body] of each answer.
async function getOn(client, targets) {
  const out = [];
  for (const target of targets) {
    await client.write(getRequest(target));
    out.push(answer(await client.readResponse()));
  }
  return out;
}

// Sends every request in one write (pipelined), then reads the answers in order.
async function getPipelined(client, targets) {
  await client.write(Buffer.concat(targets.map(getRequest)));
  const out = [];
  for (const _ of targets) out.push(answer(await client.readResponse()));
  return out;
}

// Every request on one fresh keep-alive connection, one after another.
async function get(...targets) {
  const client = await RawClient.connect();
  try {
    return await getOn(client, targets);
  } finally {
    client.destroy();
  }
}

// Each case asks twice for its paths (the first answer keeps them, the second comes from what was
// kept), makes its change, then asks again: on the same connection, all at once and twice over,
// so that every one of those requests came after the change; then on a new connection.
const CASES = [
  {
    name: 'a file rewritten in place with the same size and modification time',
    before: [['/in-place.css', 200, 'aaaa']],
    change: () => put('in-place.css', 'bbbb'),
    after: [['/in-place.css', 200, 'bbbb']],
  },
  {
    name: 'a file replaced by a rename',
    before: [['/renamed.css', 200, 'old bytes']],
    change: async () => {
      await writeFile(path.join(server.dir, 'renamed.tmp'), 'new bytes');
      await utimes(path.join(server.dir, 'renamed.tmp'), OLD, OLD);
      await rename(path.join(server.dir, 'renamed.tmp'), path.join(root, 'renamed.css'));
    },
    after: [['/renamed.css', 200, 'new bytes']],
  },
  {
    name: 'a file deleted',
    before: [['/gone.css', 200, 'here']],
    change: () => unlink(path.join(root, 'gone.css')),
    after: [['/gone.css', 404, '']],
  },
  {
    name: 'a directory renamed',
    before: [['/dir/x.css', 200, 'in dir'], ['/dir2/x.css', 404, '']],
    change: () => rename(path.join(root, 'dir'), path.join(root, 'dir2')),
    after: [['/dir/x.css', 404, ''], ['/dir2/x.css', 200, 'in dir']],
  },
  {
    name: 'a file created where it was missing, in a directory that was missing too',
    before: [['/later.css', 404, ''], ['/new-dir/later.css', 404, ''], ['/gone.css/below', 404, '']],
    change: async () => {
      await put('later.css', 'later');
      await put('new-dir/later.css', 'deeper');
    },
    after: [['/later.css', 200, 'later'], ['/new-dir/later.css', 200, 'deeper']],
  },
  {
    name: 'the static directory itself replaced',
    before: [['/root.css', 200, 'first root'], ['/only-new.css', 404, '']],
    change: async () => {
      const fresh = path.join(server.dir, 'fresh');
      await mkdir(fresh);
      await writeFile(path.join(fresh, 'root.css'), 'second root');
      await writeFile(path.join(fresh, 'only-new.css'), 'new');
      await rename(root, path.join(server.dir, 'old-static'));
      await rename(fresh, root);
    },
    after: [['/root.css', 200, 'second root'], ['/only-new.css', 200, 'new']],
  },
];

for (const { name, before: first, change, after: then } of CASES) {
  test(`the next request sees ${name}`, async () => {
    const targets = first.map(([target]) => target);
    const expected = first.map(([, status, body]) => [status, body]);
    const again = then.map(([target]) => target);
    const expectedAgain = then.map(([, status, body]) => [status, body]);
    const client = await RawClient.connect();
    try {
      assert.deepEqual(await getOn(client, [...targets, ...targets]), [...expected, ...expected]);
      await change();
      assert.deepEqual(await getPipelined(client, [...again, ...again]), [...expectedAgain, ...expectedAgain]);
    } finally {
      client.destroy();
    }
    assert.deepEqual(await get(...again), expectedAgain);
  });
}

test('a removed static directory leaves every path missing until it is back', async () => {
  await put('back.css', 'back');
  await rm(root, { recursive: true });
  assert.deepEqual(await get('/back.css', '/back.css'), [[404, ''], [404, '']]);
  await put('back.css', 'back');
  assert.deepEqual(await get('/back.css'), [[200, 'back']]);
});
