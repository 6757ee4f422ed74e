// The quick-add line read for a day, a time, a repeat and tags, in a zone with daylight-saving
// time, on Wednesday 6 January 2027 at 10:00.
process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readQuickLine, readSummary } from '../../../static/js/quickparse.js';

const now = new Date(2027, 0, 6, 10, 0);

test('days, times, repeats and tags are taken out of the title', () => {
  const cases = [
    // line, title, day, time, frequency, tags
    ['Dentist tomorrow at 15:30 #health', 'Dentist', '2027-01-07', '15:30', null, ['health']],
    ['Call mum today', 'Call mum', '2027-01-06', null, null, []],
    ['Pay rent on friday', 'Pay rent', '2027-01-08', null, null, []],
    ['Standup wednesday 9:00', 'Standup', '2027-01-13', '09:00', null, []], // a weekday is never today
    ['Review in 2 weeks', 'Review', '2027-01-20', null, null, []],
    ['Renew passport in a month', 'Renew passport', '2027-02-06', null, null, []],
    ['Party 2027-03-30 8pm', 'Party', '2027-03-30', '20:00', null, []],
    ['Trip 15 jan', 'Trip', '2027-01-15', null, null, []],
    ['Trip 5th March 2028', 'Trip', '2028-03-05', null, null, []],
    ['Birthday jan 2', 'Birthday', '2028-01-02', null, null, []], // passed this year: next year's
    ['Leap party feb 29', 'Leap party', '2028-02-29', null, null, []],
    ['Call Bob, March 15, 2027', 'Call Bob', '2027-03-15', null, null, []],
    ['Lunch at noon', 'Lunch', '2027-01-06', '12:00', null, []], // still ahead today
    ['Breakfast 7:30 am', 'Breakfast', '2027-01-07', '07:30', null, []], // gone today: tomorrow
    ['Run every day at 6am #health #outdoor', 'Run', '2027-01-07', '06:00', 'daily', ['health', 'outdoor']],
    ['Water plants every monday', 'Water plants', '2027-01-11', null, 'weekly', []],
    ['Team sync every wednesday', 'Team sync', '2027-01-06', null, 'weekly', []], // a repeat may start today
    ['Bins every other week', 'Bins', null, null, 'fortnightly', []],
    ['Stretch every weekday', 'Stretch', null, null, 'every weekday', []],
    ['Groceries #home #home, milk', 'Groceries milk', null, null, null, ['home']],
    ['Bake on sunday 10:00, then on monday', 'Bake then on monday', '2027-01-10', '10:00', null, []], // the first day only
    ['Call next thursday', 'Call', '2027-01-07', null, null, []],
    ['Gym friday at 7pm #health', 'Gym', '2027-01-08', '19:00', null, ['health']],
    // A weekday or a month's day before a time is read, the title's words after it kept.
    ['Meet 15 jan 10:00 with Bob', 'Meet with Bob', '2027-01-15', '10:00', null, []],
    ['Call Bob friday at 10:00 about the car', 'Call Bob about the car', '2027-01-08', '10:00', null, []],
    ['Buy 3 apples at 5pm', 'Buy 3 apples', '2027-01-06', '17:00', null, []],
    ['Lunch noon #food', 'Lunch', '2027-01-06', '12:00', null, ['food']],
    ['Take pills every day after lunch', 'Take pills after lunch', null, null, 'daily', []],
    ['Yoga tomorrow every monday', 'Yoga', '2027-01-11', null, 'weekly', []], // the series falls on Mondays
    ['Alarm 6:00 every weekday on saturday', 'Alarm', '2027-01-11', '06:00', 'every weekday', []], // and this on weekdays
  ];
  for (const [line, title, day, time, frequency, tags] of cases) {
    const read = readQuickLine(line, now);
    assert.deepEqual({ title: read.title, day: read.day, time: read.time, frequency: read.frequency, tags: read.tags },
                     { title, day, time, frequency, tags }, line);
    assert.equal(read.read, true, line);
  }
});

test('the event date is stored as the form stores it', () => {
  assert.equal(readQuickLine('Dentist tomorrow 15:30', now).eventDate, '2027-01-07T14:30:00.000Z');
  assert.equal(readQuickLine('Dentist tomorrow', now).eventDate, '2027-01-07T00:00:00.000Z'); // a day, no time
  assert.equal(readQuickLine('Clocks go forward 2027-03-28 03:30', now).eventDate, '2027-03-28T01:30:00.000Z');
  assert.equal(readQuickLine('Run every day', now).eventDate, null);
});

test('ordinary titles are left as typed', () => {
  for (const line of ['Read 1984', 'Buy 2 eggs', 'Fix issue #42', 'May the force', 'Sunday roast recipe ideas',
                      'Look at 3 options', 'Friday night lights', 'Call Bob friday about the car', 'Score 25:61', 'Meet 13pm', 'Trip 31 feb', 'Every so often', 'C# notes',
                      'Call Sam re: May 5 invoice', 'Call Jan 5 times', 'Oct 31 party', 'Noon lunch spot',
                      'Every day is a gift', 'Monday blues playlist', 'Watch 24', 'Read chapter 12:3', '#1 priority',
                      'Wow! high five', 'Read !important notes', 'Rate it !4', '  spaced   out  ']) {
    const read = readQuickLine(line, now);
    assert.deepEqual(read, { title: line.trim(), tags: [], day: null, endDay: null, time: null, endTime: null, frequency: null, eventDate: null, endsAt: null,
                             priority: null, read: false }, line);
  }
});

test('a priority is read from "!high" to "!low" or "!1" to "!3", once', () => {
  const cases = [
    // line, title, priority
    ['Pay the fine !high', 'Pay the fine', 'high'],
    ['!1 Call the bank tomorrow', 'Call the bank', 'high'],
    ['Tidy the shed !LOW #home', 'Tidy the shed', 'low'],
    ['Book flights !2 !3', 'Book flights !3', 'medium'],
  ];
  for (const [line, title, priority] of cases) {
    const read = readQuickLine(line, now);
    assert.deepEqual([read.title, read.priority], [title, priority], line);
  }
  assert.equal(readSummary(readQuickLine('Pay the fine friday !high', now), now, 'en-GB'), 'Friday 8 January · High priority');
});

test('a line that would leave no title is read as typed', () => {
  for (const line of ['tomorrow', '#work', 'every day at 9:00', 'on friday, #x', '!high']) {
    assert.deepEqual(readQuickLine(line, now).title, line, line);
    assert.equal(readQuickLine(line, now).read, false, line);
  }
});

test('what was read is said in words, the title aside', () => {
  const say = line => readSummary(readQuickLine(line, now), now, 'en-GB');
  assert.equal(say('Dentist tomorrow 15:30 #health #teeth'), 'Tomorrow, Thu 7 Jan, 15:30 · #health #teeth');
  assert.equal(say('Run every day #health'), 'daily · #health');
  assert.equal(say('Call today'), 'Today, Wed 6 Jan');
  assert.equal(say('Read 1984'), '');
});

test('a time may have an end, on the next day when it is past midnight', () => {
  const cases = [
    // line, title, day, time, end time, end instant
    ['Dinner friday 19:00 to 21:00', 'Dinner', '2027-01-08', '19:00', '21:00', '2027-01-08T20:00:00.000Z'],
    ['Talk from 7pm until 9pm', 'Talk', '2027-01-06', '19:00', '21:00', '2027-01-06T20:00:00.000Z'],
    ['Gym 7:00 - 8:00 #health', 'Gym', '2027-01-07', '07:00', '08:00', '2027-01-07T07:00:00.000Z'],
    ['Shift tomorrow 22:00-01:00', 'Shift', '2027-01-07', '22:00', '01:00', '2027-01-08T00:00:00.001Z'], // 01:00 is midnight UTC
    ['Meeting 9:00 to review the plan', 'Meeting to review the plan', '2027-01-07', '09:00', null, null],
  ];
  for (const [line, title, day, time, endTime, endsAt] of cases) {
    const read = readQuickLine(line, now);
    assert.deepEqual({ title: read.title, day: read.day, time: read.time, endTime: read.endTime, endsAt: read.endsAt },
                     { title, day, time, endTime, endsAt }, line);
  }
  assert.match(readSummary(readQuickLine('Dinner friday 19:00 to 21:00', now), now, 'en-GB'), /^Friday,? 8 January, 19:00–21:00$/);
});

test('a span of days ends on its last day', () => {
  const cases = [
    // line, title, day, last day, end instant
    ['Trip friday to sunday', 'Trip', '2027-01-08', '2027-01-10', '2027-01-10T00:00:00.000Z'],
    ['Conference 15 mar to 17 mar #work', 'Conference', '2027-03-15', '2027-03-17', '2027-03-17T00:00:00.000Z'],
    ['Holiday on 2027-07-01 until 2027-07-14', 'Holiday', '2027-07-01', '2027-07-14', '2027-07-14T00:00:00.000Z'],
    ['Visit friday to tomorrow', 'Visit friday to', '2027-01-07', null, null], // no span: "tomorrow" counts from today
    ['Flight to Paris friday', 'Flight to Paris', '2027-01-08', null, null],
    // A start's time, then a later day with its own time or none.
    ['Trip friday 9:00 to sunday 18:00', 'Trip', '2027-01-08', '2027-01-10', '2027-01-10T17:00:00.000Z'],
    ['Retreat friday at 9am until sunday at 5pm', 'Retreat', '2027-01-08', '2027-01-10', '2027-01-10T16:00:00.000Z'],
    ['Night shift friday 22:00 to saturday', 'Night shift', '2027-01-08', '2027-01-09', '2027-01-09T00:00:00.000Z'],
    ['Flight friday 9:00 to Paris', 'Flight to Paris', '2027-01-08', null, null],
    ['Visit friday 9:00 to thursday', 'Visit', '2027-01-08', '2027-01-14', '2027-01-14T00:00:00.000Z'],
  ];
  for (const [line, title, day, endDay, endsAt] of cases) {
    const read = readQuickLine(line, now);
    assert.deepEqual({ title: read.title, day: read.day, endDay: read.endDay, endsAt: read.endsAt }, { title, day, endDay, endsAt }, line);
  }
  // A time right after the last day is when it ends, whether the start has a time or not.
  const ends = [
    // line, start instant, end instant
    ['Trip friday to sunday 18:00', '2027-01-08T00:00:00.000Z', '2027-01-10T17:00:00.000Z'],
    ['Trip 15 mar to 17 mar at 6pm', '2027-03-15T00:00:00.000Z', '2027-03-17T17:00:00.000Z'],
    ['Trip 9:00 friday to sunday 18:00', '2027-01-08T08:00:00.000Z', '2027-01-10T17:00:00.000Z'],
  ];
  for (const [line, eventDate, endsAt] of ends) {
    const read = readQuickLine(line, now);
    assert.deepEqual({ title: read.title, eventDate: read.eventDate, endsAt: read.endsAt }, { title: 'Trip', eventDate, endsAt }, line);
  }
  assert.match(readSummary(readQuickLine('Trip friday to sunday', now), now, 'en-GB'), /^Friday,? 8 January – Sunday,? 10 January$/);
  assert.match(readSummary(readQuickLine('Trip friday 9:00 to sunday 18:00', now), now, 'en-GB'),
               /^Friday,? 8 January, 09:00 – Sunday,? 10 January, 18:00$/);
});
