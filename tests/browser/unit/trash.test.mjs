import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DeletedEntries, KEEP_DAYS, KEEP_MAX } from '../../../static/js/trash.js';

// A storage like the browser's, holding at most `room` characters.
class Storage {
  constructor(room = Infinity) { this.items = new Map(); this.room = room; }
  getItem(key) { return this.items.get(key) ?? null; }
  setItem(key, value) {
    if (value.length > this.room) throw new DOMException('full', 'QuotaExceededError');
    this.items.set(key, value);
  }
  removeItem(key) { this.items.delete(key); }
}

const day = n => new Date(Date.UTC(2027, 0, 1 + n, 12));
const entry = (id, extra = {}) => ({ id, title: `entry ${id}`, ...extra });
const ids = list => list.map(item => item.entry.id);

test('deleted entries are kept the latest first, once each, until they run out', () => {
  const storage = new Storage();
  const deleted = new DeletedEntries(storage);
  deleted.add([entry('a')], day(0));
  deleted.add([entry('b')], day(1));
  deleted.add([entry('a', { title: 'again' })], day(2));
  assert.deepEqual(ids(deleted.list(day(2))), ['a', 'b']);
  assert.equal(deleted.list(day(2))[0].entry.title, 'again');
  assert.deepEqual(ids(new DeletedEntries(storage).list(day(2))), ['a', 'b'], 'another tab sees the same list');
  assert.deepEqual(ids(deleted.list(day(1 + KEEP_DAYS))), ['a', 'b']);
  assert.deepEqual(ids(deleted.list(day(2 + KEEP_DAYS))), ['a'], 'b has run out');
  deleted.forget('a');
  assert.deepEqual(ids(deleted.list(day(2))), ['b']);
  deleted.add(Array.from({ length: KEEP_MAX + 5 }, (_, i) => entry(`n${i}`)), day(3));
  assert.equal(deleted.list(day(3)).length, KEEP_MAX);
  assert.deepEqual(ids(deleted.list(day(3))).slice(0, 2), ['n0', 'n1'], 'entries deleted together keep their order');
});

test('a full or refused storage loses the oldest items first, or keeps the list for the visit', () => {
  const small = new Storage(400);
  const deleted = new DeletedEntries(small);
  for (const id of ['a', 'b', 'c', 'd', 'e']) deleted.add([entry(id, { description: 'x'.repeat(60) })], day(0));
  const stored = JSON.parse(small.getItem('quorvet.deleted'));
  assert.ok(stored.length < 5 && stored[0].entry.id === 'e', 'the latest are kept');
  const refusing = { getItem: () => null, setItem() { throw new Error('no'); }, removeItem() { throw new Error('no'); } };
  const visit = new DeletedEntries(refusing);
  visit.add([entry('a')], day(0));
  assert.deepEqual(ids(visit.list(day(0))), ['a']);
  const none = new DeletedEntries(null);
  none.add([entry('b')], day(0));
  assert.deepEqual(ids(none.list(day(0))), ['b']);
});

test('a damaged list starts anew, and numbers come back as written', () => {
  const storage = new Storage();
  storage.setItem('quorvet.deleted', '{not json');
  assert.deepEqual(new DeletedEntries(storage).list(day(0)), []);
  storage.setItem('quorvet.deleted', JSON.stringify([{ deleted_at: day(0).toISOString(), entry: { title: 'no id' } }, 7]));
  assert.deepEqual(new DeletedEntries(storage).list(day(0)), []);
  storage.setItem('quorvet.deleted', `[{"deleted_at":"${day(0).toISOString()}","entry":{"id":"a","details":{"n":12345678901234567890,"f":1.50}}}]`);
  const deleted = new DeletedEntries(storage);
  deleted.add([entry('b')], day(0));
  // Only where the engine can keep a number's text (Chromium can; older Node cannot).
  if (typeof JSON.rawJSON === 'function') assert.match(storage.getItem('quorvet.deleted'), /"n":12345678901234567890,"f":1.50/);
  assert.deepEqual(ids(deleted.list(day(0))), ['b', 'a']);
});
