process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { agenda } from '../../../static/js/agenda.js';

test('events group by local day: upcoming from today in order, then past, most recent first', () => {
  const now = new Date('2025-06-10T10:00:00Z');
  const at = (title, event_date) => ({ template_type: 'event', title, event_date });
  const entries = [
    at('last week', '2025-06-03T08:00:00Z'),
    at('tomorrow late', '2025-06-11T20:00:00Z'),
    at('today early, already past', '2025-06-10T05:00:00Z'),
    at('yesterday', '2025-06-09T09:00:00Z'),
    at('local tomorrow', '2025-06-10T22:30:00Z'), // 00:30 on the 11th in Berlin
    at('no date', null),
    at('bad date', 'someday'),
    at('next month', '2025-07-01T08:00:00Z'),
  ];
  const { upcoming, past } = agenda(entries, now);
  const show = days => days.map(d => [d.day, d.today, d.items.map(i => i.entry.title)]);
  assert.deepEqual(show(upcoming), [
    ['2025-06-10', true, ['today early, already past']],
    ['2025-06-11', false, ['local tomorrow', 'tomorrow late']],
    ['2025-07-01', false, ['next month']],
  ]);
  assert.deepEqual(show(past), [
    ['2025-06-09', false, ['yesterday']],
    ['2025-06-03', false, ['last week']],
  ]);
});

test('a repeating event that began before today shows once, at its next day and its own time of day', () => {
  const now = new Date('2025-06-10T10:00:00Z'); // a Tuesday, summer time in Berlin
  const at = (title, event_date, frequency = null) => ({ title, event_date, frequency });
  const entries = [
    at('weekly, on Thursdays since winter', '2025-01-02T08:00:00Z', 'weekly'), // 09:00 in winter
    at('monthly on the 31st', '2025-01-31T00:00:00Z', 'monthly'),
    at('daily, earlier today already', '2025-05-01T05:00:00Z', 'Daily'),
    at('weekdays, from a Saturday', '2025-06-07T00:00:00Z', 'every weekday'),
    at('yearly on 29 February', '2024-02-29T00:00:00Z', 'yearly'),
    at('not a rule', '2025-06-03T08:00:00Z', 'every second Tuesday'),
    at('weekly, starting later', '2025-06-20T08:00:00Z', 'weekly'),
    at('every other week, from a Monday', '2025-05-26T16:00:00Z', 'every other week'),
  ];
  const { upcoming, past } = agenda(entries, now);
  const show = days => days.flatMap(d => d.items.map(i => [d.day, i.entry.title, i.at, i.repeats]));
  assert.deepEqual(show(upcoming), [
    ['2025-06-10', 'weekdays, from a Saturday', '2025-06-10', true],
    ['2025-06-10', 'daily, earlier today already', '2025-06-10T05:00:00.000Z', true],
    ['2025-06-12', 'weekly, on Thursdays since winter', '2025-06-12T07:00:00.000Z', true],
    ['2025-06-20', 'weekly, starting later', '2025-06-20T08:00:00Z', false],
    ['2025-06-23', 'every other week, from a Monday', '2025-06-23T16:00:00.000Z', true],
    ['2025-06-30', 'monthly on the 31st', '2025-06-30', true],
    ['2026-02-28', 'yearly on 29 February', '2026-02-28', true],
  ]);
  assert.deepEqual(show(past), [['2025-06-03', 'not a rule', '2025-06-03T08:00:00Z', false]]);
});
