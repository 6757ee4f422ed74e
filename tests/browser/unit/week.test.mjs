process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sideBySide, stackBars, weekLayout, weekOf } from '../../../static/js/week.js';

let ids = 0;
const event = (title, event_date, { ends_at, frequency = null } = {}) =>
  ({ id: `id-${(ids += 1)}`, template_type: 'event', title, description: '', tags: [], frequency, event_date,
     details: ends_at ? { ends_at } : {} });
// Berlin's wall clock in winter (UTC+1) and summer (UTC+2), as the server writes instants.
const winter = (day, time) => new Date(`${day}T${time}:00+01:00`).toISOString();
const summer = (day, time) => new Date(`${day}T${time}:00+02:00`).toISOString();
const allDay = day => `${day}T00:00:00Z`;

// The week as [day, title, top, bottom, open] for its timed events and [title, from, to, lane,
// before, after] for its bars.
function laid(entries, monday) {
  const { days, timed, bars } = weekLayout(entries, monday);
  return {
    timed: timed.flatMap((list, i) => list.map(e => [days[i], e.entry.title, e.top, e.bottom, e.open])),
    bars: bars.map(b => [b.entry.title, b.from, b.to, b.lane, b.before, b.after]),
  };
}

test('the week shown is the Monday of the day the address names, or of today', () => {
  const cases = [
    ['2027-03-08', '2027-01-02', '2027-03-08'],
    ['2027-03-14', '2027-01-02', '2027-03-08'], // a Sunday belongs to the week before
    ['2027-02-30', '2027-01-02', '2026-12-28'], // no such day: today's week
    ['', '2027-01-02', '2026-12-28'],
  ];
  for (const [text, today, monday] of cases) assert.equal(weekOf(text, today), monday, `${text} on ${today}`);
});

test('each event is on its days and hours: from its start to its end, an hour without an end, within its day', () => {
  const entries = [
    event('Dentist', winter('2027-03-10', '10:00'), { ends_at: winter('2027-03-10', '11:30') }),
    event('Call', winter('2027-03-10', '14:15')),                                              // no end: an hour
    event('Party', winter('2027-03-12', '21:00'), { ends_at: winter('2027-03-13', '00:00') }), // until midnight
    event('Nightcap', winter('2027-03-13', '23:50')),                                          // no end, late
    event('Quick', winter('2027-03-11', '08:00'), { ends_at: winter('2027-03-11', '08:05') }), // drawn 20 minutes
    event('Standup', winter('2027-03-01', '09:15'), { ends_at: winter('2027-03-01', '09:30'), frequency: 'every weekday' }),
    event('Birthday', allDay('2027-03-09')),
    event('Trip', allDay('2027-03-12'), { ends_at: allDay('2027-03-16') }),                    // on into next week
    event('Fair', winter('2027-03-05', '10:00'), { ends_at: winter('2027-03-09', '17:00') }),  // from last week
    event('Last week', winter('2027-03-05', '10:00')),
    event('Gym', allDay('2027-03-02'), { frequency: 'weekly' }),                               // Tuesdays
  ];
  const { timed, bars } = laid(entries, '2027-03-08');
  assert.deepEqual(timed, [
    ['2027-03-08', 'Standup', 555, 575, false],
    ['2027-03-09', 'Standup', 555, 575, false],
    ['2027-03-10', 'Standup', 555, 575, false],
    ['2027-03-10', 'Dentist', 600, 690, false],
    ['2027-03-10', 'Call', 855, 915, true],
    ['2027-03-11', 'Quick', 480, 500, false],
    ['2027-03-11', 'Standup', 555, 575, false],
    ['2027-03-12', 'Standup', 555, 575, false],
    ['2027-03-12', 'Party', 1260, 1440, false],
    ['2027-03-13', 'Nightcap', 1420, 1440, true],
  ]);
  assert.deepEqual(bars, [
    ['Fair', 0, 1, 0, true, false],
    ['Birthday', 1, 1, 1, false, false],
    ['Gym', 1, 1, 2, false, false],
    ['Trip', 4, 6, 0, false, true],
  ]);
  assert.equal(weekLayout(entries, '2027-03-08').count, 10, 'every entry but the one of the week before');
});

test('a repeating event over two days shows each occurrence as its own bar, in rows that do not overlap', () => {
  const entries = [event('Shift', allDay('2027-03-01'), { ends_at: allDay('2027-03-02'), frequency: 'daily' })];
  assert.deepEqual(laid(entries, '2027-03-08').bars, [
    ['Shift', 0, 1, 0, false, false],
    ['Shift', 0, 0, 1, true, false], // Sunday's, begun the week before
    ['Shift', 1, 2, 1, false, false],
    ['Shift', 2, 3, 0, false, false],
    ['Shift', 3, 4, 1, false, false],
    ['Shift', 4, 5, 0, false, false],
    ['Shift', 5, 6, 1, false, false],
    ['Shift', 6, 6, 0, false, true],
  ]);
});

test('over a change of summer time the grid follows the wall clock', () => {
  const cases = [
    // [what, entries, Monday, expected timed events]
    ['a daily event keeps its hour on the Sunday summer time begins',
      [event('Swim', winter('2027-03-26', '09:00'), { ends_at: winter('2027-03-26', '10:00'), frequency: 'daily' })], '2027-03-22',
      [['2027-03-26', 'Swim', 540, 600, false], ['2027-03-27', 'Swim', 540, 600, false], ['2027-03-28', 'Swim', 540, 600, false]]],
    ['an hour across the skipped hour is drawn from 01:30 to 03:30',
      [event('Night train', winter('2027-03-28', '01:30'), { ends_at: summer('2027-03-28', '03:30') })], '2027-03-22',
      [['2027-03-28', 'Night train', 90, 210, false]]],
    ['an event from the first 02:30 to the second 02:10 is drawn at its least length',
      [event('Twice', summer('2027-10-31', '02:30'), { ends_at: winter('2027-10-31', '02:10') })], '2027-10-25',
      [['2027-10-31', 'Twice', 150, 170, false]]],
    ['a weekly event keeps its hour across the change back to winter time',
      [event('Choir', summer('2027-10-24', '19:00'), { ends_at: summer('2027-10-24', '21:00'), frequency: 'weekly' })], '2027-10-25',
      [['2027-10-31', 'Choir', 1140, 1260, false]]],
  ];
  for (const [what, entries, monday, expected] of cases) assert.deepEqual(laid(entries, monday).timed, expected, what);
});

test('events that overlap are placed side by side, each group of them sharing its number of columns', () => {
  const cases = [
    // [what, [top, bottom] of each event, [column, columns] of each, in order of start]
    ['apart', [[540, 600], [600, 660]], [[0, 1], [0, 1]]],
    ['two overlapping', [[540, 630], [600, 660]], [[0, 2], [1, 2]]],
    ['a third fits under the first', [[540, 600], [550, 700], [600, 650]], [[0, 2], [1, 2], [0, 2]]],
    ['three at once, then one alone', [[540, 600], [540, 580], [560, 620], [700, 760]], [[0, 3], [1, 3], [2, 3], [0, 1]]],
    ['a long one holds a group together', [[480, 720], [490, 520], [600, 660]], [[0, 2], [1, 2], [1, 2]]],
  ];
  for (const [what, spans, expected] of cases) {
    const placed = sideBySide(spans.map(([top, bottom]) => ({ top, bottom })));
    assert.deepEqual(placed.map(e => [e.column, e.columns]), expected, what);
  }
});

test('bars take the first row free over all their days, the longer of two starting together on top', () => {
  const bars = [[2, 3], [0, 6], [0, 1], [4, 4], [2, 2]].map(([from, to], i) => ({ from, to, start: new Date(i), name: `${from}-${to}` }));
  assert.equal(stackBars(bars), 3);
  assert.deepEqual(bars.map(b => [b.name, b.lane]), [['0-6', 0], ['0-1', 1], ['2-3', 1], ['2-2', 2], ['4-4', 1]]);
});
