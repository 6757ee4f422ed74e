// The entries API seen from outside: listing order, what creating, updating and deleting store and
// answer, the data file after each change, a save that fails, the rejections with their exact
// texts, and many clients creating at once.
import assert from 'node:assert/strict';
import { access, chmod, constants, mkdtemp, open, readFile, rm, stat, writeFile } from 'node:fs/promises';
import os from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { canRunAsNobody, faultShimEnv, NOBODY, RawClient, rawRequest, request, withServer } from './harness.mjs';

const JSON_TYPE = { 'content-type': 'application/json' };
const SAVED = 'Database saved to data.json\n';
const LIMIT = 2_097_152;
const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const NIL = '00000000-0000-0000-0000-000000000000';
const ID_A = '67e55044-10b1-426f-9247-bb680e5fe0c8';
const ID_B = 'c0ffee00-1234-4abc-8def-0123456789ab';

// A complete stored entry, as the data file holds it.
const stored = (fields) => ({
  id: ID_A,
  template_type: 'note',
  title: 'title',
  description: 'text',
  tags: ['a', 'b'],
  frequency: 'daily',
  status: 'Done',
  event_date: '2025-06-01T09:00:00Z',
  details: { k: [1, 'x'] },
  created_at: '2024-01-01T00:00:00Z',
  updated_at: null,
  ...fields,
});

const list = async () => {
  const res = await request('GET', '/api/entries');
  assert.equal(res.status, 200);
  return JSON.parse(res.text);
};
const post = (body, headers = JSON_TYPE) =>
  request('POST', '/api/entries', { headers, body: typeof body === 'string' ? body : JSON.stringify(body) });
const put = (id, body, headers = JSON_TYPE) =>
  request('PUT', `/api/entries/${id}`, { headers, body: typeof body === 'string' ? body : JSON.stringify(body) });
const del = (id, options) => request('DELETE', `/api/entries/${id}`, options);

const dataFile = async (server) => JSON.parse(await readFile(`${server.dir}/data.json`, 'utf8'));
const dataInode = async (server) => (await stat(`${server.dir}/data.json`)).ino;
const saves = (server) => server.stdout().split(SAVED).length - 1;
// Waits for the n-th save line: standard output and the answer travel on different pipes.
const waitForSaves = (server, n) => server.waitForStdout(SAVED.repeat(n));

// Milliseconds since the epoch of an RFC 3339 text written by the server (any fraction digits).
const millis = (text) => Date.parse(text.replace(/(\.\d{3})\d*Z$/, '$1Z'));

test('listing: latest first, chronologically, ties in stored order; the file keeps stored order', async () => {
  // Stored order A..F. B's offset puts it after the others though its text sorts first; D is a
  // leap second, after E's last nanosecond of 23:59:59; A and C tie and keep their order.
  const ids = ['a', 'b', 'c', 'd', 'e', 'f'].map((c) => `${c.repeat(8)}-0000-4000-8000-${'0'.repeat(12)}`);
  const created = [
    '2024-01-02T00:30:00Z', '2024-01-01T23:00:00-02:00', '2024-01-02T00:30:00Z',
    '2016-12-31T23:59:60Z', '2016-12-31T23:59:59.999999999Z', '2024-01-02T00:30:00.000000001Z',
  ];
  const dataJson = ids.map((id, i) => stored({ id, created_at: created[i], title: `t${i}` }));
  await withServer({ dataJson }, async (server) => {
    // A body and a query string on the GET are ignored.
    const res = await request('GET', '/api/entries?sort=asc', { body: '{"x":1}' });
    assert.equal(res.status, 200);
    assert.equal(res.header('content-type'), 'application/json');
    assert.equal(res.headerCount('content-type'), 1);
    const listed = JSON.parse(res.text);
    assert.deepEqual(listed.map((e) => e.id[0]), ['b', 'f', 'a', 'c', 'd', 'e']);
    assert.equal(listed[0].created_at, '2024-01-02T01:00:00Z');
    assert.equal(listed[4].created_at, '2016-12-31T23:59:60Z');
    // Compact: nothing outside strings but the tokens, members in field order.
    assert.equal(res.text, JSON.stringify(listed));
    assert.ok(res.text.startsWith('[{"id":'));

    // HEAD: the same head, no body.
    const head = await request('HEAD', '/api/entries');
    assert.equal(head.status, 200);
    assert.equal(head.header('content-length'), String(res.body.length));
    assert.equal(head.header('content-type'), 'application/json');
    assert.equal(head.body.length, 0);

    assert.equal(saves(server), 0, 'listing never saves');
    // The next save writes stored order, not listing order.
    assert.equal((await del(NIL)).status, 204);
    await waitForSaves(server, 1);
    assert.deepEqual((await dataFile(server)).map((e) => e.id[0]), ['a', 'b', 'c', 'd', 'e', 'f']);
  });
});

test('listing an empty store: exactly []', async () => {
  await withServer({}, async () => {
    const res = await request('GET', '/api/entries');
    assert.equal(res.status, 200);
    assert.equal(res.header('content-type'), 'application/json');
    assert.equal(res.text, '[]');
  });
});

test('create: id, created_at and status completed; the rest stored as sent; answer = stored', async () => {
  await withServer({ dataJson: [] }, async (server) => {
    const before = Date.now();
    const first = await post({
      template_type: 'task', title: 'first', status: 'Done', created_at: '2001-01-01T00:00:00Z',
      updated_at: '2030-05-06T07:08:09.250Z', details: { k: [1, 'x'] }, tags: ['a'],
    });
    const after = Date.now();
    assert.equal(first.status, 200);
    assert.equal(first.header('content-type'), 'application/json');
    const a = JSON.parse(first.text);
    assert.match(a.id, V4);
    assert.equal(a.status, 'Active');
    assert.ok(millis(a.created_at) >= before - 1 && millis(a.created_at) <= after + 1, a.created_at);
    assert.deepEqual({ ...a, id: undefined, created_at: undefined }, {
      id: undefined, template_type: 'task', title: 'first', description: '', tags: ['a'], frequency: null,
      status: 'Active', event_date: null, details: { k: [1, 'x'] }, created_at: undefined,
      updated_at: '2030-05-06T07:08:09.250Z',
    });

    // The nil id is replaced; without updated_at it stays null.
    const second = JSON.parse((await post({ id: NIL, template_type: 'n', title: 'second', details: null })).text);
    assert.match(second.id, V4);
    assert.equal(second.updated_at, null);
    // An id already stored makes a second entry with it.
    const dup = await post({ id: a.id.toUpperCase(), template_type: 'n', title: 'dup', details: 1 });
    assert.equal(dup.status, 200);
    const third = JSON.parse(dup.text);
    assert.equal(third.id, a.id);

    // Latest first; each element is exactly what its creation answered.
    assert.deepEqual(await list(), [third, second, a]);
    await waitForSaves(server, 3);
    assert.deepEqual(await dataFile(server), [a, second, third]);
  });
});

test('update: six fields replaced wholesale, the rest kept; upper-case and other id forms find it', async () => {
  const p = stored({ id: ID_A, title: 'first of A', created_at: '2024-03-01T00:00:00Z' });
  const q = stored({ id: ID_B, title: 'B', created_at: '2024-02-01T00:00:00Z' });
  const r = stored({ id: ID_A, title: 'second of A', created_at: '2024-01-01T00:00:00Z' });
  await withServer({ dataJson: [p, q, r] }, async (server) => {
    const before = Date.now();
    // Omitted description, tags, frequency and event_date are cleared; id, template_type,
    // status, created_at and updated_at of the body are ignored.
    const res = await put(ID_A.toUpperCase(), {
      id: ID_B, template_type: 'changed', title: 'new', status: 'Archived', created_at: '2099-01-01T00:00:00Z',
      updated_at: '1999-01-01T00:00:00Z', details: { n: 1 },
    });
    const after = Date.now();
    assert.equal(res.status, 200);
    assert.equal(res.text, '');
    assert.equal(res.header('content-type'), undefined);
    let listed = await list();
    const changed = listed[0];
    assert.ok(millis(changed.updated_at) >= before - 1 && millis(changed.updated_at) <= after + 1);
    assert.deepEqual({ ...changed, updated_at: undefined }, {
      ...p, title: 'new', description: '', tags: [], frequency: null, event_date: null, details: { n: 1 },
      updated_at: undefined,
    });
    // Only the first of two entries with the id changed; the order still follows created_at.
    assert.deepEqual(listed.slice(1), [q, r]);
    await waitForSaves(server, 1);
    assert.deepEqual((await dataFile(server)).map((e) => e.title), ['new', 'B', 'second of A']);

    // All six given, through the braced form of the id.
    const six = {
      template_type: 'x', title: 'six', description: 'd', tags: ['t'], frequency: 'weekly',
      event_date: '2026-01-02T03:04:05.123456Z', details: [true, null],
    };
    assert.equal((await put(`%7B${ID_A}%7D`, six)).status, 200);
    listed = await list();
    const { template_type: _ignored, ...replaced } = six;
    assert.deepEqual({ ...listed[0], updated_at: undefined }, { ...p, ...replaced, updated_at: undefined });
  });
});

test('update of an unknown id: 404 with an empty body, and the data file is not rewritten', async () => {
  await withServer({ dataJson: [stored({})] }, async (server) => {
    const inode = await dataInode(server);
    const text = await readFile(`${server.dir}/data.json`, 'utf8');
    const res = await put(ID_B, { template_type: 'n', title: 't', details: null });
    assert.equal(res.status, 404);
    assert.equal(res.text, '');
    assert.equal(res.header('content-type'), undefined);
    assert.equal(await dataInode(server), inode);
    assert.equal(await readFile(`${server.dir}/data.json`, 'utf8'), text);
    assert.equal(saves(server), 0);
    assert.deepEqual(await list(), [stored({})]);
  });
});

// A clock set before 1970 leaves a create or an update without a time to stamp. Such a request
// ends without an answer and changes nothing; once the clock is right again, everything works.
test('a clock before 1970: a create and an update end unanswered, change nothing, and leave the list usable', async (t) => {
  const dir = await mkdtemp(join(os.tmpdir(), 'quorvet-clock-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const wrong = join(dir, 'clock-wrong');
  const env = faultShimEnv(t, { QUORVET_SHIM_CLOCK_BEFORE_1970_WHILE: wrong });
  if (!env) return;
  await withServer({ dataJson: [stored({})], env }, async (server) => {
    const text = await readFile(`${server.dir}/data.json`, 'utf8');
    await writeFile(wrong, '');
    // Complete bodies: reading one needs no clock, so the update gets as far as stamping itself.
    const change = stored({ id: ID_B, title: 'changed' });
    for (const attempt of [() => post(change), () => put(ID_A, change)]) {
      await assert.rejects(attempt(), /connection closed before a complete response/);
    }
    await rm(wrong);
    assert.deepEqual(await list(), [stored({})]);
    assert.equal(await readFile(`${server.dir}/data.json`, 'utf8'), text);
    assert.equal(saves(server), 0);
    assert.match(server.stderr(), /system time before Unix epoch/);

    assert.equal((await put(ID_A, change)).status, 200);
    const [after] = await list();
    assert.equal(after.title, 'changed');
    assert.notEqual(after.updated_at, null);
  });
});

test('delete: every entry with the id goes, found or not the file is rewritten, a body is ignored', async () => {
  const entries = [stored({ id: ID_A, title: '1' }), stored({ id: ID_B, title: '2' }), stored({ id: ID_A, title: '3' })];
  await withServer({ dataJson: entries }, async (server) => {
    const res = await del(`urn:uuid:${ID_A}`);
    assert.equal(res.status, 204);
    assert.equal(res.header('content-type'), undefined);
    assert.equal(res.header('content-length'), undefined);
    assert.deepEqual(await list(), [entries[1]]);
    await waitForSaves(server, 1);
    assert.deepEqual(await dataFile(server), [entries[1]]);

    // Nothing has the id: still 204, and the file is written again (a new file takes its place).
    const inode = await dataInode(server);
    assert.equal((await del(ID_A, { headers: JSON_TYPE, body: '{"not":"read"' })).status, 204);
    await waitForSaves(server, 2);
    assert.notEqual(await dataInode(server), inode);

    // The 32-digit form in upper case finds the last one; the file is an empty array.
    assert.equal((await del(ID_B.replaceAll('-', '').toUpperCase())).status, 204);
    await waitForSaves(server, 3);
    assert.equal(await readFile(`${server.dir}/data.json`, 'utf8'), '[]');
  });
});

// Root writes into any directory, so the server runs as an unprivileged user here.
const FAILED_SAVE = 'Could not save data.json: Permission denied (os error 13). ' +
  'The change is kept in memory and will be written by the next successful save.';

test('a failed save answers 500 with the reason; the change stays and the next save writes it', async (t) => {
  if (!canRunAsNobody()) {
    t.skip('setpriv cannot run the server as an unprivileged user here, so no save can be made to fail');
    return;
  }
  // The directory must be open to the server's user while it starts.
  await withServer({ dataJson: [], shell: 'chmod 0777 . && chmod 0666 data.json', prefix: NOBODY }, async (server) => {
    try {
      await access(server.dir, constants.W_OK);
    } catch {
      t.skip('the test directory cannot be made writable');
      return;
    }
    const kept = JSON.parse((await post({ template_type: 'n', title: 'kept', details: null })).text);
    await waitForSaves(server, 1);

    await chmod(server.dir, 0o555);
    const created = await post({ template_type: 'n', title: 'in memory', details: null });
    const updated = await put(kept.id, { template_type: 'n', title: 'changed', details: null });
    const deleted = await del(ID_B);
    for (const [what, res] of [['create', created], ['update', updated], ['delete', deleted]]) {
      assert.equal(res.status, 500, what);
      assert.equal(res.header('content-type'), 'text/plain; charset=utf-8', what);
      assert.equal(res.text, FAILED_SAVE, what);
    }
    assert.deepEqual((await list()).map((e) => e.title), ['in memory', 'changed']);
    assert.deepEqual((await dataFile(server)).map((e) => e.title), ['kept']);
    const line = 'CRITICAL ERROR: Could not save data.json: Permission denied (os error 13)\n';
    assert.equal(await server.waitForStderr(line.repeat(3)), line.repeat(3));

    await chmod(server.dir, 0o777);
    assert.equal((await del(ID_B)).status, 204);
    await waitForSaves(server, 2);
    assert.deepEqual((await dataFile(server)).map((e) => e.title), ['changed', 'in memory']);
  });
});

// ---- Rejections: each row is sent on its own connection; none may touch the list or the file.

const ENTRY = '{"template_type":"n","title":"t","details":null';
const BAD_JSON = 'Failed to parse the request body as JSON: ';
const NOT_ENTRY = 'Failed to deserialize the JSON body into the target type: ';
const NOT_JSON_TYPE = 'Expected request with `Content-Type: application/json`';
const TOO_LARGE = 'Failed to buffer the request body: length limit exceeded';
const BAD_ID = 'Invalid URL: UUID parsing failed: ';
const INVALID_CHAR = 'invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found';
const nested = (open, close, levels) => `${ENTRY.replace(',"details":null', '')},"details":${open.repeat(levels - 1)}1${close.repeat(levels - 1)}}`;
// An entry of exactly `size` bytes: white space before the object.
const padded = (size) => `${' '.repeat(size - ENTRY.length - 1)}${ENTRY}}`;

const accepted = (type) => ({ headers: { 'content-type': type }, body: `${ENTRY}}`, status: 200 });
const refusedType = (type) => ({
  headers: type === undefined ? {} : { 'content-type': type }, body: `${ENTRY}}`, status: 415, text: NOT_JSON_TYPE,
});
const body = (text, status, message) => ({ body: text, status, text: message });
const path = (target, status, message) => ({ method: 'DELETE', target, status, text: message });

const REJECTION_CASES = {
  'application/json': accepted('application/json'),
  'Application/JSON': accepted('Application/JSON'),
  'with a charset': accepted('application/json; charset=utf-8'),
  'quoted parameter': accepted('application/json;charset="utf-8"'),
  'upper case with parameter': accepted('APPLICATION/JSON;charset=utf-8'),
  '+json suffix': accepted('application/problem+json'),
  'ld+json': accepted('application/ld+json'),
  'suffix and parameter': accepted('application/vnd.api+json; q=1'),
  'no content type': refusedType(undefined),
  'text/plain': refusedType('text/plain'),
  'text/json': refusedType('text/json'),
  'application/jsonx': refusedType('application/jsonx'),
  'space before ;': refusedType('application/json ; charset=utf-8'),
  'parameter without =': refusedType('application/json; charset'),
  '*/*': refusedType('*/*'),

  '2,097,152 bytes': { body: padded(LIMIT), status: 200 },
  '2,097,153 bytes': { body: padded(LIMIT + 1), status: 413, text: TOO_LARGE },
  '3 MB of text/plain: 415, not 413': { headers: { 'content-type': 'text/plain' }, body: padded(3_000_000), status: 415, text: NOT_JSON_TYPE },

  'empty body': body('', 400, `${BAD_JSON}EOF while parsing a value at line 1 column 0`),
  'blank body': body('   ', 400, `${BAD_JSON}EOF while parsing a value at line 1 column 3`),
  '{}': body('{}', 422, `${NOT_ENTRY}missing field \`template_type\` at line 1 column 2`),
  'details missing': body('{"template_type":"n","title":"t"}', 422, `${NOT_ENTRY}missing field \`details\` at line 1 column 33`),
  'integer for a text': body('{"template_type": 5}', 422,
    `${NOT_ENTRY}template_type: invalid type: integer \`5\`, expected a string at line 1 column 19`),
  'tag of the wrong type': body(`${ENTRY},"tags":["a",3]}`, 422,
    `${NOT_ENTRY}tags[1]: invalid type: integer \`3\`, expected a string at line 1 column 61`),
  'string for the tags': body(`${ENTRY},"tags":"a"}`, 422,
    `${NOT_ENTRY}tags: invalid type: string "a", expected a sequence at line 1 column 58`),
  'sequence for frequency': body(`${ENTRY},"frequency":[]}`, 422,
    `${NOT_ENTRY}frequency: invalid type: sequence, expected a string at line 1 column 60`),
  'status still decoded': body(`${ENTRY},"status":1.5}`, 422,
    `${NOT_ENTRY}status: invalid type: floating point \`1.5\`, expected a string at line 1 column 60`),
  'created_at still decoded': body(`${ENTRY},"created_at":"yesterday"}`, 422,
    `${NOT_ENTRY}created_at: input contains invalid characters at line 1 column 72`),
  'id not a UUID': body(`${ENTRY},"id":"abc"}`, 422,
    `${NOT_ENTRY}id: UUID parsing failed: invalid length: expected length 32 for simple format, found 3 at line 1 column 58`),
  'duplicate member': body(`${ENTRY},"title":"again"}`, 422, `${NOT_ENTRY}duplicate field \`title\` at line 1 column 55`),
  'a number': body('5', 422, `${NOT_ENTRY}invalid type: integer \`5\`, expected struct Entry at line 1 column 1`),
  'trailing comma': body('{"title": "x", }', 400, `${BAD_JSON}trailing comma at line 1 column 16`),
  'missing value': body('{"title": }', 400, `${BAD_JSON}title: expected value at line 1 column 11`),
  'byte-order mark': body('\ufeff{}', 400, `${BAD_JSON}expected value at line 1 column 1`),
  'deep path of a syntax error': body(`${ENTRY.replace('null', '')}{"a":{"b":[{"c":tru}]}}}`, 400,
    `${BAD_JSON}details.a.b[0].c: expected ident at line 1 column 63`),
  'position on a later line': body('{\n  "title": "x"\n  "details": 1}', 400,
    `${BAD_JSON}expected \`,\` or \`}\` at line 3 column 3`),
  'body ends inside a list': body(`${ENTRY.replace('null', '')}[`, 400, `${BAD_JSON}details: EOF while parsing a list at line 1 column 44`),
  'trailing text after the entry': body(`${ENTRY}}xyz`, 200),
  'a second object after the entry': body(`${ENTRY}}{"second":`, 200),
  '127 levels of arrays': body(nested('[', ']', 127), 200),
  '128 levels of arrays': body(nested('[', ']', 128), 400,
    `${BAD_JSON}details${'[0]'.repeat(126)}: recursion limit exceeded at line 1 column 170`),
  '127 levels of objects': body(nested('{"a":', '}', 127), 200),
  '128 levels of objects': body(nested('{"a":', '}', 128), 400,
    `${BAD_JSON}details${'.a'.repeat(126)}: recursion limit exceeded at line 1 column 674`),

  'id too short': path('abc', 400, `${BAD_ID}invalid length: expected length 32 for simple format, found 3`),
  'id with a bad character': path(`${ID_A.slice(0, -1)}g`, 400, `${BAD_ID}${INVALID_CHAR} \`g\` at 36`),
  'id with four groups': path('67e55044-10b1-426f-9247', 400, `${BAD_ID}invalid group count: expected 5, found 4`),
  'id with a short first group': path('67e5504-410b1-426f-9247-bb680e5fe0c8', 400,
    `${BAD_ID}invalid group length in group 0: expected 8, found 7`),
  'braced id one digit short': path('%7B67e55044-10b1-426f-9247-bb680e5fe0c%7D', 400,
    `${BAD_ID}invalid group length in group 4: expected 12, found 11`),
  'upper-case urn prefix': path(`URN:UUID:${ID_A}`, 400, `${BAD_ID}${INVALID_CHAR} \`U\` at 1`),
  'id not UTF-8': path('%FF', 400, 'Invalid URL: Invalid UTF-8 in `id`'),
  'bad id before a bad body': { method: 'PUT', target: 'abc', headers: { 'content-type': 'text/plain' }, body: '{',
    status: 400, text: `${BAD_ID}invalid length: expected length 32 for simple format, found 3` },
  'bad id before an oversized body': { method: 'PUT', target: 'abc', body: padded(3_000_000),
    status: 400, text: `${BAD_ID}invalid length: expected length 32 for simple format, found 3` },
};

test('rejections: exact status and text; accepted variants create; rejected ones change nothing', async () => {
  await withServer({ dataJson: [] }, async (server) => {
    // Held open so that the file system cannot give its inode number to a later save's file.
    const original = await open(`${server.dir}/data.json`);
    const inode = (await original.stat()).ino;
    let created = 0;
    for (const [what, c] of Object.entries(REJECTION_CASES)) {
      const method = c.method ?? 'POST';
      const target = c.target === undefined ? '/api/entries' : `/api/entries/${c.target}`;
      const headers = c.headers ?? JSON_TYPE;
      const res = await request(method, target, { headers, body: c.body });
      assert.equal(res.status, c.status, what);
      if (c.status === 200) {
        created += 1;
        assert.equal(JSON.parse(res.text).title, 't', what);
        continue;
      }
      assert.equal(res.text, c.text, what);
      assert.equal(res.header('content-type'), 'text/plain; charset=utf-8', what);
      // Each created entry was saved once; a rejection adds neither an entry nor a save.
      assert.equal((await list()).length, created, what);
    }
    await waitForSaves(server, created);
    assert.equal(saves(server), created);
    assert.equal((await dataFile(server)).length, created);
    assert.notEqual(await dataInode(server), inode);
    await original.close();
  });
});

test('rejections leave the file untouched and print no save message', async () => {
  await withServer({ dataJson: [stored({})] }, async (server) => {
    const inode = await dataInode(server);
    for (const c of [REJECTION_CASES['{}'], REJECTION_CASES['no content type'], REJECTION_CASES['id too short']]) {
      const res = await request(c.method ?? 'POST', c.target ? `/api/entries/${c.target}` : '/api/entries',
        { headers: c.headers ?? JSON_TYPE, body: c.body });
      assert.equal(res.status, c.status);
    }
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(server.stdout().includes(SAVED), false);
    assert.equal(await dataInode(server), inode);
  });
});

// ---- Concurrency

test('200 creates from 20 parallel clients: all listed, all saved, the file valid throughout', async () => {
  const CLIENTS = 20;
  const PER_CLIENT = 10;
  await withServer({ dataJson: [] }, async (server) => {
    let running = true;
    let samples = 0;
    let lastLength = 0;
    // Reads the file as fast as it can while the creates run: it must parse every time, and it
    // never loses entries (saves do not overlap, and each writes the list as it stands).
    const sampler = (async () => {
      while (running) {
        const text = await readFile(`${server.dir}/data.json`, 'utf8');
        const entries = JSON.parse(text);
        assert.ok(entries.length >= lastLength, `the file went from ${lastLength} to ${entries.length} entries`);
        lastLength = entries.length;
        samples += 1;
        await new Promise((r) => setImmediate(r));
      }
    })();
    const client = async (c) => {
      const connection = await RawClient.connect();
      const ids = [];
      try {
        for (let i = 0; i < PER_CLIENT; i++) {
          const body = JSON.stringify({ template_type: 'n', title: `c${c}-${i}`, details: { c, i } });
          await connection.write(rawRequest('POST', '/api/entries', {
            headers: { host: 'localhost', ...JSON_TYPE, 'content-length': Buffer.byteLength(body) }, body,
          }));
          const res = await connection.readResponse();
          assert.equal(res.status, 200);
          ids.push(JSON.parse(res.text).id);
        }
      } finally {
        connection.destroy();
      }
      return ids;
    };
    let ids;
    try {
      ids = (await Promise.all(Array.from({ length: CLIENTS }, (_, c) => client(c)))).flat();
    } finally {
      running = false;
      await sampler;
    }
    assert.ok(samples > 2, `the file was sampled only ${samples} times`);
    assert.equal(new Set(ids).size, CLIENTS * PER_CLIENT);
    const sorted = [...ids].sort();
    assert.deepEqual((await list()).map((e) => e.id).sort(), sorted);
    await waitForSaves(server, CLIENTS * PER_CLIENT);
    assert.deepEqual((await dataFile(server)).map((e) => e.id).sort(), sorted);
  });
});
