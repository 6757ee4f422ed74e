import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyOf } from '../../../static/js/duplicate.js';
import { clearTicks } from '../../../static/js/checklist.js';

test('a copy keeps what the entry says and leaves behind what happened to it', () => {
  const habit = {
    id: 'a', template_type: 'habit', title: 'Run', description: 'Gear:\n- [x] shoes\r\n  * [X] watch\n- [ ] cap',
    tags: ['health'], frequency: 'weekly', status: 'Active', event_date: '2027-01-04T07:00:00.000Z',
    details: { target: 3, done: ['2027-01-01'], skipped: ['2027-01-02'], paused: [['2027-01-03', null]], done_at: '2027-01-02T10:00:00.000Z', pinned: true, ical_uid: 'u1', place: 'park' },
    created_at: '2026-01-01T00:00:00.000Z', updated_at: null,
  };
  const copy = copyOf(habit);
  assert.deepEqual(copy, {
    template_type: 'habit', title: 'Run', description: 'Gear:\n- [ ] shoes\r\n  * [ ] watch\n- [ ] cap',
    tags: ['health'], frequency: 'weekly', event_date: '2027-01-04T07:00:00.000Z',
    details: { target: 3, place: 'park' },
  });
  copy.tags.push('more');
  assert.deepEqual(habit.tags, ['health'], 'the copy has tags of its own');
  assert.deepEqual(habit.details.done, ['2027-01-01'], 'the entry itself is left as it was');
});

test('details a copy keeps as they are', () => {
  const cases = [
    [{ done: true, notes: 'x' }, { done: true, notes: 'x' }], // a "done" of the entry's own, not check-ins
    [{ skipped: 'no', paused: false }, { skipped: 'no', paused: false }],
    [[1, 2], [1, 2]],
    ['text', 'text'],
    [null, {}],
    [undefined, {}],
  ];
  for (const [details, want] of cases) assert.deepEqual(copyOf({ template_type: 'note', details }).details, want, JSON.stringify(details));
});

test('clearing ticks changes only the boxes of items', () => {
  assert.equal(clearTicks('not - [x] this\n- [x]tight\n- [x] done\n- [ ] open'), 'not - [x] this\n- [x]tight\n- [ ] done\n- [ ] open');
  assert.equal(clearTicks(null), '');
});
