import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EntryStore, mergeEdit, sameJson } from '../../../static/js/store.js';

const base = { id: 'a', template_type: 'habit', title: 'Run', description: '', tags: ['x'], frequency: 'daily',
               event_date: null, details: { goal: 5, done: ['2025-03-01'] } };

test('an edit keeps what changed elsewhere in the members the user left alone', () => {
  const latest = { ...base, description: 'from another tab', details: { goal: 5, done: ['2025-03-01', '2025-03-02'] } };
  const form = { ...base, title: 'Run far', tags: ['x'], details: { done: ['2025-03-01'], goal: 5 } };
  assert.deepEqual(mergeEdit(base, latest, form), {
    template_type: 'habit', title: 'Run far', description: 'from another tab', tags: ['x'], frequency: 'daily',
    event_date: null, details: { goal: 5, done: ['2025-03-01', '2025-03-02'] } });
  // The user's own change wins over one made elsewhere in the same member.
  assert.equal(mergeEdit(base, { ...latest, title: 'Jog' }, form).title, 'Run far');
  assert.equal(mergeEdit({ ...base, description: undefined }, latest, { ...form, description: '' }).description,
               'from another tab', 'an absent member reads as its default');
  assert.equal(sameJson({ a: [1, { b: 2, c: 3 }] }, { a: [1, { c: 3, b: 2 }] }), true);
  assert.equal(sameJson([1, 2], [2, 1]), false);
});

test('details merge member by member, so an edit keeps a check-in or a finish made elsewhere', () => {
  const opened = { ...base, details: { goal: 5, note: 'a', done: ['2025-03-01'] } };
  const latest = { ...opened, details: { goal: 5, note: 'a', done: ['2025-03-01', '2025-03-02'],
                                          done_at: '2025-03-02T10:00:00.000Z' } };
  const details = formDetails => mergeEdit(opened, latest, { ...opened, details: formDetails }).details;
  const cases = [
    // [what the form holds, what is sent]
    [{ goal: 7, note: 'a', done: ['2025-03-01'] },
     { goal: 7, note: 'a', done: ['2025-03-01', '2025-03-02'], done_at: '2025-03-02T10:00:00.000Z' }],
    [{ goal: 5, done: ['2025-03-01'], extra: true },
     { goal: 5, done: ['2025-03-01', '2025-03-02'], done_at: '2025-03-02T10:00:00.000Z', extra: true }],
    [{ goal: 5, note: 'a', done: [] }, { goal: 5, note: 'a', done: [], done_at: '2025-03-02T10:00:00.000Z' }],
    [null, null],
    [[1, 2], [1, 2]],
  ];
  for (const [form, sent] of cases) assert.deepEqual(details(form), sent, JSON.stringify(form));
  // A member removed elsewhere stays removed unless the user changed it; the user's value wins
  // over one changed elsewhere in the same member.
  const gone = { ...latest, details: { goal: 6, done: ['2025-03-01'] } };
  assert.deepEqual(mergeEdit(opened, gone, { ...opened, details: { goal: 8, note: 'b', done: ['2025-03-01'] } }).details,
                   { goal: 8, done: ['2025-03-01'], note: 'b' });
  // Details that were not an object on one side are replaced whole.
  assert.deepEqual(mergeEdit({ ...base, details: [1] }, latest, { ...base, details: { goal: 1 } }).details, { goal: 1 });
  assert.deepEqual(mergeEdit({ ...base, details: null }, latest, { ...base, details: { goal: 1 } }).details,
                   { ...latest.details, goal: 1 });
});

test('the store applies answers in place and hides deletes until they are sent', () => {
  const store = new EntryStore();
  store.load([base, { ...base, id: 'b', title: 'Read' }]);
  const before = store.visible();
  store.added({ ...base, id: 'c', title: 'New' });
  assert.deepEqual(store.visible().map(e => e.id), ['c', 'a', 'b']);
  assert.notEqual(store.visible(), before);
  const next = store.updated('a', { ...base, title: 'Run far' }, '2025-03-02T00:00:00Z');
  assert.deepEqual([next.title, next.updated_at, store.get('a')], ['Run far', '2025-03-02T00:00:00Z', next]);
  store.hide('b');
  assert.deepEqual(store.visible().map(e => e.id), ['c', 'a']);
  store.unhide('b');
  store.removed('c');
  assert.deepEqual(store.visible().map(e => e.id), ['a', 'b']);
  assert.equal(store.updated('gone', base, 'x'), null);
});

test('an edit of a description keeps the checklist ticks made meanwhile elsewhere', () => {
  const opened = { ...base, description: 'Pack:\n- [ ] tent\n- [ ] rope\n- [x] stove' };
  const ticked = 'Pack:\n- [x] tent\n- [ ] rope\n- [ ] stove';
  const description = (latest, mine) => mergeEdit(opened, { ...opened, description: latest }, { ...opened, description: mine }).description;
  const cases = [
    // [the description as it is now, what the form holds, what is sent]
    [ticked, 'Pack for the trip:\n- [ ] tent\n- [ ] rope\n- [x] stove\n- [ ] map',
     'Pack for the trip:\n- [x] tent\n- [ ] rope\n- [ ] stove\n- [ ] map'],
    // An item the user took out stays out.
    [ticked, 'Pack:\n- [ ] rope\n- [x] stove', 'Pack:\n- [ ] rope\n- [ ] stove'],
    [ticked, 'Pack:\n- [ ] tent\n- [ ] rope\n- [x] stove\n', 'Pack:\n- [x] tent\n- [ ] rope\n- [ ] stove\n'],
    // Text changed elsewhere, not only boxes: the form's text as it is.
    ['Pack:\n- [x] tent\n- [ ] rope\n- [x] stove\nmore', 'mine', 'mine'],
  ];
  for (const [latest, mine, sent] of cases) assert.equal(description(latest, mine), sent, JSON.stringify(mine));
});
