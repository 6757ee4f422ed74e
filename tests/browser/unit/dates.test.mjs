// Local-time conversions, checked in a zone with daylight-saving time.
process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addDays, dayKey, dayNumber, daysBetween, eventDayKey, formatAgo, formatDateTime, formatDay, instantFromLocal,
         isDayOnly, localeWeekStart, parseDayKey, parseInstant, shiftInstant, shiftMinutes, toLocalInputs, weekStart, weekStartChoice } from '../../../static/js/dates.js';

test('parseInstant reads the texts the server writes', () => {
  const cases = [
    ['2025-03-14T07:30:12Z', '2025-03-14T07:30:12.000Z'],
    ['2025-03-14T07:30:12.5Z', '2025-03-14T07:30:12.500Z'],
    ['2025-03-14T07:30:12.123456789Z', '2025-03-14T07:30:12.123Z'],
    ['2016-12-31T23:59:60Z', '2016-12-31T23:59:59.999Z'],
    ['+12345-06-01T00:00:00Z', '+012345-06-01T00:00:00.000Z'],
    ['0099-01-01T00:00:00Z', '0099-01-01T00:00:00.000Z'],
    ['2025-03-14T09:30:12+02:00', '2025-03-14T07:30:12.000Z'],
  ];
  for (const [text, iso] of cases) assert.equal(parseInstant(text)?.toISOString(), iso, text);
  for (const bad of [null, undefined, '', 'soon', 42]) assert.equal(parseInstant(bad), null, String(bad));
});

test('a UTC instant falls on the local calendar day', () => {
  assert.equal(dayKey(parseInstant('2025-03-14T22:59:00Z')), '2025-03-14');
  assert.equal(dayKey(parseInstant('2025-03-14T23:00:00Z')), '2025-03-15');
  assert.equal(dayKey(parseInstant('2025-07-14T22:00:00Z')), '2025-07-15'); // summer: UTC+2
});

test('local date and time typed in a form become UTC, and back', () => {
  const cases = [
    [['2025-01-15', '09:30'], '2025-01-15T08:30:00.000Z'],
    [['2025-07-15', '09:30'], '2025-07-15T07:30:00.000Z'],
    [['2025-07-15', ''], '2025-07-15T00:00:00.000Z'], // a day without a time: midnight UTC
    [['2025-03-30', '03:15'], '2025-03-30T01:15:00.000Z'], // the first hour of summer time
  ];
  for (const [[date, time], iso] of cases) {
    assert.equal(instantFromLocal(date, time), iso, `${date} ${time}`);
    if (time) assert.deepEqual(toLocalInputs(new Date(iso)), { date, time });
  }
  for (const [date, time] of [['', '10:00'], ['2025-02-30', '10:00'], ['2025-01-15', '9h']]) {
    assert.equal(instantFromLocal(date, time), null, `${date} ${time}`);
  }
  assert.deepEqual(toLocalInputs(null), { date: '', time: '' });
  assert.deepEqual(toLocalInputs(new Date('2025-07-15T00:00:00Z')), { date: '2025-07-15', time: '' });
});

test('a time typed where midnight UTC falls stays a time on its own day, in every zone', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  const cases = [
    ['Asia/Tokyo', '2027-01-14', '09:00'], ['America/New_York', '2027-01-14', '19:00'],
    ['Europe/London', '2027-01-14', '00:00'], ['Europe/Berlin', '2027-01-14', '01:00'], ['Europe/Berlin', '2027-07-14', '02:00'],
  ];
  for (const [tz, date, time] of cases) {
    process.env.TZ = tz;
    const when = parseInstant(instantFromLocal(date, time));
    assert.equal(isDayOnly(when), false, `${tz} ${date} ${time}`);
    assert.deepEqual(toLocalInputs(when), { date, time }, `${tz} ${date} ${time}`);
    assert.equal(eventDayKey(when), date, `${tz} ${date} ${time}`);
  }
});

test('an event moved by whole days keeps its local time, or stays a day without a time', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  const cases = [
    // [zone, instant, days, moved]
    ['Europe/Berlin', '2027-03-10T09:00:00Z', 2, '2027-03-12T09:00:00.000Z'],
    ['Europe/Berlin', '2027-03-27T08:30:00Z', 2, '2027-03-29T07:30:00.000Z'],   // into summer time: still 09:30
    ['Europe/Berlin', '2027-11-01T07:30:00Z', -7, '2027-10-25T06:30:00.000Z'],  // back into summer time: still 08:30
    ['Europe/Berlin', '2027-03-27T00:00:00Z', 2, '2027-03-29T00:00:00.000Z'],   // a day without a time
    ['America/New_York', '2027-01-31T00:00:00Z', 1, '2027-02-01T00:00:00.000Z'],// nor west of UTC
    ['Europe/Berlin', '2027-01-31T22:15:00Z', 1, '2027-02-01T22:15:00.000Z'],   // month end, late evening local
    ['Europe/Berlin', '2024-02-28T12:00:00.123456789Z', 1, '2024-02-29T12:00:00.123456789Z'],
    // 19:00 in New York is midnight UTC in winter (written a millisecond on), not in summer
    ['America/New_York', '2027-03-13T00:00:00.001Z', 2, '2027-03-14T23:00:00.000Z'],
    ['America/New_York', '2027-03-14T23:00:00Z', -2, '2027-03-13T00:00:00.001Z'],
  ];
  for (const [tz, text, days, moved] of cases) {
    process.env.TZ = tz;
    assert.equal(shiftInstant(text, days), moved, `${tz} ${text} ${days}`);
  }
  assert.equal(shiftInstant('soon', 1), null);
});

test('an event moved to another hour moves on the local clock, across a change of summer time too', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  const cases = [
    // [zone, instant, minutes, moved]
    ['Europe/Berlin', '2027-03-10T09:00:00Z', 255, '2027-03-10T13:15:00.000Z'],
    ['Europe/Berlin', '2027-03-10T09:00:00Z', -600, '2027-03-09T23:00:00.000Z'],  // back to the evening before
    ['Europe/Berlin', '2027-03-28T00:30:00Z', 60, '2027-03-28T01:30:00.000Z'],    // 01:30 to 03:30, the clock skipping 02:00
    ['Europe/Berlin', '2027-10-30T23:30:00Z', 120, '2027-10-31T02:30:00.000Z'],   // 01:30 to 03:30 in the 25-hour day
    // 09:00 in Tokyo is midnight UTC (written a millisecond on), and stays a time
    ['Asia/Tokyo', '2027-03-10T01:00:00Z', -60, '2027-03-10T00:00:00.001Z'],
    ['Asia/Tokyo', '2027-03-10T00:00:00.001Z', 30, '2027-03-10T00:30:00.000Z'],
  ];
  for (const [tz, text, minutes, moved] of cases) {
    process.env.TZ = tz;
    assert.equal(shiftMinutes(text, minutes), moved, `${tz} ${text} ${minutes}`);
  }
  assert.equal(shiftMinutes(null, 15), null);
});

test('a day without a time stays on its day in every zone; every year the server writes has a day', () => {
  const cases = [
    // [instant, local day in Berlin, event day, day only]
    ['2025-06-01T00:00:00Z', '2025-06-01', '2025-06-01', true],
    ['2025-06-01T22:30:00Z', '2025-06-02', '2025-06-02', false],
    ['+12345-06-01T12:00:00Z', '+012345-06-01', '+012345-06-01', false],
    ['-0001-06-01T12:00:00Z', '-000001-06-01', '-000001-06-01', false],
    ['9999-12-31T23:59:59Z', '+010000-01-01', '+010000-01-01', false],
    ['-262143-01-01T00:00:00Z', '-262143-01-01', '-262143-01-01', true],
  ];
  for (const [text, local, event, dayOnly] of cases) {
    const date = parseInstant(text);
    assert.equal(dayKey(date), local, text);
    assert.equal(eventDayKey(date), event, text);
    assert.equal(isDayOnly(date), dayOnly, text);
    assert.equal(dayKey(parseDayKey(local)), local, `${text} round trip`);
    assert.equal(typeof formatDateTime(date, 'en-GB'), 'string');
  }
  assert.equal(formatDateTime(parseInstant('2025-06-01T00:00:00Z'), 'en-GB'), 'Sun, 1 Jun 2025');
  assert.equal(daysBetween('-000001-12-31', '0000-01-01'), 1);
  assert.equal(addDays('9999-12-31', 1), '+010000-01-01');
  assert.ok(dayNumber('-000001-12-31') < dayNumber('0000-01-01') && dayNumber('9999-12-31') < dayNumber('+010000-01-01'));
  assert.match(formatDay('+012345-06-01', '2025-06-01', 'en-GB'), /12345/);
});

test('day arithmetic follows the calendar through month ends and clock changes', () => {
  assert.equal(addDays('2025-03-29', 1), '2025-03-30');
  assert.equal(addDays('2025-03-30', 1), '2025-03-31');
  assert.equal(addDays('2025-10-26', 1), '2025-10-27');
  assert.equal(addDays('2024-12-31', 1), '2025-01-01');
  assert.equal(addDays('2024-03-01', -1), '2024-02-29');
  assert.equal(daysBetween('2025-03-29', '2025-03-31'), 2);
  assert.equal(daysBetween('2025-10-27', '2025-10-25'), -2);
  assert.equal(weekStart('2025-03-16'), '2025-03-10'); // a Sunday belongs to the week from Monday
  assert.equal(weekStart('2025-03-10'), '2025-03-10');
  assert.equal(parseDayKey('2025-02-29'), null);
  assert.equal(dayKey(parseDayKey('0042-05-06')), '0042-05-06');
});

test('a stored choice of the first weekday is Monday, Sunday or Saturday, or none', () => {
  const cases = [['1', 1], ['0', 0], ['6', 6], [null, null], ['', null], ['2', null], ['7', null], ['monday', null], [' 1', 1]];
  for (const [text, want] of cases) assert.equal(weekStartChoice(text), want, JSON.stringify(text));
});

test('a week starts on the day the language has it start on', () => {
  const cases = [
    // language, first weekday (0 Sunday), the start of the week of Sunday 16 March 2025 and of Saturday 15 March
    ['en-GB', 1, '2025-03-10', '2025-03-10'],
    ['de-DE', 1, '2025-03-10', '2025-03-10'],
    ['en-US', 0, '2025-03-16', '2025-03-09'],
    ['ja-JP', 0, '2025-03-16', '2025-03-09'],
    ['ar-EG', 6, '2025-03-15', '2025-03-15'],
    ['not a language', 1, '2025-03-10', '2025-03-10'],
    [undefined, 1, '2025-03-10', '2025-03-10'],
  ];
  for (const [language, first, ofSunday, ofSaturday] of cases) {
    assert.equal(localeWeekStart(language), first, String(language));
    assert.deepEqual([weekStart('2025-03-16', first), weekStart('2025-03-15', first)], [ofSunday, ofSaturday], String(language));
  }
});

test('formatAgo says how long ago in words', () => {
  const now = new Date('2025-06-10T12:00:00Z');
  const ago = ms => formatAgo(new Date(now - ms), now, 'en-GB');
  assert.equal(ago(20_000), 'just now');
  assert.equal(ago(5 * 60_000), '5 min ago');
  assert.equal(ago(3 * 3600_000), '3 h ago');
  assert.equal(ago(24 * 3600_000), 'yesterday');
  assert.equal(ago(4 * 86400_000), '4 days ago');
  assert.match(ago(40 * 86400_000), /May 2025/);
});
