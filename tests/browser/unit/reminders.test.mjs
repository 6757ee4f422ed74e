process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dueReminders } from '../../../static/js/reminders.js';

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
