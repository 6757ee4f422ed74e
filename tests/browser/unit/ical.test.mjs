import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planCalendarImport } from '../../../static/js/ical.js';
import { icsCalendar } from '../../../static/js/export.js';
import { importSummary } from '../../../static/js/backup.js';

const calendar = (...events) =>
  ['BEGIN:VCALENDAR', 'VERSION:2.0', ...events.flatMap(e => ['BEGIN:VEVENT', ...e, 'END:VEVENT']), 'END:VCALENDAR', '']
    .join('\r\n');

// The one entry a single event becomes.
function entryOf(lines) {
  const plan = planCalendarImport(calendar(lines), []);
  assert.deepEqual(plan.refused, [], lines.join('|'));
  assert.equal(plan.send.length, 1, lines.join('|'));
  return plan.send[0].item;
}

const local = (...fields) => new Date(...fields).toISOString();

test('content lines: folding, escapes, parameters, case and the components that are not events', () => {
  const text = [
    'begin:vcalendar', 'X-WR-CALNAME:Mine',
    'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin', 'BEGIN:STANDARD', 'DTSTART:19701025T030000', 'END:STANDARD', 'END:VTIMEZONE',
    'BEGIN:VTODO', 'UID:todo', 'DTSTART:20250101T100000Z', 'SUMMARY:A to-do', 'END:VTODO',
    'BEGIN:VJOURNAL', 'DTSTART:20250101T100000Z', 'SUMMARY:A note', 'END:VJOURNAL',
    'begin:vevent', 'uid:ev-1', 'dtstart:20250314T190000Z', 'Summary:Dinner\\, then', '  a walk\\; home',
    'DESCRIPTION:Line one\\nline two\\Nthree \\\\ back',
    '\tslash', 'X-UNKNOWN;X-P="a:b;c":whatever', 'LOCATION;ALTREP="http://x/y":Room 1\\, floor 2',
    'CATEGORIES:work, Fun ,work', 'CATEGORIES:a\\,b,,fun', 'ATTENDEE;CN="Doe, J":mailto:j@example.org',
    'BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER:-PT15M', 'DESCRIPTION:Reminder', 'SUMMARY:Alarm', 'END:VALARM',
    'end:vevent',
  ].join('\n'); // LF only, and no END:VCALENDAR
  const plan = planCalendarImport(text, []);
  assert.deepEqual(plan.send.map(s => s.item), [{
    template_type: 'event', title: 'Dinner, then a walk; home', description: 'Line one\nline two\nthree \\ backslash',
    tags: ['work', 'Fun', 'a,b', 'fun'], frequency: null, event_date: '2025-03-14T19:00:00.000Z',
    details: { location: 'Room 1, floor 2', ical_uid: 'ev-1' },
  }]);
  assert.equal(entryOf(['DTSTART:20250314T190000Z']).title, '(no title)');
  assert.equal(entryOf(['SUMMARY:  ', 'DTSTART:20250314T190000Z']).title, '(no title)');
});

test('start and end: UTC, zones across a change of summer time, floating, all-day, durations', () => {
  const cases = [
    ['DTSTART:20250314T190000Z', '2025-03-14T19:00:00.000Z'],
    ['DTSTART;TZID=Europe/Berlin:20250329T190000', '2025-03-29T18:00:00.000Z'], // the day before summer time
    ['DTSTART;TZID="Europe/Berlin":20250330T190000', '2025-03-30T17:00:00.000Z'], // the day it starts
    ['DTSTART;TZID=Europe/Berlin:20250330T023000', '2025-03-30T01:30:00.000Z'], // skipped: 03:30 summer time
    ['DTSTART;TZID=Europe/Berlin:20251026T023000', '2025-10-26T00:30:00.000Z'], // twice: the first one
    ['DTSTART;TZID=America/New_York:20250308T090000', '2025-03-08T14:00:00.000Z'],
    ['DTSTART;TZID=America/New_York:20250310T090000', '2025-03-10T13:00:00.000Z'],
    ['DTSTART;TZID=Mars/Olympus_Mons:20250314T190000', local(2025, 2, 14, 19, 0, 0)], // unknown zone: floating
    ['DTSTART:20250314T190000', local(2025, 2, 14, 19, 0, 0)],
    ['DTSTART;VALUE=DATE:20250314', '2025-03-14T00:00:00.000Z'],
    ['dtstart;value=date:20240229', '2024-02-29T00:00:00.000Z'],
    ['DTSTART:20250314T000000Z', '2025-03-14T00:00:00.001Z'], // a time at midnight UTC stays a time
  ];
  for (const [line, expected] of cases) assert.equal(entryOf([line]).event_date, expected, line);

  const ends = [
    [['DTSTART:20250314T190000Z', 'DTEND:20250314T203000Z'], '2025-03-14T20:30:00.000Z'],
    // An all-day DTEND names the day after the last: the last day itself is kept, and an event
    // of a single day keeps no end.
    [['DTSTART;VALUE=DATE:20250314', 'DTEND;VALUE=DATE:20250315'], undefined],
    [['DTSTART;VALUE=DATE:20250314', 'DTEND;VALUE=DATE:20250317'], '2025-03-16T00:00:00.000Z'],
    [['DTSTART;VALUE=DATE:20250314', 'DURATION:P1D'], undefined],
    [['DTSTART:20250314T190000Z', 'DTEND;VALUE=DATE:20250316'], '2025-03-15T00:00:00.000Z'],
    [['DTSTART:20250314T190000Z', 'DURATION:PT1H30M'], '2025-03-14T20:30:00.000Z'],
    [['DTSTART;TZID=Europe/Berlin:20250329T190000', 'DURATION:P1DT1H'], '2025-03-30T18:00:00.000Z'],
    [['DTSTART;VALUE=DATE:20250314', 'DURATION:P1W'], '2025-03-20T00:00:00.000Z'],
    [['DTSTART:20250314T190000Z', 'DTEND:20250315T000000Z'], '2025-03-15T00:00:00.001Z'],
    // No end at all, or one that is not after the start: none kept.
    [['DTSTART:20250314T190000Z', 'DURATION:soon'], undefined],
    [['DTSTART:20250314T190000Z', 'DTEND:20250314T190000Z'], undefined],
    [['DTSTART:20250314T190000Z', 'DTEND:20250314T180000Z'], undefined],
    [['DTSTART;VALUE=DATE:20250314', 'DTEND;VALUE=DATE:20250314'], undefined],
    [['DTSTART:20250314T190000Z'], undefined],
  ];
  for (const [lines, expected] of ends) assert.equal(entryOf(lines).details.ends_at, expected, lines.join('|'));
});

test('repeat rules: the ones the page knows become its frequency, any other is kept in the details', () => {
  const cases = [
    ['FREQ=DAILY', 'daily'],
    ['FREQ=WEEKLY', 'weekly'],
    ['freq=weekly;interval=1;wkst=MO', 'weekly'],
    ['FREQ=WEEKLY;BYDAY=FR', 'weekly'], // 14 March 2025 is a Friday
    ['FREQ=WEEKLY;INTERVAL=2', 'fortnightly'],
    ['FREQ=MONTHLY', 'monthly'],
    ['FREQ=YEARLY', 'yearly'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', 'weekdays'],
    ['FREQ=WEEKLY;BYDAY=MO', null],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH', null],
    ['FREQ=DAILY;COUNT=5', null],
    ['FREQ=WEEKLY;UNTIL=20250401T000000Z', null],
    ['FREQ=WEEKLY;INTERVAL=3', null],
    ['FREQ=MONTHLY;BYDAY=FR;BYSETPOS=2', null],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', null], // the last day of each month is not the 14th
    ['FREQ=HOURLY', null],
  ];
  for (const [rule, frequency] of cases) {
    const entry = entryOf(['DTSTART:20250314T190000Z', `RRULE:${rule}`]);
    assert.equal(entry.frequency, frequency, rule);
    assert.equal(entry.details.rrule, frequency ? undefined : rule, rule);
  }
  // Month ends, as written for an event on the 31st or on 29 February.
  assert.equal(entryOf(['DTSTART;VALUE=DATE:20250131', 'RRULE:FREQ=MONTHLY;BYMONTHDAY=-1']).frequency, 'monthly');
  assert.equal(entryOf(['DTSTART;VALUE=DATE:20240229', 'RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1']).frequency, 'yearly');
});

test('what is skipped, counted as already there or refused, and input that is not a calendar', () => {
  const stored = [{ id: '3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b', details: {} }, { id: 'x', details: { ical_uid: 'known@cal' } }];
  const plan = planCalendarImport(calendar(
    ['UID:new-1', 'SUMMARY:Kept', 'DTSTART:20250314T190000Z'],
    ['UID:new-1', 'SUMMARY:Same UID again', 'DTSTART:20250315T190000Z'],
    ['UID:known@cal', 'SUMMARY:Imported before', 'DTSTART:20250314T190000Z'],
    ['UID:3F2B8C1E-9A4D-4E7B-8C21-5D6E7F809A1B', 'SUMMARY:Exported from here', 'DTSTART:20250314T190000Z'],
    ['UID:new-2', 'SUMMARY:Called off', 'STATUS:CANCELLED', 'DTSTART:20250314T190000Z'],
    ['UID:new-1', 'SUMMARY:Moved once', 'RECURRENCE-ID:20250321T190000Z', 'DTSTART:20250322T190000Z'],
    ['UID:new-3', 'SUMMARY:No start'],
    ['UID:new-4', 'DTSTART:20250230T190000Z'],
    ['UID:new-5', 'SUMMARY:Garbled', 'DTSTART:tomorrow'],
  ), stored);
  assert.deepEqual(plan.send.map(s => s.name), ['Kept']);
  assert.equal(plan.already, 3);
  assert.deepEqual(plan.skipped.map(s => [s.name, s.reason]),
                   [['Moved once', 'a changed occurrence of a repeating event'], ['Called off', 'cancelled']].reverse());
  assert.deepEqual(plan.refused.map(s => [s.name, s.reason]),
                   [['No start', 'no start date (DTSTART)'], ['event 8', 'the start "20250230T190000Z" is not a date'],
                    ['Garbled', 'the start "tomorrow" is not a date']]);
  assert.equal(importSummary(1, plan.refused, plan), 'Imported 1 entry, 3 already there, skipped 2, refused 3.');

  // An event left open runs until the next one; an empty calendar has nothing to import.
  const open = 'BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:A\nDTSTART:20250314T190000Z\nBEGIN:VEVENT\nSUMMARY:B\nDTSTART:20250315T190000Z\n';
  assert.deepEqual(planCalendarImport(open, []).send.map(s => s.name), ['A', 'B']);
  assert.deepEqual(planCalendarImport('BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n', []).send, []);
  for (const garbage of ['', 'hello', '[{"title":"json"}]', '\u0000\u00ff\ufffd:::\n\t;', 'END:VEVENT', null]) {
    assert.match(planCalendarImport(garbage, []).error, /^The file is not an iCalendar file/, JSON.stringify(garbage));
  }
});

test('entries exported as iCalendar come back with their titles, texts, tags, dates and known frequencies', () => {
  const base = { template_type: 'event', description: '', tags: [], frequency: null, details: {} };
  const entries = [
    { id: 'a', title: 'Dentist, then; lunch', description: 'Bring \\ card\nand "forms"', tags: ['health', 'a,b'],
      event_date: '2025-03-10T08:30:00.000Z' },
    { id: 'b', title: 'Stand-up', event_date: '2025-03-10T08:00:00.000Z', frequency: 'weekdays' },
    { id: 'c', title: 'Review', event_date: '2025-03-30T07:15:00.000Z', frequency: 'fortnightly' },
    { id: 'd', title: 'Birthday', event_date: '2024-02-29T00:00:00.000Z', frequency: 'yearly' },
    { id: 'e', title: 'Rent', event_date: '2025-01-31T00:00:00.000Z', frequency: 'monthly' },
    { id: 'f', title: 'Midnight UTC', event_date: '2025-03-14T00:00:00.001Z', frequency: 'daily' },
    { id: 'g', title: 'Often', event_date: '2025-03-14T09:00:00.000Z', frequency: 'now and then' },
  ].map(e => ({ ...base, ...e }));
  const plan = planCalendarImport(icsCalendar(entries, new Date('2025-01-02T03:04:05Z')), []);
  assert.deepEqual(plan.send.map(s => s.item), entries.map(({ id, ...e }) =>
    ({ ...e, frequency: e.frequency === 'now and then' ? null : e.frequency, details: { ical_uid: id } })));
  assert.equal(planCalendarImport(icsCalendar(entries, new Date()), entries).already, entries.length);
});

test('skipped occurrences go out as EXDATE, as the start is written, and come back as the same days', () => {
  const base = { template_type: 'event', description: '', tags: [] };
  const cases = [
    // [entry, the EXDATE line written (null: none), the days read back]
    [{ id: 'timed', event_date: local(2025, 0, 7, 9, 30, 0), frequency: 'weekly', details: { skipped: ['2025-01-14', '2025-01-28'] } },
     'EXDATE:20250114T093000,20250128T093000', ['2025-01-14', '2025-01-28']],
    [{ id: 'day', event_date: '2025-01-31T00:00:00.000Z', frequency: 'monthly', details: { skipped: ['2025-02-28'] } },
     'EXDATE;VALUE=DATE:20250228', ['2025-02-28']],
    // Days that are no occurrence of the series, and items that are no day, are not written.
    [{ id: 'odd', event_date: '2025-01-06T00:00:00.000Z', frequency: 'every weekday',
       details: { skipped: ['2025-01-07', '2025-01-11', '2025-01-01', 'x', 7] } }, 'EXDATE;VALUE=DATE:20250107', ['2025-01-07']],
    [{ id: 'once', event_date: '2025-01-06T00:00:00.000Z', frequency: null, details: { skipped: ['2025-01-06'] } }, null, null],
    [{ id: 'none', event_date: '2025-01-06T00:00:00.000Z', frequency: 'daily', details: { skipped: [] } }, null, null],
  ];
  for (const [fields, line, days] of cases) {
    const entry = { ...base, title: fields.id, ...fields };
    const text = icsCalendar([entry], new Date('2025-01-02T03:04:05Z'));
    assert.deepEqual(text.split('\r\n').filter(l => l.startsWith('EXDATE')), line ? [line] : [], fields.id);
    assert.deepEqual(planCalendarImport(text, []).send[0].item.details.skipped, days ?? undefined, fields.id);
  }
});

test('EXDATE and cancelled occurrences of a series are read as its skipped days; importing again adds nothing', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  process.env.TZ = 'Europe/Berlin'; // where the occurrences fall on local days
  const series = ['UID:lesson@cal', 'SUMMARY:Lesson', 'DTSTART;TZID=Europe/Berlin:20250107T180000', 'RRULE:FREQ=WEEKLY'];
  const cases = [
    // [EXDATE lines of the series, days skipped]
    [['EXDATE;TZID=Europe/Berlin:20250114T180000'], ['2025-01-14']],
    [['EXDATE:20250121T170000Z,20250114T170000Z'], ['2025-01-14', '2025-01-21']], // UTC, in any order
    [['EXDATE:20250114T180000', 'EXDATE;VALUE=DATE:20250128'], ['2025-01-14', '2025-01-28']], // floating; a date as it is
    [['EXDATE:20250114T233000Z'], ['2025-01-14']], // a time off the series': the occurrence nearest it
    [['EXDATE:tomorrow,20250114T170000Z', 'EXDATE:20250114T170000Z'], ['2025-01-14']], // garbage passed over, once each
    [[], undefined],
  ];
  for (const [exdates, skipped] of cases) {
    assert.deepEqual(entryOf([...series, ...exdates]).details.skipped, skipped, exdates.join('|'));
  }
  // A series written in UTC or another zone keeps that zone's time of day, which summer time moves
  // across local midnight: the occurrence skipped is still the page's one of that series' day.
  for (const [lines, skipped] of [
    [['DTSTART:20250107T223000Z', 'EXDATE:20250715T223000Z'], ['2025-07-15']], // 23:30 here in winter, 00:30 in summer
    [['DTSTART;TZID=America/New_York:20250107T180000', 'EXDATE;TZID=America/New_York:20250311T180000'], ['2025-03-12']],
  ]) {
    assert.deepEqual(entryOf([...lines, 'RRULE:FREQ=WEEKLY']).details.skipped, skipped, lines.join('|'));
  }
  assert.deepEqual(entryOf(['DTSTART;VALUE=DATE:20250106', 'RRULE:FREQ=DAILY', 'EXDATE:20250107T000000Z']).details.skipped,
                   ['2025-01-07'], 'an all-day series by the date written');
  assert.equal(entryOf(['DTSTART:20250106T090000Z', 'EXDATE:20250107T090000Z']).details.skipped, undefined, 'no series, no skip');

  // An occurrence cancelled on its own, before or after its series in the file, is skipped in it;
  // one that was changed is still left out, the series keeping its day.
  const text = calendar(
    ['UID:lesson@cal', 'SUMMARY:Called off', 'RECURRENCE-ID;TZID=Europe/Berlin:20250121T180000', 'STATUS:CANCELLED',
     'DTSTART;TZID=Europe/Berlin:20250121T180000'],
    [...series, 'EXDATE;TZID=Europe/Berlin:20250114T180000'],
    ['UID:lesson@cal', 'SUMMARY:Moved', 'RECURRENCE-ID;TZID=Europe/Berlin:20250128T180000', 'DTSTART;TZID=Europe/Berlin:20250129T180000'],
  );
  const plan = planCalendarImport(text, []);
  assert.deepEqual(plan.send.map(s => s.item.details.skipped), [['2025-01-14', '2025-01-21']]);
  assert.deepEqual(plan.skipped.map(s => [s.name, s.reason]),
                   [['Called off', 'a cancelled occurrence of a repeating event'], ['Moved', 'a changed occurrence of a repeating event']]);
  const again = planCalendarImport(text, plan.send.map(s => s.item));
  assert.deepEqual([again.send.length, again.already, again.skipped.length], [0, 1, 2]);
});
