process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { agenda } from '../../../static/js/agenda.js';

test('events group by local day: upcoming from today in order, then past, most recent first', () => {
  const now = new Date('2025-06-10T10:00:00Z');
  const at = (title, event_date) => ({ title, event_date });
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
