import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stepped } from '../../../static/js/derive.js';
import { isPinned, pinnedFirst, withPinned } from '../../../static/js/pin.js';
import { sortEntries } from '../../../static/js/sort.js';

const e = (id, details = {}) => ({ id, title: id, created_at: '2025-01-01T00:00:00Z', updated_at: null, event_date: null, details });
const ids = list => list.map(x => x.id);

test('pinning sets the mark and keeps every other member; unpinning takes it away; other details stay as they are', () => {
  assert.deepEqual(withPinned({ n: 1 }, true), { n: 1, pinned: true });
  assert.deepEqual(withPinned(null, true), { pinned: true });
  assert.deepEqual(withPinned({ n: 1, pinned: true }, false), { n: 1 });
  const plain = { n: 1 };
  assert.equal(withPinned(plain, false), plain);
  for (const odd of [[1], 'text', 7]) assert.equal(withPinned(odd, true), odd);
  assert.deepEqual([{ pinned: true }, { pinned: 'yes' }, [true], null].map(d => isPinned(e('x', d))), [true, false, false, false]);
});

test('the pinned come first in the order given, the others after in theirs, under every sort', () => {
  const list = [e('d'), e('b', { pinned: true }), e('a'), e('c', { pinned: true })];
  assert.deepEqual(ids(pinnedFirst(list)), ['b', 'c', 'd', 'a']);
  assert.deepEqual(ids(pinnedFirst(sortEntries(list, 'title'))), ['b', 'c', 'a', 'd']);
  const none = [e('x'), e('y')];
  assert.equal(pinnedFirst(none), none, 'with nothing pinned the list itself');

  // Carried over one entry's change, and worked out afresh when it changes sides.
  const changed = stepped(list, list[2], e('a', { n: 1 }));
  assert.deepEqual(ids(pinnedFirst(changed)), ['b', 'c', 'd', 'a']);
  const pinnedNow = stepped(changed, changed[0], e('d', { pinned: true }));
  assert.deepEqual(ids(pinnedFirst(pinnedNow)), ['d', 'b', 'c', 'a']);
  const unpinned = stepped(pinnedNow, pinnedNow[1], e('b'));
  assert.deepEqual(ids(pinnedFirst(unpinned)), ['d', 'c', 'b', 'a']);
});
