// Crash safety: the server is killed with SIGKILL at a random moment during a storm of creates,
// updates and deletes, and started again on the same directory, many times over. After every kill
// data.json must load as a whole JSON array and hold every change whose answer reached a client;
// only the changes still in flight at the kill may have gone either way.
//
// Each client owns the entries it created, so the changes to one entry come one after another and
// "the last acknowledged change" is well defined. Clients choose the ids they create, so that a
// create in flight at the kill is recognised if it reached the file.
//
// The random choices follow a seed (printed; set QUORVET_CRASH_SEED to repeat a run).

import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { randomUUID } from 'node:crypto';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { request, startServer } from './harness.mjs';

const ROUNDS = 50;
const CLIENTS = 4;
const MIN_KILL_DELAY_MS = 20;
const MAX_KILL_DELAY_MS = 300;
const MAX_OWNED = 25; // live entries per client, which bounds the file's size
const MEDIUM_BODY_BYTES = 8192;
const JSON_TYPE = { 'content-type': 'application/json' };
// The save writes a temporary file beside data.json and renames it over the file.
const TEMP_NAME = /^\.data\.json\.tmp-/;
const SET_ASIDE_NAME = /^data\.json\.unreadable-/;

// Small deterministic generator (mulberry32).
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)) };
}

function description(rand) {
  const length = rand.next() < 0.7 ? rand.int(0, 100) : rand.int(1024, MEDIUM_BODY_BYTES);
  return 'd'.repeat(length);
}

// One client's storm: changes to its own entries, one at a time, until the server is gone.
// `known` (id -> { title, owner }) is updated with every acknowledged change. Returns the change
// in flight when the connection failed (or null) and the count of acknowledged changes.
async function storm(c, round, rand, known, unexpected) {
  let acked = 0;
  for (let n = 0; ; n++) {
    const owned = [...known].filter(([, e]) => e.owner === c).map(([id]) => id);
    const roll = rand.next();
    const title = `c${c}-r${round}-n${n} é✓`;
    let op;
    if (owned.length === 0 || (owned.length < MAX_OWNED && roll < 0.4)) {
      op = { kind: 'create', id: randomUUID(), title };
    } else if (roll < 0.75) {
      op = { kind: 'update', id: owned[rand.int(0, owned.length - 1)], title };
    } else {
      op = { kind: 'delete', id: owned[rand.int(0, owned.length - 1)] };
    }
    const body = op.kind === 'delete' ? undefined : JSON.stringify({
      ...(op.kind === 'create' ? { id: op.id } : {}),
      template_type: 'note', title: op.title, description: description(rand),
      tags: ['crash'], details: { round, n },
    });
    let res;
    try {
      res = op.kind === 'create' ? await request('POST', '/api/entries', { headers: JSON_TYPE, body })
        : op.kind === 'update' ? await request('PUT', `/api/entries/${op.id}`, { headers: JSON_TYPE, body })
          : await request('DELETE', `/api/entries/${op.id}`);
    } catch {
      return { inFlight: op, acked }; // refused, reset or cut short: the server is gone
    }
    const expected = op.kind === 'delete' ? 204 : 200;
    if (res.status !== expected) {
      unexpected.push(`${op.kind} ${op.id}: ${res.status} ${res.text}`);
      return { inFlight: op, acked };
    }
    acked += 1;
    if (op.kind === 'delete') known.delete(op.id);
    else known.set(op.id, { title: op.title, owner: c });
  }
}

async function tempNames(dir) {
  return (await readdir(dir)).filter((n) => TEMP_NAME.test(n));
}

test('data.json survives SIGKILL during a storm of changes and keeps every acknowledged one', async () => {
  const seed = Number(process.env.QUORVET_CRASH_SEED ?? Math.floor(Math.random() * 2 ** 32));
  console.log(`crash test seed ${seed}`);
  const rand = generator(seed);
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-crash-'));
  await writeFile(path.join(dir, 'data.json'), '[]');
  // What the file is known to hold: id -> { title, owner }.
  let known = new Map();
  let kills = 0;
  let ackedTotal = 0;
  let entriesChecked = 0;
  let killsLeavingTemp = 0;
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const server = await startServer({ dir });
      try {
        // A temporary file left by the previous kill is cleared when the server loads the list.
        assert.deepEqual(await tempNames(dir), [], `round ${round}: stale temporary files at start`);
        const listed = JSON.parse((await request('GET', '/api/entries')).text);
        assert.deepEqual(new Map(listed.map((e) => [e.id, e.title])),
          new Map([...known].map(([id, e]) => [id, e.title])), `round ${round}: the server loaded the file`);

        const unexpected = [];
        const storms = Array.from({ length: CLIENTS }, (_, c) =>
          storm(c, round, generator(rand.int(0, 2 ** 32 - 1)), known, unexpected));
        await new Promise((r) => setTimeout(r, rand.int(MIN_KILL_DELAY_MS, MAX_KILL_DELAY_MS)));
        process.kill(server.pid, 'SIGKILL');
        kills += 1;
        await server.exited;
        const results = await Promise.all(storms);
        assert.deepEqual(unexpected, [], `round ${round}: answers other than success`);
        ackedTotal += results.reduce((sum, r) => sum + r.acked, 0);

        const text = await readFile(path.join(dir, 'data.json'), 'utf8');
        let file;
        assert.doesNotThrow(() => { file = JSON.parse(text); }, `round ${round}: data.json is not JSON`);
        assert.ok(Array.isArray(file), `round ${round}: data.json is not an array`);
        const inFile = new Map(file.map((e) => [e.id, e.title]));
        assert.equal(inFile.size, file.length, `round ${round}: an id appears twice`);

        const inFlight = new Map(results.filter((r) => r.inFlight).map((r) => [r.inFlight.id, r.inFlight]));
        for (const [id, entry] of known) {
          if (inFlight.has(id)) continue;
          assert.equal(inFile.get(id), entry.title, `round ${round}: acknowledged state of ${id}`);
        }
        for (const id of inFile.keys()) {
          assert.ok(known.has(id) || inFlight.has(id), `round ${round}: ${id} is in the file but was deleted or never made`);
        }
        // A change in flight left the entry as it was before, or as the change made it.
        for (const [id, op] of inFlight) {
          const before = known.get(id)?.title;
          const after = op.kind === 'delete' ? undefined : op.title;
          const now = inFile.get(id);
          assert.ok(now === before || now === after,
            `round ${round}: ${op.kind} in flight left ${id} as ${now}, neither ${before} nor ${after}`);
        }
        entriesChecked += known.size;

        // The file is now the truth the next round starts from.
        const owners = new Map([...known].map(([id, e]) => [id, e.owner]));
        for (const op of inFlight.values()) if (!owners.has(op.id)) owners.set(op.id, parseInt(op.title.slice(1), 10));
        known = new Map([...inFile].map(([id, title]) => [id, { title, owner: owners.get(id) }]));

        const temps = await tempNames(dir);
        assert.ok(temps.length <= 1, `round ${round}: temporary files ${temps.join(', ')}`);
        if (temps.length) killsLeavingTemp += 1;
        const setAside = (await readdir(dir)).filter((n) => SET_ASIDE_NAME.test(n));
        assert.deepEqual(setAside, [], `round ${round}: the file was set aside as unloadable`);
      } finally {
        await server.stop();
      }
    }
    console.log(`crash test: ${kills} kills survived in ${ROUNDS} rounds, ${ackedTotal} acknowledged changes, ` +
      `${entriesChecked} entry states checked, ${killsLeavingTemp} kills left a temporary file`);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
