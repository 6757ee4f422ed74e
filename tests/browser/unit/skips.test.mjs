process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { agenda } from '../../../static/js/agenda.js';
import { itemsByDay } from '../../../static/js/calendar.js';
import { weekLayout } from '../../../static/js/week.js';
import { dueReminders } from '../../../static/js/reminders.js';
import { isOverdue } from '../../../static/js/overdue.js';
import { canSkip, movedOccurrence } from '../../../static/js/recur.js';
import { setSkipped, shiftSkipped } from '../../../static/js/habits.js';

let ids = 0;
const event = (title, event_date, frequency, details = {}) =>
  ({ id: `id-${(ids += 1)}`, template_type: 'event', title, description: '', tags: [], frequency, event_date, details });
const allDay = day => `${day}T00:00:00Z`;
const winter = (day, time) => new Date(`${day}T${time}:00+01:00`).toISOString();

// The days of the grid from `first` to `last` on which `entry` shows.
const daysShown = (entry, first, last) => [...itemsByDay([entry], first, last)].filter(([, items]) => items.length).map(([day]) => day).sort();
// The day the agenda lists `entry` under at `now`, and the occurrence it names.
function agendaDay(entry, now) {
  const { upcoming } = agenda([entry], new Date(now));
  const [day] = upcoming;
  return day && [day.day, day.items[0].occurrence];
}

test('a skipped occurrence leaves the month, the week and the agenda, which goes on to the next one not skipped', () => {
  const cases = [
    // [frequency, start, skipped, grid from-to, days shown, agenda at now, its day]
    ['weekly', winter('2027-01-05', '09:00'), ['2027-01-05', '2027-01-12'], ['2027-01-01', '2027-01-31'],
     ['2027-01-19', '2027-01-26'], '2027-01-01T08:00:00Z', '2027-01-19'], // the first skipped: the date stays, the agenda waits
    ['daily', allDay('2027-01-01'), ['2027-01-02', '2027-01-03'], ['2027-01-01', '2027-01-04'],
     ['2027-01-01', '2027-01-04'], '2027-01-02T08:00:00Z', '2027-01-04'],
    ['every weekday', allDay('2027-01-04'), ['2027-01-08'], ['2027-01-07', '2027-01-12'],
     ['2027-01-07', '2027-01-11', '2027-01-12'], '2027-01-08T08:00:00Z', '2027-01-11'],
    ['fortnightly', allDay('2027-01-06'), ['2027-01-20'], ['2027-01-01', '2027-02-28'],
     ['2027-01-06', '2027-02-03', '2027-02-17'], '2027-01-07T08:00:00Z', '2027-02-03'],
    ['monthly', allDay('2027-01-31'), ['2027-02-28'], ['2027-01-01', '2027-04-30'],
     ['2027-01-31', '2027-03-31', '2027-04-30'], '2027-02-01T08:00:00Z', '2027-03-31'], // the month's end is its day
    ['yearly', allDay('2024-02-29'), ['2027-02-28', 'not a day'], ['2027-01-01', '2028-12-31'],
     ['2028-02-29'], '2027-01-01T08:00:00Z', '2028-02-29'],
  ];
  for (const [frequency, start, skipped, [first, last], shown, now, day] of cases) {
    const entry = event(frequency, start, frequency, { skipped });
    assert.deepEqual(daysShown(entry, first, last), shown, `${frequency} from ${start}`);
    assert.deepEqual(agendaDay(entry, now), [day, day], `${frequency} in the agenda at ${now}`);
    assert.equal(entry.event_date, start);
  }
  // The week leaves the skipped one out too, timed or all day.
  const lesson = event('Lesson', winter('2027-01-05', '17:00'), 'daily', { skipped: ['2027-01-06'] });
  const { days, timed } = weekLayout([lesson], '2027-01-04');
  assert.deepEqual(timed.flatMap((list, i) => list.map(() => days[i])), ['2027-01-05', '2027-01-07', '2027-01-08', '2027-01-09', '2027-01-10']);
  // An occurrence over two days, skipped by its first day, is gone from both; the agenda shows the
  // one going on today only when that one is not skipped.
  const trip = event('Trip', allDay('2027-01-01'), 'weekly', { skipped: ['2027-01-08'], ends_at: allDay('2027-01-02') });
  assert.deepEqual(daysShown(trip, '2027-01-01', '2027-01-16'), ['2027-01-01', '2027-01-02', '2027-01-15', '2027-01-16']);
  assert.deepEqual(agendaDay(trip, '2027-01-09T08:00:00Z'), ['2027-01-15', '2027-01-15']);
  assert.deepEqual(agendaDay(trip, '2027-01-02T08:00:00Z'), ['2027-01-02', '2027-01-01']);
});

test('a skipped occurrence does not remind, is never overdue, and only details that are an object can hold one', () => {
  const call = event('Call', winter('2027-01-05', '09:00'), 'daily', { skipped: ['2027-01-06'] });
  const due = now => dueReminders([call], Date.parse(now), { habitTime: '23:59' }).due.map(r => r.key);
  assert.deepEqual(due('2027-01-05T08:00:00Z'), [`event:${call.id}:2027-01-05`]);
  assert.deepEqual(due('2027-01-06T08:00:00Z'), []);
  assert.deepEqual(due('2027-01-07T08:00:00Z'), [`event:${call.id}:2027-01-07`]);
  const task = { ...call, template_type: 'task' };
  assert.equal(isOverdue(task, new Date('2027-01-06T12:00:00Z')), false);
  assert.deepEqual(agenda([task], new Date('2027-01-06T12:00:00Z')).overdue, []);

  assert.equal(canSkip(call), true);
  assert.equal(canSkip({ ...call, details: null }), true);
  for (const details of [[1], 'text', 5]) assert.equal(canSkip({ ...call, details }), false, JSON.stringify(details));
  for (const frequency of [null, 'every second Tuesday']) assert.equal(canSkip({ ...call, frequency }), false, frequency);
});

test('skipping a day twice keeps one, and a move of the series takes its skipped days along', () => {
  const details = { skipped: ['2027-01-12', 7], note: 'x' };
  assert.deepEqual(setSkipped(details, '2027-01-05', true), { skipped: ['2027-01-05', '2027-01-12', 7], note: 'x' });
  assert.equal(setSkipped(details, '2027-01-12', true), details);
  assert.deepEqual(setSkipped(details, '2027-01-12', false), { skipped: [7], note: 'x' });
  assert.equal(setSkipped(details, '2027-01-13', false), details);
  assert.deepEqual(setSkipped(null, '2027-01-05', true), { skipped: ['2027-01-05'] });
  assert.throws(() => setSkipped([1], '2027-01-05', true), TypeError);

  assert.deepEqual(shiftSkipped({ skipped: ['2027-01-12', '2027-02-28', 7], ends_at: 'kept' }, 1),
                   { skipped: ['2027-01-13', '2027-03-01', 7], ends_at: 'kept' });
  assert.deepEqual(shiftSkipped({ skipped: ['2027-01-01'] }, -7), { skipped: ['2026-12-25'] });
  for (const details of [null, 'text', { note: 'x' }]) assert.equal(shiftSkipped(details, 3), details);
});

test('a series moved takes each skipped occurrence to its place in the moved series', () => {
  for (const [from, to, rule, day, moved] of [
    ['2027-01-05', '2027-01-06', 'weekly', '2027-01-19', '2027-01-20'],
    ['2027-01-06', '2026-12-30', 'fortnightly', '2027-02-03', '2027-01-27'], // back a week
    ['2027-01-30', '2027-01-31', 'monthly', '2027-02-28', '2027-02-28'], // February has neither day
    ['2027-01-30', '2027-01-31', 'monthly', '2027-03-30', '2027-03-31'],
    ['2027-01-31', '2027-02-01', 'monthly', '2027-04-30', '2027-05-01'], // April's is the fourth
    ['2028-02-28', '2028-02-29', 'yearly', '2029-02-28', '2029-02-28'],
    ['2027-01-04', '2027-01-05', 'weekdays', '2027-01-07', '2027-01-08'],
    ['2027-01-05', '2027-01-06', 'weekly', '2027-01-20', '2027-01-21'], // no occurrence: as many days on
  ]) {
    assert.equal(movedOccurrence(from, to, rule, day), moved, `${rule} ${from} -> ${to}: ${day}`);
  }
});
