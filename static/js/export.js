// The shown entries as files for other programs: a CSV table for spreadsheets, an iCalendar
// file of the dated ones for calendar apps, and a text document to read or keep elsewhere. (The
// JSON backup, which imports back, is in backup.js.) Pure, no DOM.
import { eventDate } from './entryindex.js';
import { addDays, eventDayKey, formatDateTime, isDayOnly, parseDayKey, parseInstant } from './dates.js';
import { END_DETAIL, endTextOf, eventEnd, formatSpan, lastDay } from './ends.js';
import { fallsOn, recurrenceOf } from './recur.js';
import { skippedDays } from './habits.js';
import { isPlain, valueToText } from './details.js';
import { PRIORITY_DETAIL, levelOf, priorityOf, priorityText } from './priority.js';

// ---- CSV -----------------------------------------------------------------------------------

export const CSV_COLUMNS = ['id', 'kind', 'title', 'description', 'tags', 'frequency', 'event date', 'event end',
                            'created', 'updated', 'details'];

// A spreadsheet runs a cell that starts with one of these as a formula, so a title such as
// "=HYPERLINK(...)" could act when the file is opened. Such a cell gets a leading apostrophe,
// which spreadsheets read as "this is text". The file then differs from the entry by that
// apostrophe: a deliberate choice, since the JSON backup is the exact copy.
const FORMULA_START = /^[=+\-@\t\r]/;

// One field, quoted when it holds a comma, a quote or a line break, with quotes doubled.
export function csvField(value) {
  let text = value === null || value === undefined ? '' : String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

function csvRow(entry) {
  const tags = Array.isArray(entry.tags) ? entry.tags.join(', ') : '';
  // The end as kept (ends.js), beside the start it goes with; the details column holds it too.
  const end = entry.event_date ? endTextOf(entry.details) : null;
  return [entry.id, entry.template_type, entry.title, entry.description, tags, entry.frequency, entry.event_date, end,
          entry.created_at, entry.updated_at, JSON.stringify(entry.details ?? null)].map(csvField).join(',');
}

// Lines end in CRLF. The text starts with a byte order mark, so spreadsheets read it as UTF-8.
export function csvText(entries) {
  return '\uFEFF' + [CSV_COLUMNS.join(','), ...entries.map(csvRow)].map(line => `${line}\r\n`).join('');
}

// ---- iCalendar -----------------------------------------------------------------------------

const RRULES = {
  daily: 'FREQ=DAILY', weekly: 'FREQ=WEEKLY', fortnightly: 'FREQ=WEEKLY;INTERVAL=2', monthly: 'FREQ=MONTHLY', yearly: 'FREQ=YEARLY',
  weekdays: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR',
};

// The RRULE value for an event starting on day `startDay` ("YYYY-MM-DD"), its frequency read as
// the calendar reads it, so what repeats there repeats here; null when it does not repeat. Its
// days are those of the event's start, which for a repeating event is written in local time (see
// icsCalendar), so Monday to Friday are local. A month without the start's day would be skipped
// by a plain rule, where the calendar puts the event on that month's last day: a monthly event on
// the 31st and a yearly one on 29 February are therefore written as "the last day of the month".
// (A monthly event on the 29th or 30th has no such single rule that calendar programs read
// alike; it is written plainly and skips a February.)
export function rrule(frequency, startDay) {
  const r = recurrenceOf(frequency);
  if (!r) return null;
  const [month, day] = startDay.split('-').slice(-2).map(Number);
  if (r === 'monthly' && day === 31) return `${RRULES.monthly};BYMONTHDAY=-1`;
  if (r === 'yearly' && month === 2 && day === 29) return `${RRULES.yearly};BYMONTH=2;BYMONTHDAY=-1`;
  return RRULES[r];
}

// TEXT values: backslash, semicolon, comma and line breaks escaped; other control characters,
// which the format does not allow, dropped.
export function icsText(value) {
  return String(value)
    .replace(/[\\;,]/g, c => `\\${c}`)
    .replace(/\r\n|\r|\n/g, '\\n')
    .replace(/[\x00-\x08\x0b-\x1f\x7f]/g, '');
}

// A content line folded after at most 75 octets of UTF-8, never inside a character; each
// continuation line starts with a space.
const encoder = new TextEncoder();
export function fold(line) {
  const out = [];
  let current = '', size = 0;
  for (const ch of line) {
    const bytes = encoder.encode(ch).length;
    if (size + bytes > 75) {
      out.push(current);
      current = ' ';
      size = 1;
    }
    current += ch;
    size += bytes;
  }
  out.push(current);
  return out.join('\r\n');
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
const utcStamp = d =>
  `${pad(d.getUTCFullYear(), 4)}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}Z`;
const utcDate = d => `${pad(d.getUTCFullYear(), 4)}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}`;
const localStamp = d =>
  `${pad(d.getFullYear(), 4)}${pad(d.getMonth() + 1)}${pad(d.getDate())}T${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`;

// The format writes years with four digits: dates outside 0 to 9999, in UTC or local time, cannot be written.
const writable = d => [d.getUTCFullYear(), d.getFullYear()].every(y => y >= 0 && y <= 9999);

// The DTEND of an event from `start` to `end` (Dates; null when it keeps no end), written the way
// its DTSTART is, as the format asks. An all-day event's DTEND is the day after its last day. A
// timed end on an all-day event ends it with that day; a day without a time as the end of a timed
// event ends it at the local midnight after that day, which the import reads back as the same last
// day (ends.js: lastDay).
function endLine(start, end, rule) {
  if (!end) return null;
  if (isDayOnly(start)) {
    const after = addDays(lastDay(start, end), 1);
    return /^\d{4}-/.test(after) ? `DTEND;VALUE=DATE:${after.replaceAll('-', '')}` : null;
  }
  const at = isDayOnly(end) ? parseDayKey(addDays(eventDayKey(end), 1)) : end;
  return writable(at) ? (rule ? `DTEND:${localStamp(at)}` : `DTEND:${utcStamp(at)}`) : null;
}

// The EXDATE of a repeating event starting at `when`: its skipped occurrences (recur.js), each
// written as its DTSTART is, a date for an all-day event, else the day at the start's local time
// of day with no zone. Days that are no occurrence of the series mean nothing there and are left
// out; null when none is left.
function exdateLine(entry, when) {
  const startDay = eventDayKey(when);
  const rule = recurrenceOf(entry.frequency);
  const days = skippedDays(entry.details).filter(d => /^\d{4}-/.test(d) && fallsOn(startDay, rule, d));
  if (!days.length) return null;
  const time = localStamp(when).slice(8);
  const values = days.map(d => d.replaceAll('-', '') + (isDayOnly(when) ? '' : time));
  return `${isDayOnly(when) ? 'EXDATE;VALUE=DATE:' : 'EXDATE:'}${values.join(',')}`;
}

// An event per dated entry (others are left out): its instant in UTC, or the day itself for an
// entry with no time of day (stored at midnight UTC), and a repeat rule where its frequency names
// one, with the occurrences skipped as EXDATE. A repeating event with a time starts at its local
// date and time with no zone (a floating time): like the page, a calendar then repeats it at that
// time of day on those local days all year, where a start in UTC would move it by an hour with
// each change of summer time. `now` stamps the file.
export function icsCalendar(entries, now) {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quorvet//Quorvet entries//EN', 'CALSCALE:GREGORIAN'];
  const stamp = utcStamp(now);
  for (const entry of entries) {
    const when = eventDate(entry);
    if (!when || !writable(when)) continue;
    const rule = rrule(entry.frequency, eventDayKey(when));
    const start = isDayOnly(when) ? `DTSTART;VALUE=DATE:${utcDate(when)}`
                : rule ? `DTSTART:${localStamp(when)}` : `DTSTART:${utcStamp(when)}`;
    const end = endLine(when, eventEnd(entry), rule);
    lines.push('BEGIN:VEVENT', `UID:${icsText(entry.id)}`, `DTSTAMP:${stamp}`, start, ...(end ? [end] : []),
               `SUMMARY:${icsText(entry.title ?? '')}`);
    if (entry.description) lines.push(`DESCRIPTION:${icsText(entry.description)}`);
    const tags = Array.isArray(entry.tags) ? entry.tags.filter(t => t !== '') : [];
    if (tags.length) lines.push(`CATEGORIES:${tags.map(icsText).join(',')}`);
    if (rule) lines.push(`RRULE:${rule}`);
    const skipped = rule ? exdateLine(entry, when) : null;
    if (skipped) lines.push(skipped);
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return lines.map(l => `${fold(l)}\r\n`).join('');
}

// ---- A text document -----------------------------------------------------------------------

// The details members the page keeps for itself, said otherwise in the document (the end with
// the date, the finish and the priority in the entry's line) or of no use there (check-ins, the
// pin, where an entry was imported from). Each counts only in the form the page writes it: a
// "priority" of "urgent" or a "done" of "half" is the user's own detail and is listed.
const OWN_DETAILS = {
  done: Array.isArray, skipped: Array.isArray, paused: v => typeof v === 'boolean', pinned: v => v === true,
  done_at: v => parseInstant(v) !== null, [PRIORITY_DETAIL]: v => levelOf(v) > 0, ical_uid: () => true,
};
const ownDetail = (key, value, shownEnd) => (key === END_DETAIL ? shownEnd : Object.hasOwn(OWN_DETAILS, key) && OWN_DETAILS[key](value));

// A title as a heading's text: what would begin other formatting at its start, or run the
// heading into the next line, is taken away or made plain.
const headingText = title => (String(title ?? '').replace(/\s+/g, ' ').trim() || '(untitled)').replace(/^([#>*+-]|\d+[.)])/, '\\$1');

// A description's headings two levels down, under its entry's own heading; lines in code kept.
// Code is where the page reads it: between a line of three backticks and a later closing one. A
// line of backticks that closes nothing gets a backslash, so that no reader of the document runs
// the code on into the entries after it.
const FENCE_OPEN = /^ {0,3}```[^`]*$/;
const FENCE_CLOSE = /^ {0,3}```[ \t]*$/;
function underEntry(text) {
  const lines = text.split('\n');
  const closes = []; // the index of the first closing line after each line, or -1
  for (let i = lines.length - 1, next = -1; i >= 0; i -= 1) {
    closes[i] = next;
    if (FENCE_CLOSE.test(lines[i])) next = i;
  }
  const out = [];
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (FENCE_OPEN.test(line) && closes[i] > i) {
      for (const end = closes[i]; i < end; i += 1) out.push(lines[i]);
      out.push(lines[i]);
    } else if (/^ {0,3}```/.test(line)) {
      out.push(line.replace('```', '\\```'));
    } else {
      out.push(/^#{1,3}[ \t]+\S/.test(line) ? `##${line}` : line);
    }
  }
  return out.join('\n');
}

// The shown entries as a document in the light formatting the page reads in descriptions: a
// heading per entry, a line with its kind, date, repeat, tags and priority, its description as
// written, and its other details as a list. `locale` names how dates are written (the page's own
// when absent).
export function markdownText(entries, now, locale) {
  const out = [`# Entries (${entries.length}), as of ${formatDateTime(now, locale)}`];
  for (const entry of entries) {
    out.push('', `## ${headingText(entry.title)}`, '');
    const when = eventDate(entry);
    const end = when && eventEnd(entry);
    const finished = parseInstant(entry.details?.done_at);
    const tags = Array.isArray(entry.tags) ? entry.tags.filter(t => t !== '').map(t => `#${t}`).join(' ') : '';
    out.push([`*${entry.template_type || 'entry'}*`, when ? (end ? formatSpan(when, end, locale) : formatDateTime(when, locale)) : '',
              entry.frequency ? `repeats ${entry.frequency}` : '', tags, priorityText(priorityOf(entry)),
              finished ? `finished ${formatDateTime(finished, locale)}` : ''].filter(Boolean).join(' · '));
    if (entry.description) out.push('', underEntry(entry.description.replace(/\r\n?/g, '\n').trimEnd()));
    const details = entry.details !== null && typeof entry.details === 'object' && !Array.isArray(entry.details)
      ? Object.entries(entry.details).filter(([k, v]) => !ownDetail(k, v, Boolean(end))) : entry.details == null ? [] : [['details', entry.details]];
    if (details.length) {
      out.push('', ...details.map(([k, v]) => `- ${k}: ${isPlain(v) ? valueToText(v) : `\`${JSON.stringify(v)}\``}`));
    }
  }
  return `${out.join('\n')}\n`;
}
