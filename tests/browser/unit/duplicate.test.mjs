process.env.TZ = 'Europe/Berlin'; // the changes to and from summer time are known
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyOf, occurrenceCopy, occurrenceOf } from '../../../static/js/duplicate.js';
import { occurrenceDraft, occurrenceOfDraft } from '../../../static/js/form.js';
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
    [{ occurrence_of: { id: 's', day: '2027-01-12' }, room: 4 }, { room: 4 }], // a copy of a changed occurrence changes none
  ];
  for (const [details, want] of cases) assert.deepEqual(copyOf({ template_type: 'note', details }).details, want, JSON.stringify(details));
});

test('clearing ticks changes only the boxes of items', () => {
  assert.equal(clearTicks('not - [x] this\n- [x]tight\n- [x] done\n- [ ] open'), 'not - [x] this\n- [x]tight\n- [ ] done\n- [ ] open');
  assert.equal(clearTicks(null), '');
});

test('one occurrence changed on its own starts from the series as that occurrence is', () => {
  const series = (event_date, details, frequency = 'weekly') => ({
    id: 's1', template_type: 'event', title: 'Lesson', description: 'Bring:\n- [x] music', tags: ['school'], frequency,
    status: 'Active', event_date, details, created_at: '2027-01-01T00:00:00.000Z', updated_at: null,
  });
  const note = day => ({ occurrence_of: { id: 's1', day } });
  const own = { room: 4, location: 'Hall', remind_before: 30, priority: 'high' };
  const series_only = { skipped: ['2027-03-09'], rrule: 'FREQ=WEEKLY;BYDAY=TU', ical_uid: 'u@x', done: ['2027-03-02'],
                        paused: [], target: 2, done_at: '2027-03-03T10:00:00Z', pinned: true, occurrence_of: { id: 'old', day: '2027-01-01' } };
  const cases = [
    // name, series, day, event_date wanted, details wanted
    ['timed, across the change to summer time: the same local time', series('2027-03-23T16:00:00Z', { ...own, ...series_only }),
     '2027-03-30', '2027-03-30T15:00:00.000Z', { ...own, ...note('2027-03-30') }],
    ['timed, with an end: moved along by as many days', series('2027-03-02T16:00:00Z', { ends_at: '2027-03-02T17:30:00Z' }),
     '2027-03-30', '2027-03-30T15:00:00.000Z', { ends_at: '2027-03-30T16:30:00.000Z', ...note('2027-03-30') }],
    ['all day, over two days', series('2027-03-02T00:00:00Z', { ends_at: '2027-03-03T00:00:00Z' }),
     '2027-03-16', '2027-03-16T00:00:00.000Z', { ends_at: '2027-03-17T00:00:00.000Z', ...note('2027-03-16') }],
    ['monthly on the 31st, in February: on its last day', series('2027-01-31T08:30:00Z', {}, 'monthly'),
     '2027-02-28', '2027-02-28T08:30:00.000Z', note('2027-02-28')],
    ['the first occurrence, with an end no instant: kept as written', series('2027-03-02T16:00:00Z', { ends_at: 'later' }),
     '2027-03-02', '2027-03-02T16:00:00Z', { ends_at: 'later', ...note('2027-03-02') }],
    ['details null', series('2027-03-02T16:00:00Z', null), '2027-03-09', '2027-03-09T16:00:00.000Z', note('2027-03-09')],
    ['details a list: kept, with no note', series('2027-03-02T16:00:00Z', [1, 2]), '2027-03-09', '2027-03-09T16:00:00.000Z', [1, 2]],
    ['details a text: kept, with no note', series('2027-03-02T16:00:00Z', 'x'), '2027-03-09', '2027-03-09T16:00:00.000Z', 'x'],
  ];
  for (const [name, entry, day, event_date, details] of cases) {
    const made = occurrenceCopy(entry, day);
    assert.deepEqual(made, { template_type: 'event', title: 'Lesson', description: 'Bring:\n- [x] music', tags: ['school'],
                             frequency: null, event_date, details }, name);
    if (details !== null && typeof details === 'object' && !Array.isArray(details)) {
      assert.deepEqual(occurrenceOf({ details: made.details }), { id: 's1', day }, `${name}: the note reads back`);
    }
  }
  assert.equal(occurrenceCopy(series(null, {}), '2027-03-09'), null, 'no event date, no occurrence');
  assert.equal(occurrenceCopy(series('2027-03-02T16:00:00Z', {}), '2027-02-30'), null, 'no such day');
});

test('a note of a series reads only as written, and each occurrence keeps a draft of its own', () => {
  for (const details of [null, 'x', {}, { occurrence_of: 's1' }, { occurrence_of: { id: 's1', day: 'Tuesday' } }, { occurrence_of: { id: 5, day: '2027-03-09' } }]) {
    assert.equal(occurrenceOf({ details }), null, JSON.stringify(details));
  }
  for (const id of ['s1', 'a:b:c']) {
    const key = occurrenceDraft(id, '2027-03-09');
    assert.deepEqual(occurrenceOfDraft(key), { id, day: '2027-03-09' }, key);
    assert.notEqual(key, occurrenceDraft(id, '2027-03-16'));
  }
  for (const key of ['', 'new:journal', 's1']) assert.equal(occurrenceOfDraft(key), null, key);
});
