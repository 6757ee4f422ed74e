import { test } from 'node:test';
import assert from 'node:assert/strict';
import ICAL from 'ical.js';
import { csvText, fold, icsCalendar, markdownText, rrule } from '../../../static/js/export.js';
import { occurrenceDays } from '../../../static/js/recur.js';
import { parseMarkup } from '../../../static/js/markup.js';

const entry = fields => ({ id: 'id-1', template_type: 'event', title: 'T', description: '', tags: [], frequency: null,
                           event_date: null, details: {}, created_at: '2025-01-01T10:00:00Z', updated_at: null, ...fields });

// A small RFC 4180 reader: quoted fields, doubled quotes, line breaks inside quotes.
function readCsv(text) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i += 1; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { row.push(field); rows.push(row); row = []; field = ''; i += 1; }
    else field += c;
  }
  assert.equal(field + row.length, '0', 'the text ends with a CRLF');
  return rows;
}

test('CSV: quoted where needed, every line ends in CRLF, and cells that would run as formulas are defused', () => {
  const text = csvText([entry({ title: 'Say "hi", then\nleave', description: '=HYPERLINK("x")', tags: ['a', 'b c'],
                                frequency: '+1 daily', details: { n: 12, s: '@x' } }),
                        entry({ id: 'id-2', title: '-5 kg', description: 'plain' }),
                        entry({ id: 'id-3', event_date: '2025-03-10T08:00:00Z', details: { ends_at: '2025-03-10T09:30:00.000Z' } })]);
  assert.ok(text.startsWith('\uFEFFid,kind,title,'));
  const rows = readCsv(text.slice(1));
  assert.deepEqual(rows[0], ['id', 'kind', 'title', 'description', 'tags', 'frequency', 'event date', 'event end', 'created',
                             'updated', 'details']);
  assert.deepEqual(rows[1], ['id-1', 'event', 'Say "hi", then\nleave', '\'=HYPERLINK("x")', 'a, b c', '\'+1 daily', '', '',
                             '2025-01-01T10:00:00Z', '', '{"n":12,"s":"@x"}']);
  assert.equal(rows[2][2], '\'-5 kg');
  assert.deepEqual(rows[3].slice(6, 8), ['2025-03-10T08:00:00Z', '2025-03-10T09:30:00.000Z'], 'the end beside its start');
  assert.equal(rows.length, 4);
});

test('iCalendar: a parser reads back the instants, all-day dates, texts and repeat rules', () => {
  const long = 'Ünïcödé ' + 'é€𝄞'.repeat(40) + '\nsecond line; with, marks \\ here';
  const text = icsCalendar([
    entry({ id: 'timed', title: 'Dentist, then lunch; ok', event_date: '2025-03-10T08:30:00.123456Z', frequency: 'weekly',
            description: long, tags: ['health', 'a,b'] }),
    entry({ id: 'day', title: 'Birthday', event_date: '2025-06-01T00:00:00Z', frequency: 'Yearly' }),
    entry({ id: 'work', title: 'Stand-up', event_date: '2025-03-10T09:00:00Z', frequency: 'every weekday' }),
    entry({ id: 'odd', title: 'Now and then', event_date: '2025-03-11T09:00:00Z', frequency: 'now and then' }),
    entry({ id: 'undated', title: 'No date' }),
    entry({ id: 'far', title: 'Far', event_date: '+12025-01-01T00:00:00Z' }),
  ], new Date('2025-01-02T03:04:05Z'));
  for (const line of text.split('\r\n').slice(0, -1)) assert.ok(Buffer.byteLength(line) <= 75, line);
  assert.ok(text.endsWith('END:VCALENDAR\r\n'));

  const events = new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent').map(c => new ICAL.Event(c));
  assert.deepEqual(events.map(e => e.uid), ['timed', 'day', 'work', 'odd']);
  const [timed, day, work, odd] = events;
  assert.equal(timed.startDate.toJSDate().toISOString(), '2025-03-10T08:30:00.000Z');
  assert.equal(timed.summary, 'Dentist, then lunch; ok');
  assert.equal(timed.description, long);
  assert.deepEqual(timed.component.getFirstProperty('categories').getValues(), ['health', 'a,b']);
  assert.equal(timed.component.getFirstPropertyValue('rrule').toString(), 'FREQ=WEEKLY');
  assert.equal(day.startDate.isDate, true);
  assert.equal(day.startDate.toString(), '2025-06-01');
  assert.equal(day.component.getFirstPropertyValue('rrule').toString(), 'FREQ=YEARLY');
  assert.equal(work.component.getFirstPropertyValue('rrule').toString(), 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR');
  assert.equal(odd.component.getFirstPropertyValue('rrule'), null);
  assert.equal(timed.component.getFirstPropertyValue('dtstamp').toString(), '2025-01-02T03:04:05Z');
});

test('folding never splits a character and keeps every octet', () => {
  for (const line of ['x'.repeat(75), 'x'.repeat(76), 'é'.repeat(80), `${'a'.repeat(74)}𝄞tail`]) {
    const folded = fold(line);
    for (const part of folded.split('\r\n')) assert.ok(Buffer.byteLength(part) <= 75);
    assert.equal(folded.replaceAll('\r\n ', ''), line);
  }
});

test('a repeating event keeps its local time of day across a change of summer time, on its local week days', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  const local = d => `${['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][d.getDay()]} ${d.getDate()} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  const cases = [
    // Berlin moves to summer time on 30 March 2025, New York on 9 March.
    ['Europe/Berlin', '2025-03-17T08:00:00Z', 'weekly', ['Mon 17 09:00', 'Mon 24 09:00', 'Mon 31 09:00', 'Mon 7 09:00']],
    ['Europe/Berlin', '2025-03-17T08:00:00Z', 'fortnightly', ['Mon 17 09:00', 'Mon 31 09:00', 'Mon 14 09:00']],
    ['Europe/Berlin', '2025-03-26T23:30:00Z', 'every weekday', ['Thu 27 00:30', 'Fri 28 00:30', 'Mon 31 00:30', 'Tue 1 00:30']],
    ['America/New_York', '2025-03-05T02:30:00Z', 'every weekday', ['Tue 4 21:30', 'Wed 5 21:30', 'Thu 6 21:30', 'Fri 7 21:30', 'Mon 10 21:30']],
    ['America/New_York', '2025-03-01T14:00:00Z', 'monthly', ['Sat 1 09:00', 'Tue 1 09:00', 'Thu 1 09:00']],
  ];
  for (const [tz, iso, frequency, expected] of cases) {
    process.env.TZ = tz;
    const text = icsCalendar([entry({ event_date: iso, frequency })], new Date('2025-01-02T03:04:05Z'));
    const [event] = new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent').map(c => new ICAL.Event(c));
    const it = event.iterator();
    assert.deepEqual(expected.map(() => local(it.next().toJSDate())), expected, `${tz} ${iso} ${frequency}`);
  }
  assert.equal(rrule('Monthly', '2025-03-10'), 'FREQ=MONTHLY');
});

test('a monthly event on the 31st and a yearly one on 29 February repeat on the last day of shorter months, as in the calendar', () => {
  const cases = [
    ['2025-01-31', 'monthly', '2026-12-31'], ['2025-03-31', 'monthly', '2025-12-31'], ['2025-01-15', 'monthly', '2025-06-30'],
    ['2024-02-29', 'yearly', '2032-12-31'], ['2025-03-31', 'yearly', '2030-12-31'], ['2025-02-28', 'yearly', '2029-12-31'],
  ];
  for (const [start, frequency, until] of cases) {
    const text = icsCalendar([entry({ event_date: `${start}T00:00:00Z`, frequency })], new Date('2025-01-02T03:04:05Z'));
    const [event] = new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent').map(c => new ICAL.Event(c));
    const days = [];
    for (const it = event.iterator(); ;) {
      const day = it.next()?.toString();
      if (!day || day > until) break;
      days.push(day);
    }
    assert.deepEqual(days, occurrenceDays(start, frequency, start, until), `${frequency} from ${start}`);
  }
});

test('the text document gives each entry a heading, a line of what it is, its description and its other details', () => {
  const text = markdownText([
    entry({ title: '# Not a heading\nreally', template_type: 'trip', tags: ['travel', 'family'], frequency: 'yearly',
            event_date: '2027-03-15T00:00:00Z', description: '# Plan\r\n- pack\n```\n# kept in code\n```\n',
            details: { priority: 'high', place: 'Lisbon', stops: [1, 2], done: ['2027-01-01'], ends_at: '2027-03-17T00:00:00Z' } }),
    entry({ title: '', template_type: 'note', details: { done_at: '2027-01-02T10:00:00Z' } }),
    entry({ title: 'Raw', details: 'just text' }),
  ], new Date('2027-01-05T12:00:00Z'), 'en-GB');
  const lines = text.split('\n');
  assert.match(lines[0], /^# Entries \(3\), as of /);
  assert.deepEqual(lines.slice(1, 16), [
    '', '## \\# Not a heading really', '',
    '*trip* · Mon, 15 Mar 2027 – Wed, 17 Mar 2027 · repeats yearly · #travel #family · High priority',
    '', '### Plan', '- pack', '```', '# kept in code', '```',
    '', '- place: Lisbon', '- stops: `[1,2]`',
    '', '## (untitled)',
  ]);
  assert.match(lines[17], /^\*note\* · finished .*2 Jan 2027/);
  assert.ok(text.endsWith('## Raw\n\n*event*\n\n- details: just text\n'), 'details that are not an object show as they are');

  // A line of backticks that closes nothing in its own description runs no code into the next
  // entries: read back, the document has every entry's heading and only the code that was code.
  const fenced = markdownText([entry({ title: 'Stray', description: '```\nstill text\n# Kept a heading' }),
                               entry({ title: 'Next', description: '```js\n# code\n```\nafter' }),
                               entry({ title: 'Last', description: 'plain ```' })], new Date(), 'en-GB');
  const blocks = parseMarkup(fenced);
  const plain = nodes => nodes.map(n => n.text ?? plain(n.children)).join('');
  assert.deepEqual(blocks.filter(b => b.type === 'heading').slice(1).map(b => plain(b.content)), ['Stray', 'Kept a heading', 'Next', 'Last']);
  assert.deepEqual(blocks.filter(b => b.type === 'code').map(b => plain(b.content)), ['# code']);
  assert.match(fenced, /\n\\```\nstill text\n### Kept a heading\n/);

  // Members named as the page's own but not in the form it writes them are the user's details.
  const own = markdownText([entry({ title: 'Odd', details: { priority: 'urgent', pinned: false, done: 'half', done_at: 'soon',
                                                             ends_at: '2027-03-17T00:00:00Z', paused: 'no' } })], new Date(), 'en-GB');
  assert.deepEqual(own.split('\n').slice(6, -1),
                   ['- priority: urgent', '- pinned: false', '- done: half', '- done_at: soon', '- ends_at: 2027-03-17T00:00:00Z', '- paused: no']);
});

test('a parser leaves out the skipped occurrences written as EXDATE, timed and all day', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  process.env.TZ = 'Europe/Berlin';
  const cases = [
    // Berlin moves to summer time on 30 March 2025: the skipped one after it keeps its time of day.
    ['2025-03-24T08:00:00Z', ['2025-03-31', '2025-04-14'], ['2025-03-24', '2025-04-07', '2025-04-21']],
    ['2025-03-24T00:00:00Z', ['2025-03-24', '2025-04-07'], ['2025-03-31', '2025-04-14', '2025-04-21']],
  ];
  for (const [start, skipped, expected] of cases) {
    const text = icsCalendar([entry({ event_date: start, frequency: 'weekly', details: { skipped } })], new Date('2025-01-02T03:04:05Z'));
    const [event] = new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent').map(c => new ICAL.Event(c));
    const it = event.iterator();
    assert.deepEqual(expected.map(() => it.next().toString().slice(0, 10)), expected, `${start} skipping ${skipped}`);
  }
});
