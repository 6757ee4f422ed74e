process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { daysCovered, endAfterDays, endProblem, eventEnd, formatAgendaSpan, formatSpan, shiftEnd } from '../../../static/js/ends.js';
import { parseInstant } from '../../../static/js/dates.js';
import { agenda } from '../../../static/js/agenda.js';
import { itemsByDay } from '../../../static/js/calendar.js';
import { icsCalendar } from '../../../static/js/export.js';
import { planCalendarImport } from '../../../static/js/ical.js';

const event = (event_date, ends_at, fields = {}) =>
  ({ id: `id-${event_date}-${ends_at}`, template_type: 'event', title: 'T', description: '', tags: [], frequency: null,
     event_date, details: ends_at === undefined ? {} : { ends_at }, ...fields });
const days = (start, end) => daysCovered(parseInstant(start), parseInstant(end));

test('the days an event covers: a day without a time lasts through it, a timed end at midnight stops the day before', t => {
  const cases = [
    // [start, end, days covered] in Berlin
    ['2025-03-14T08:00:00Z', '2025-03-14T09:30:00Z', ['2025-03-14']],
    ['2025-03-14T00:00:00Z', '2025-03-16T00:00:00Z', ['2025-03-14', '2025-03-15', '2025-03-16']], // Fri to Sun, all day
    ['2025-03-14T21:00:00Z', '2025-03-14T23:00:00Z', ['2025-03-14']], // 22:00 to midnight
    ['2025-03-14T21:00:00Z', '2025-03-14T23:30:00Z', ['2025-03-14', '2025-03-15']], // on past midnight
    ['2025-03-14T08:00:00Z', '2025-03-15T00:00:00Z', ['2025-03-14', '2025-03-15']], // timed to a whole day
    // Over the night summer time begins (30 March) and the one it ends (26 October, 25 hours long).
    ['2025-03-29T21:00:00Z', '2025-03-31T06:00:00Z', ['2025-03-29', '2025-03-30', '2025-03-31']],
    ['2025-03-29T00:00:00Z', '2025-03-30T00:00:00Z', ['2025-03-29', '2025-03-30']],
    ['2025-10-25T00:00:00Z', '2025-10-27T00:00:00Z', ['2025-10-25', '2025-10-26', '2025-10-27']],
    ['2025-10-25T20:00:00Z', '2025-10-26T23:00:00Z', ['2025-10-25', '2025-10-26']], // until midnight after the 25-hour day
  ];
  for (const [start, end, expected] of cases) assert.deepEqual(days(start, end), expected, `${start} to ${end}`);

  // Where local midnight is midnight UTC, a time typed at 00:00 is written a millisecond later.
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  process.env.TZ = 'Europe/London';
  assert.deepEqual(days('2025-01-10T20:00:00Z', '2025-01-11T00:00:00.001Z'), ['2025-01-10']);
});

test('an end is shown only when it says more than the start: after it, and not the start\'s own day again', () => {
  const cases = [
    // [event_date, ends_at, shown]
    ['2025-03-14T08:00:00Z', '2025-03-14T09:30:00.000Z', true],
    ['2025-03-14T00:00:00Z', '2025-03-14T11:00:00.000Z', true], // a day, until a time of it
    ['2025-03-14T00:00:00Z', '2025-03-15T00:00:00.000Z', true],
    ['2025-03-14T08:00:00Z', '2025-03-14T08:00:00Z', false],
    ['2025-03-14T08:00:00Z', '2025-03-14T07:00:00Z', false],
    ['2025-03-14T00:00:00Z', '2025-03-13T00:00:00Z', false],
    ['2025-03-14T00:00:00Z', '2025-03-14T00:00:00Z', false], // through its own day: nothing more
    ['2025-03-14T08:00:00Z', '2025-03-14T00:00:00Z', false],
    ['2025-03-14T08:00:00Z', 'tomorrow', false],
    [null, '2025-03-14T09:30:00Z', false],
  ];
  for (const [start, end, shown] of cases) assert.equal(eventEnd(event(start, end)) !== null, shown, `${start} to ${end}`);
  assert.equal(eventEnd(event('2025-03-14T08:00:00Z', undefined)), null);
  assert.equal(eventEnd({ ...event('2025-03-14T08:00:00Z'), details: ['2025-03-14T09:30:00Z'] }), null);

  const problems = [
    ['2025-03-14T08:00:00.000Z', '2025-03-14T07:00:00.000Z', 'The end is before the start: pick a later end, or clear it.'],
    ['2025-03-14T08:00:00.000Z', '2025-03-14T08:00:00.000Z', 'The end is before the start: pick a later end, or clear it.'],
    ['2025-03-14T00:00:00.000Z', '2025-03-13T00:00:00.000Z', 'The end is before the start: pick a later end, or clear it.'],
    ['2025-03-14T08:00:00.000Z', '2025-03-14T08:01:00.000Z', null],
    ['2025-03-14T08:00:00.000Z', null, null],
    [null, '2025-03-14T08:01:00.000Z', 'An end needs a start: pick the event’s day first.'],
  ];
  for (const [start, end, expected] of problems) assert.equal(endProblem(start, end), expected, `${start} to ${end}`);
});

test('every occurrence of a repeating event, and a moved event, keeps the local times of its end', () => {
  // Mondays 09:00-10:30 in Berlin, from the week before summer time; and a trip Fri to Sun.
  const call = event('2025-03-24T08:00:00Z', '2025-03-24T09:30:00Z', { frequency: 'weekly' });
  assert.equal(endAfterDays(call, 7).toISOString(), '2025-03-31T08:30:00.000Z', '10:30 in summer time');
  assert.equal(endAfterDays(call, 0).toISOString(), '2025-03-24T09:30:00.000Z');
  const trip = { ends_at: '2025-03-16T00:00:00Z', where: 'sea' };
  assert.deepEqual(shiftEnd(trip, 14), { ends_at: '2025-03-30T00:00:00.000Z', where: 'sea' }, 'still a day without a time');
  assert.deepEqual(shiftEnd({ where: 'sea' }, 3), { where: 'sea' });
  assert.deepEqual(shiftEnd({ ends_at: 'soon' }, 3), { ends_at: 'soon' });
});

test('spans read as a card and as an agenda line show them', () => {
  const cases = [
    // [start, end, card, agenda line]
    ['2027-01-08T08:00:00Z', '2027-01-08T09:30:00Z', 'Fri, 8 Jan 2027, 09:00–10:30', '09:00–10:30'],
    ['2027-01-08T00:00:00Z', '2027-01-10T00:00:00Z', 'Fri, 8 Jan 2027 – Sun, 10 Jan 2027', 'Fri 8 Jan – Sun 10 Jan'],
    ['2027-01-08T17:00:00Z', '2027-01-10T15:00:00Z', 'Fri, 8 Jan 2027, 18:00 – Sun, 10 Jan 2027, 16:00', 'Fri 8 Jan 18:00 – Sun 10 Jan 16:00'],
    ['2027-01-08T00:00:00Z', '2027-01-08T11:00:00Z', 'Fri, 8 Jan 2027, until 12:00', 'until 12:00'],
  ];
  for (const [start, end, card, line] of cases) {
    const [s, e] = [parseInstant(start), parseInstant(end)];
    assert.deepEqual([formatSpan(s, e, 'en-GB'), formatAgendaSpan(s, e, 'en-GB')], [card, line], `${start} to ${end}`);
  }
});

test('an event over several days shows on each of its days in the calendar, and under today in the agenda while it goes on', () => {
  const trip = event('2027-02-26T00:00:00Z', '2027-03-02T00:00:00Z');               // Fri 26 Feb to Tue 2 Mar
  const night = event('2027-03-05T21:00:00Z', '2027-03-06T01:00:00Z');              // 22:00 to 02:00
  const weekend = event('2027-03-06T00:00:00Z', '2027-03-07T00:00:00Z', { frequency: 'weekly' }); // every Sat and Sun
  const plain = event('2027-03-03T08:00:00Z', undefined);
  const shown = itemsByDay([trip, night, weekend, plain], '2027-03-01', '2027-03-14');
  const on = entry => [...shown].filter(([, items]) => items.some(i => i.entry === entry)).map(([day]) => day).sort();
  assert.deepEqual(on(trip), ['2027-03-01', '2027-03-02'], 'from the month before');
  assert.deepEqual(on(night), ['2027-03-05', '2027-03-06']);
  assert.deepEqual(on(weekend), ['2027-03-06', '2027-03-07', '2027-03-13', '2027-03-14']);
  assert.deepEqual(on(plain), ['2027-03-03']);
  assert.deepEqual(shown.get('2027-03-06').map(i => [i.entry, i.part ?? 0]), [[weekend, 0], [night, 1]],
                   'what goes on from the day before comes first with the day\'s own all-day events');

  // Sunday 28 February at noon: the trip goes on, and this weekend's Sunday is the one shown.
  const { upcoming, past } = agenda([trip, weekend, night], new Date('2027-02-28T11:00:00Z'));
  assert.deepEqual(upcoming.map(d => [d.day, d.items.map(i => i.entry === trip ? 'trip' : i.entry === weekend ? 'weekend' : 'night')]),
                   [['2027-02-28', ['trip']], ['2027-03-05', ['night']], ['2027-03-06', ['weekend']]]);
  assert.deepEqual(past, []);
  const sunday = agenda([event('2027-02-20T00:00:00Z', '2027-02-21T00:00:00Z', { frequency: 'weekly' })],
                        new Date('2027-02-28T11:00:00Z')).upcoming[0];
  assert.equal(sunday.day, '2027-02-28');
  assert.deepEqual([sunday.items[0].when.toISOString(), sunday.items[0].end.toISOString()],
                   ['2027-02-27T00:00:00.000Z', '2027-02-28T00:00:00.000Z'], 'the weekend under way, Saturday to Sunday');
});

test('ends go out as DTEND and come back as they were, all-day ones through their last day', () => {
  const entries = [
    event('2025-03-10T08:30:00Z', '2025-03-10T10:00:00.000Z'),
    event('2025-03-14T00:00:00Z', '2025-03-16T00:00:00.000Z'),
    event('2025-03-17T00:00:00Z', undefined),
    event('2025-03-24T08:00:00Z', '2025-03-24T09:30:00.000Z', { frequency: 'weekly' }), // written in local time
    event('2025-10-24T16:00:00Z', '2025-10-26T00:00:00.000Z'), // Friday 18:00 to the end of Sunday
  ].map((e, i) => ({ ...e, id: `e${i}` }));
  const text = icsCalendar(entries, new Date('2025-01-02T03:04:05Z'));
  const lines = text.split('\r\n').filter(l => l.startsWith('DTEND'));
  assert.deepEqual(lines, ['DTEND:20250310T100000Z', 'DTEND;VALUE=DATE:20250317', 'DTEND:20250324T103000',
                           'DTEND:20251026T230000Z']);
  const back = planCalendarImport(text, []).send.map(s => s.item);
  const ends = back.map(e => eventEnd(e)?.toISOString() ?? null);
  assert.deepEqual(ends, ['2025-03-10T10:00:00.000Z', '2025-03-16T00:00:00.000Z', null, '2025-03-24T09:30:00.000Z',
                          '2025-10-26T23:00:00.000Z']);
  assert.deepEqual(days(back[4].event_date, back[4].details.ends_at), ['2025-10-24', '2025-10-25', '2025-10-26'],
                   'the same days as before');
});
