// What counts as late, in local days, checked in a zone east of UTC and in one west of it.
process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dueText, isOverdue, lateText, overdueCount, overdueFrom } from '../../../static/js/overdue.js';
import { agenda } from '../../../static/js/agenda.js';

const task = (event_date, fields = {}) => ({ template_type: 'task', event_date, frequency: null, details: {}, ...fields });

test('an open, dated entry that neither repeats nor is an event is late once its time or its day is over', () => {
  const now = new Date('2027-01-12T09:00:00Z'); // Tue 12 Jan, 10:00 in Berlin
  const cases = [
    ['timed, an hour ago', task('2027-01-12T08:00:00Z'), true],
    ['timed, at this very moment', task('2027-01-12T09:00:00Z'), true],
    ['timed, in a minute', task('2027-01-12T09:01:00Z'), false],
    ['today, without a time', task('2027-01-12T00:00:00Z'), false],
    ['yesterday, without a time', task('2027-01-11T00:00:00Z'), true],
    ['tomorrow, without a time', task('2027-01-13T00:00:00Z'), false],
    ['a note is late too', task('2027-01-08T00:00:00Z', { template_type: 'note' }), true],
    ['an event that passed simply happened', task('2027-01-08T00:00:00Z', { template_type: 'event' }), false],
    ['a day\'s journal is never late either', task('2027-01-08T00:00:00Z', { template_type: 'journal' }), false],
    ['"Event" is a kind of its own, as in the filters', task('2027-01-08T00:00:00Z', { template_type: 'Event' }), true],
    ['repeating', task('2027-01-08T00:00:00Z', { frequency: 'weekly' }), false],
    ['a habit whose frequency the calendar does not repeat', task('2027-01-08T00:00:00Z', { frequency: 'every second Tuesday' }), false],
    ['an empty frequency does not repeat', task('2027-01-08T00:00:00Z', { frequency: '  ' }), true],
    ['finished', task('2027-01-08T00:00:00Z', { details: { done_at: '2027-01-09T10:00:00Z' } }), false],
    ['an empty finishing mark is no mark', task('2027-01-08T00:00:00Z', { details: { done_at: '' } }), true],
    ['details that are not an object', task('2027-01-08T00:00:00Z', { details: ['done_at'] }), true],
    ['details that are a text', task('2027-01-08T00:00:00Z', { details: 'done' }), true],
    ['no details at all', task('2027-01-08T00:00:00Z', { details: null }), true],
    ['with an end still to come, late from it', task('2027-01-11T08:00:00Z', { details: { ends_at: '2027-01-12T12:00:00Z' } }), false],
    ['with an end gone by', task('2027-01-11T08:00:00Z', { details: { ends_at: '2027-01-12T08:30:00Z' } }), true],
    ['through today, a day without a time', task('2027-01-10T00:00:00Z', { details: { ends_at: '2027-01-12T00:00:00Z' } }), false],
    ['through yesterday', task('2027-01-10T00:00:00Z', { details: { ends_at: '2027-01-11T00:00:00Z' } }), true],
    ['an end before its start is no end', task('2027-01-12T08:00:00Z', { details: { ends_at: '2027-01-12T07:00:00Z' } }), true],
    ['no event date', task(null), false],
    ['an event date that is not a date', task('someday'), false],
  ];
  for (const [what, entry, late] of cases) assert.equal(isOverdue(entry, now), late, what);
});

test('a day without a time is late from the next local midnight, wherever the reader is', () => {
  const day = task('2027-01-08T00:00:00Z'); // Fri 8 Jan
  assert.equal(overdueFrom(day).toISOString(), '2027-01-08T23:00:00.000Z', 'midnight in Berlin');
  process.env.TZ = 'America/New_York';
  try {
    const west = task('2027-01-08T00:00:00Z');
    // The stored instant is 19:00 on the 7th in New York, but the day is the 8th there too.
    assert.equal(isOverdue(west, new Date('2027-01-08T20:00:00Z')), false, '15:00 on the 8th in New York');
    assert.equal(isOverdue(west, new Date('2027-01-09T04:59:59Z')), false, 'a second before midnight');
    assert.equal(isOverdue(west, new Date('2027-01-09T05:00:00Z')), true, 'midnight in New York');
    assert.equal(lateText(new Date('2027-01-08T00:00:00Z'), new Date('2027-01-09T05:00:00Z')), '1 day late');
  } finally {
    process.env.TZ = 'Europe/Berlin';
  }
});

test('how late: minutes and hours within a day of a timed entry, then calendar days', () => {
  const now = new Date('2027-01-12T09:00:00Z');
  const cases = [
    ['2027-01-12T08:59:30Z', '1 min late'],
    ['2027-01-12T08:35:00Z', '25 min late'],
    ['2027-01-12T06:00:00Z', '3 h late'],
    ['2027-01-11T10:00:00Z', '23 h late'],
    ['2027-01-11T08:00:00Z', '1 day late'],
    ['2027-01-11T00:00:00Z', '1 day late'],
    ['2027-01-08T00:00:00Z', '4 days late'],
    ['2026-01-12T00:00:00Z', '365 days late'],
    ['2024-01-12T00:00:00Z', '1,096 days late'],
    ['-000001-06-01T12:00:00Z', '740,572 days late'],
  ];
  for (const [at, text] of cases) assert.equal(lateText(new Date(at), now), text, at);
  assert.equal(dueText(new Date('2027-01-08T00:00:00Z'), 'en-GB'), 'Fri 8 Jan');
  assert.equal(dueText(new Date('2027-01-08T08:30:00Z'), 'en-GB'), 'Fri 8 Jan 09:30');
});

test('the agenda lists the overdue on top, the most recently late first, and nowhere else', () => {
  const now = new Date('2027-01-12T09:00:00Z');
  const entries = [
    task('2027-01-08T00:00:00Z', { title: 'Renew passport' }),
    task('2027-01-12T08:00:00Z', { title: 'Call at nine' }),
    task('2027-01-11T00:00:00Z', { title: 'Yesterday, all day' }),
    task('2027-01-11T16:00:00Z', { title: 'Yesterday at five' }),
    task('2027-01-12T00:00:00Z', { title: 'Today, all day' }),
    task('2027-01-12T15:00:00Z', { title: 'This afternoon' }),
    task('2027-01-08T09:00:00Z', { title: 'Book club', template_type: 'event' }),
    task('2027-01-10T00:00:00Z', { title: 'Done', details: { done_at: '2027-01-10T09:00:00Z' } }),
  ];
  const { overdue, upcoming, past, changesAt } = agenda(entries, now);
  const titles = items => items.map(i => i.entry.title);
  assert.deepEqual(titles(overdue), ['Call at nine', 'Yesterday, all day', 'Yesterday at five', 'Renew passport']);
  assert.deepEqual(upcoming.map(d => [d.day, titles(d.items)]), [['2027-01-12', ['Today, all day', 'This afternoon']]]);
  assert.deepEqual(past.map(d => [d.day, titles(d.items)]), [['2027-01-10', ['Done']], ['2027-01-08', ['Book club']]]);
  assert.equal(changesAt.toISOString(), '2027-01-12T15:00:00.000Z', 'the next entry to fall late');
  assert.equal(agenda([entries[0]], now).changesAt, null);
});

test('the count of late entries in a list follows the clock as each one falls late', () => {
  const list = [task('2027-01-12T08:00:00Z'), task('2027-01-12T10:00:00Z'), task('2027-01-12T11:00:00Z'),
                task('2027-01-12T00:00:00Z'), task('2027-01-08T00:00:00Z', { template_type: 'event' })];
  const at = text => new Date(text);
  assert.deepEqual(['2027-01-12T09:00:00Z', '2027-01-12T09:59:59Z', '2027-01-12T10:00:00Z', '2027-01-12T10:30:00Z',
                    '2027-01-12T11:00:00Z', '2027-01-12T23:00:00Z'].map(t => overdueCount(list, at(t))), [1, 1, 2, 2, 3, 4],
                   'Berlin\'s day of the 12th ends at 23:00 UTC');
  assert.equal(overdueCount(list, at('2027-01-12T09:00:00Z')), 1, 'a clock set back is counted afresh');
  assert.equal(overdueCount([...list], at('2027-01-12T23:00:00Z')), 4, 'another list is counted afresh');
});
