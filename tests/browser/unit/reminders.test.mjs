process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dueReminders } from '../../../static/js/reminders.js';
import { formatShortDay } from '../../../static/js/dates.js';

const event = (title, event_date, frequency = null) => ({ id: title, template_type: 'event', title, event_date, frequency });
const at = text => Date.parse(text);
// The time of day as the reminder writes it, in this machine's locale.
const hm = text => new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(new Date(text));
const due = (entries, now, leadMinutes) => dueReminders(entries, at(now), { habitTime: '23:59', leadMinutes });

test('a timed event reminds the chosen minutes before it starts, and says how soon', () => {
  const call = event('Call', '2025-06-10T17:00:00Z'); // 19:00 in Berlin
  const cases = [
    // [now, lead in minutes, bodies due, next reminder]
    ['2025-06-10T16:49:00Z', 10, [], '2025-06-10T16:50:00Z'],
    ['2025-06-10T16:50:00Z', 10, [`${hm(call.event_date)}, in 10 min`], '2025-06-10T21:59:00Z'],
    ['2025-06-10T16:55:30Z', 10, [`${hm(call.event_date)}, in 5 min`], '2025-06-10T21:59:00Z'],
    ['2025-06-10T17:00:00Z', 0, [hm(call.event_date)], '2025-06-10T21:59:00Z'],
    ['2025-06-10T17:00:00Z', 60, [], '2025-06-10T21:59:00Z'], // an hour ahead was more than ten minutes ago
    ['2025-06-10T15:00:00Z', 60, [], '2025-06-10T16:00:00Z'],
    // The page opened (or the lead chosen) after the reminder's time, before the start: still said.
    ['2025-06-10T16:30:00Z', 60, [`${hm(call.event_date)}, in 30 min`], '2025-06-10T21:59:00Z'],
    ['2025-06-10T16:59:00Z', 15, [`${hm(call.event_date)}, in 1 min`], '2025-06-10T21:59:00Z'],
  ];
  for (const [now, lead, bodies, next] of cases) {
    const found = due([call], now, lead);
    assert.deepEqual(found.due.map(r => r.body), bodies, `${now}, ${lead} min`);
    assert.equal(found.next, at(next), `next after ${now}, ${lead} min`);
  }
  assert.equal(due([call], '2025-06-10T16:50:00Z', 10).due[0].key, 'event:Call:2025-06-10T17:00:00Z');
});

test('a repeating event just past midnight reminds the evening before, keyed by the day it falls on', () => {
  const early = event('Pills', '2025-06-01T22:10:00Z', 'daily'); // 00:10 local, every day
  const found = due([early], '2025-06-10T22:00:00Z', 15); // 00:00 local on 11 June
  assert.deepEqual(found.due.map(r => [r.key, r.body]), [['event:Pills:2025-06-11', `${hm('2025-06-10T22:10:00Z')}, in 10 min`]]);
  const before = due([early], '2025-06-10T21:50:00Z', 15); // 23:50 on 10 June: not yet
  assert.deepEqual(before.due, []);
  assert.equal(before.next, at('2025-06-10T21:55:00Z'));
});

test('a habit paused, or skipped today, is not reminded of; days off lower what a week still needs', () => {
  const habit = (title, frequency, details) => ({ id: title, template_type: 'habit', title, frequency, event_date: null, details });
  const habits = [
    habit('Open', 'daily', {}),
    habit('Paused', 'daily', { paused: [['2025-06-01', null]] }),
    habit('Paused today', 'weekly', { target: 3, paused: [['2025-06-10', null]] }),
    habit('Paused before', 'daily', { paused: [['2025-06-01', '2025-06-09']] }),
    habit('Skipped', 'daily', { skipped: ['2025-06-10'] }),
    habit('Skipped yesterday', 'daily', { skipped: ['2025-06-09'] }),
    // Three a week, Wednesday to Sunday skipped: Monday and Tuesday need one (3 × 2/7, rounded up).
    habit('Week met', 'weekly', { target: 3, done: ['2025-06-09'], skipped: ['2025-06-11', '2025-06-12', '2025-06-13', '2025-06-14', '2025-06-15'] }),
  ];
  const found = due(habits, '2025-06-10T21:59:30Z'); // Tuesday 10 June, past the reminder's 23:59
  assert.deepEqual(found.due.map(r => r.body), ['Open, Paused before, Skipped yesterday']);
});

// An event without a time of day, as the form writes one: midnight UTC of its day.
const allDay = (title, day, frequency = null, details = {}) => ({ ...event(title, `${day}T00:00:00Z`, frequency), details });
const withNotice = (entry, remind_before) => ({ ...entry, details: { ...entry.details, remind_before } });
const dueAt = (entries, now, options = {}) => dueReminders(entries, at(now), { habitTime: '23:59', ...options });

test('an event without a time reminds at the chosen time on its day, or the day before, once per day it falls on', () => {
  const bins = allDay('Bins', '2025-06-03', 'weekly'); // Tuesdays
  const birthday = allDay('Birthday', '2025-06-10');
  const cases = [
    // [now (Berlin is UTC+2), options, [key, body] due, next reminder]
    ['2025-06-10T06:59:00Z', {}, [], '2025-06-10T07:00:00Z'],
    ['2025-06-10T07:00:00Z', {}, [['event:Bins:2025-06-10', 'Today, all day'], ['event:Birthday:2025-06-10T00:00:00Z', 'Today, all day']],
     '2025-06-10T21:59:00Z'],
    ['2025-06-10T05:30:00Z', { dayTime: '07:30' }, [['event:Bins:2025-06-10', 'Today, all day'], ['event:Birthday:2025-06-10T00:00:00Z', 'Today, all day']],
     '2025-06-10T21:59:00Z'],
    // Missed while the page was closed: still said until the day is over, then no more.
    ['2025-06-10T21:30:00Z', {}, [['event:Bins:2025-06-10', 'Today, all day'], ['event:Birthday:2025-06-10T00:00:00Z', 'Today, all day']],
     '2025-06-10T21:59:00Z'],
    ['2025-06-10T22:00:00Z', {}, [], '2025-06-11T21:59:00Z'],
    // The day before: Monday at 09:00 for Tuesday, and on Tuesday itself if it was missed.
    ['2025-06-09T07:00:00Z', { dayBefore: true }, [['event:Bins:2025-06-10', 'Tomorrow, all day'], ['event:Birthday:2025-06-10T00:00:00Z', 'Tomorrow, all day']],
     '2025-06-09T21:59:00Z'],
    ['2025-06-10T12:00:00Z', { dayBefore: true }, [['event:Bins:2025-06-10', 'Today, all day'], ['event:Birthday:2025-06-10T00:00:00Z', 'Today, all day']],
     '2025-06-10T21:59:00Z'],
    ['2025-06-11T07:00:00Z', { dayBefore: true }, [], '2025-06-11T21:59:00Z'], // a Wednesday: nothing tomorrow
  ];
  for (const [now, options, expected, next] of cases) {
    const found = dueAt([bins, birthday], now, options);
    assert.deepEqual(found.due.map(r => [r.key, r.body]), expected, `${now} ${JSON.stringify(options)}`);
    assert.equal(found.next, at(next), `next after ${now} ${JSON.stringify(options)}`);
  }
});

test('an event’s own notice counts back from its start, or from its day’s reminder time, in place of the menu’s', () => {
  const call = event('Call', '2025-06-10T17:00:00Z'); // 19:00 in Berlin, Tuesday
  const weekly = event('Standup', '2025-06-03T07:00:00Z', 'weekly'); // Tuesdays 09:00
  const birthday = allDay('Birthday', '2025-06-10');
  const nextStandup = `${formatShortDay('2025-06-17')}, ${hm('2025-06-17T07:00:00Z')}`;
  const cases = [
    // [entry, notice, now, menu lead, bodies due, next]
    [call, 1440, '2025-06-09T16:59:00Z', 60, [], '2025-06-09T17:00:00Z'],
    [call, 1440, '2025-06-09T17:00:00Z', 60, [`Tomorrow, ${hm('2025-06-10T17:00:00Z')}`], '2025-06-09T21:59:00Z'],
    // Opened days after a week's notice was due, before the start: still said, with the day.
    [call, 10080, '2025-06-06T08:00:00Z', 0, [`${formatShortDay('2025-06-10')}, ${hm('2025-06-10T17:00:00Z')}`], '2025-06-06T21:59:00Z'],
    [call, 10080, '2025-06-10T17:00:01Z', 0, [], '2025-06-10T21:59:00Z'], // begun: no more
    [call, 0, '2025-06-10T16:50:00Z', 60, [], '2025-06-10T17:00:00Z'], // at the time, not the menu's hour ahead
    // A repeating one a week ahead: the occurrence a week on, not only today's and tomorrow's.
    [weekly, 10080, '2025-06-10T07:00:00Z', 0, [nextStandup], '2025-06-10T21:59:00Z'], // today's begins just now
    [weekly, 10080, '2025-06-12T07:00:00Z', 0, [nextStandup], '2025-06-12T21:59:00Z'],
    [weekly, 2880, '2025-06-15T06:59:00Z', 0, [], '2025-06-15T07:00:00Z'],
    // A day without a time: minutes before 09:00 on its day, 1440 the day before at 09:00.
    [birthday, 60, '2025-06-10T06:00:00Z', 0, ['Today, all day'], '2025-06-10T21:59:00Z'],
    [birthday, 1440, '2025-06-09T07:00:00Z', 0, ['Tomorrow, all day'], '2025-06-09T21:59:00Z'],
    [birthday, 10080, '2025-06-03T06:59:00Z', 0, [], '2025-06-03T07:00:00Z'],
  ];
  for (const [entry, notice, now, lead, bodies, next] of cases) {
    const found = due([withNotice(entry, notice)], now, lead);
    assert.deepEqual(found.due.map(r => r.body), bodies, `${entry.title}, ${notice} min, at ${now}`);
    assert.equal(found.next, at(next), `next for ${entry.title}, ${notice} min, at ${now}`);
  }
});

test('Never, and finished entries, remind of nothing; a value that is no notice leaves the event to the menu’s choice', () => {
  const call = event('Call', '2025-06-10T17:00:00Z');
  const quiet = [false, 'none', ' None '];
  for (const value of quiet) {
    assert.deepEqual(due([withNotice(call, value)], '2025-06-10T17:00:00Z', 0).due, [], `remind_before ${JSON.stringify(value)}`);
  }
  const finished = { ...call, details: { done_at: '2025-06-01T10:00:00Z' } };
  const finishedHabit = { id: 'h', template_type: 'habit', title: 'Old habit', frequency: 'daily', event_date: null,
                          details: { done_at: '2025-06-01T10:00:00Z' } };
  assert.deepEqual(due([finished, finishedHabit], '2025-06-10T21:59:30Z', 0).due, []);

  // Not whole minutes from 0 to four weeks: an ordinary detail, and the menu's ten minutes apply.
  const ignored = [-1, 1.5, 40321, 1e9, '60', '1 day', true, null, [], { minutes: 60 }, JSON.rawJSON?.('6e1.5') ?? 'x'];
  for (const value of ignored) {
    const bodies = d => d.due.map(r => r.body);
    assert.deepEqual(bodies(due([withNotice(call, value)], '2025-06-10T16:49:00Z', 10)), [], `${JSON.stringify(value)} at 18:49`);
    assert.deepEqual(bodies(due([withNotice(call, value)], '2025-06-10T16:50:00Z', 10)), [`${hm(call.event_date)}, in 10 min`],
                     `${JSON.stringify(value)} at 18:50`);
  }
  // The edges are notices: four weeks exactly, and 1440 written as 1440.0 (kept as its text).
  assert.equal(due([withNotice(call, 40320)], '2025-05-13T17:00:00Z', 0).due.length, 1);
  if (JSON.rawJSON) assert.equal(due([withNotice(call, JSON.rawJSON('1440.0'))], '2025-06-09T17:00:00Z', 0).due.length, 1);
});

test('a list checked again later still finds what came due meanwhile, and drops nothing still to come', () => {
  // The same list, as the page hands it each half minute: the events sifted once serve later checks.
  const list = [event('Soon', '2025-06-10T17:00:00Z'), event('Past', '2025-06-10T15:00:00Z'),
                withNotice(event('Next week', '2025-06-17T17:00:00Z'), 10080)];
  assert.deepEqual(due(list, '2025-06-10T15:05:00Z', 0).due.map(r => r.title), ['Past']);
  assert.deepEqual(due(list, '2025-06-10T16:00:00Z', 0).due.map(r => r.title), []);
  assert.deepEqual(due(list, '2025-06-10T17:00:00Z', 0).due.map(r => r.title), ['Soon', 'Next week']);
  assert.deepEqual(due(list, '2025-06-10T19:00:00Z', 0).due.map(r => r.title), ['Next week']);
  assert.deepEqual(due(list, '2025-06-10T15:05:00Z', 0).due.map(r => r.title), ['Past'], 'a clock put back');
});

test('a notice of whole days comes at the same time of day on the day it counts back to, across summer time', () => {
  // Berlin goes to summer time on Sunday 31 March 2024 and back on Sunday 27 October 2024: the day
  // before each is an hour apart in UTC from the day itself at the same time of day.
  const cases = [
    // [entry, options, the moment its reminder is due (UTC)]
    [allDay('Spring', '2024-03-31'), { dayBefore: true }, '2024-03-30T08:00:00Z'], // Saturday 09:00 CET
    [allDay('Autumn', '2024-10-27'), { dayBefore: true }, '2024-10-26T07:00:00Z'], // Saturday 09:00 CEST
    [withNotice(allDay('Own day', '2024-04-01'), 1440 * 2), {}, '2024-03-30T08:00:00Z'],
    [withNotice(event('Week', '2024-04-01T17:00:00Z'), 10080), {}, '2024-03-25T18:00:00Z'], // Monday 19:00 CET
    [withNotice(event('Day and hour', '2024-10-28T18:00:00Z'), 1500), {}, '2024-10-27T17:00:00Z'], // 19:00 - 1 h
    [withNotice(event('Repeating', '2024-03-18T18:00:00Z', 'weekly'), 1440), {}, '2024-03-31T17:00:00Z'], // Mondays 19:00
  ];
  for (const [entry, options, when] of cases) {
    const before = dueAt([entry], new Date(at(when) - 60000).toISOString(), options);
    assert.deepEqual(before.due, [], `${entry.title} a minute before ${when}`);
    assert.equal(before.next, at(when), `${entry.title}: next`);
    assert.equal(dueAt([entry], when, options).due.length, 1, `${entry.title} at ${when}`);
  }
});
