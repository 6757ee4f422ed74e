// Which entry is today's journal, and what a new one starts with.
process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { journalPrefill, todaysJournal } from '../../../static/js/journal.js';
import { isDayOnly, parseInstant } from '../../../static/js/dates.js';

const journal = (id, event_date, fields = {}) => ({ id, template_type: 'journal', title: id, event_date, details: {},
                                                   created_at: '2027-01-03T08:00:00.000Z', ...fields });

test("today's journal is the open entry of the kind journal dated today, the newest of several", () => {
  const today = '2027-01-03';
  const cases = [
    ['dated today, without a time', [journal('a', '2027-01-03T00:00:00.000Z')], 'a'],
    ['dated today at 23:30 local time (22:30 UTC)', [journal('a', '2027-01-03T22:30:00.000Z')], 'a'],
    ['at 00:30 local time, still the day before in UTC', [journal('a', '2027-01-02T23:30:00.000Z')], 'a'],
    ['yesterday\'s', [journal('a', '2027-01-02T00:00:00.000Z')], null],
    ['undated', [journal('a', null)], null],
    ['finished', [journal('a', '2027-01-03T00:00:00.000Z', { details: { done_at: '2027-01-03T09:00:00.000Z' } })], null],
    ['another kind dated today', [journal('a', '2027-01-03T00:00:00.000Z', { template_type: 'note' })], null],
    ['the kind as the filters match it, exactly', [journal('a', '2027-01-03T00:00:00.000Z', { template_type: 'Journal' })], null],
    ['of two, the one created last', [
      journal('old', '2027-01-03T00:00:00.000Z', { created_at: '2027-01-03T07:00:00.000Z' }),
      journal('new', '2027-01-03T00:00:00.000Z', { created_at: '2027-01-03T09:00:00.000Z' }),
    ], 'new'],
    ['none', [], null],
  ];
  for (const [what, entries, want] of cases) assert.equal(todaysJournal(entries, today)?.id ?? null, want, what);
});

test('a new journal is titled with the day in full and dated that day without a time', () => {
  const prefill = journalPrefill('2027-01-03', 'en-GB');
  assert.equal(prefill.template_type, 'journal');
  assert.match(prefill.title, /^Sunday,? 3 January 2027$/);
  assert.equal(prefill.event_date, '2027-01-03T00:00:00.000Z');
  assert.ok(isDayOnly(parseInstant(prefill.event_date)));
  assert.equal(todaysJournal([journal('a', prefill.event_date)], '2027-01-03')?.id, 'a', 'and it is found as today\'s');
});
