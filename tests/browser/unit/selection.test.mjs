import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ACTIONS, Selection, fewAtOnce, summaryText, undoText } from '../../../static/js/selection.js';

const order = ['a', 'b', 'c', 'd', 'e'];
const picked = s => order.filter(id => s.has(id));

test('a Shift+click gives the range from the last box clicked its state, in either direction', () => {
  const cases = [
    // [clicks as [id, checked, shift], selected after]
    [[['b', true, false], ['d', true, true]], ['b', 'c', 'd']],
    [[['d', true, false], ['b', true, true]], ['b', 'c', 'd']],
    [[['a', true, false], ['e', true, true], ['d', false, false], ['b', false, true]], ['a', 'e']],  // a range cleared
    [[['c', true, true]], ['c']],                                      // no last box yet: just this one
    [[['b', true, false], ['b', false, false], ['d', true, true]], ['b', 'c', 'd']], // the last box, even if cleared
  ];
  for (const [clicks, expected] of cases) {
    const s = new Selection();
    for (const [id, checked, shift] of clicks) s.click(id, checked, shift, order);
    assert.deepEqual(picked(s), expected, JSON.stringify(clicks));
  }
});

test('the selection keeps only entries still shown, forgets a last box gone, and empties when stopped', () => {
  const s = new Selection();
  s.on = true;
  s.selectAll(order);
  s.click('e', true, false, order);
  s.keepShown(['a', 'c', 'x']);
  assert.deepEqual([...s.ids], ['a', 'c']);
  s.click('x', true, true, ['a', 'c', 'x']); // the last box ('e') is gone: no range
  assert.deepEqual([...s.ids], ['a', 'c', 'x']);
  s.stop();
  assert.deepEqual([s.on, s.size, s.anchor], [false, 0, null]);
});

test('each action changes only what it needs on the latest copy, and leaves alone an entry that needs nothing', () => {
  const open = { tags: ['job'], details: { minutes: 5 } };
  const done = { tags: [], details: { done_at: '2025-01-02T03:04:05Z', minutes: 5 } };
  const pinned = { tags: [], details: { pinned: true } };
  const odd = { tags: null, details: [1, 2] };
  const cases = [
    ['finish', undefined, open, c => assert.deepEqual(Object.keys(c.details), ['minutes', 'done_at'])],
    ['finish', undefined, done, null],
    ['finish', undefined, odd, null],
    ['restore', undefined, done, { details: { minutes: 5 } }],
    ['restore', undefined, open, null],
    ['pin', undefined, open, { details: { minutes: 5, pinned: true } }],
    ['pin', undefined, pinned, null],
    ['pin', undefined, odd, null],
    ['unpin', undefined, pinned, { details: {} }],
    ['unpin', undefined, open, null],
    ['addTag', 'home', open, { tags: ['job', 'home'] }],
    ['addTag', 'job', open, null],
    ['addTag', 'x', odd, { tags: ['x'] }],
    ['removeTag', 'job', open, { tags: [] }],
    ['removeTag', 'Job', open, null],
  ];
  for (const [action, tag, entry, expected] of cases) {
    const made = ACTIONS[action](tag).changesOf(entry);
    if (typeof expected === 'function') expected(made);
    else assert.deepEqual(made, expected, `${action} ${tag ?? ''} on ${JSON.stringify(entry)}`);
  }
});

test('summaries say how many were changed, how many not and why, and how many needed nothing', () => {
  const says = ACTIONS.addTag('home').says;
  const cases = [
    [{ total: 3, changed: 3, missed: 0 }, 'Added #home to 3 entries.'],
    [{ total: 3, changed: 1, missed: 0 }, 'Added #home to 1 entry. 2 entries needed no change.'],
    [{ total: 1200, changed: 8, missed: 1190, reason: 'The server cannot be reached.', },
     'Added #home to 8 of 1,198 entries; the other 1,190 are as they were: The server cannot be reached. 2 entries needed no change.'],
    [{ total: 2, changed: 1, missed: 1, reason: 'No entry has this id.' },
     'Added #home to 1 of 2 entries; the other 1 is as it was: No entry has this id.'],
  ];
  for (const [counts, text] of cases) assert.equal(summaryText(says, counts), text);
  assert.equal(undoText({ total: 4, changed: 3, missed: 0 }), 'Put back 3 entries as they were. 1 entry changed meanwhile keeps its changes.');
  assert.equal(undoText({ total: 4, changed: 2, missed: 2, reason: 'Down.' }), 'Put back 2 of 4 entries; the other 2 keep the change: Down.');
});

test('work is done a few items at a time, in order, and no item is started once it is stopped', async () => {
  let running = 0, most = 0;
  const started = [];
  const taken = await fewAtOnce([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 4, async n => {
    started.push(n);
    most = Math.max(most, ++running);
    await new Promise(r => setTimeout(r, n % 3));
    running -= 1;
  }, () => started.includes(6));
  assert.equal(most, 4);
  assert.deepEqual(started, [1, 2, 3, 4, 5, 6]);
  assert.equal(taken, 6);
  assert.equal(await fewAtOnce([], 4, async () => assert.fail()), 0);
});
