// The shown entries as files for other programs: a CSV table for spreadsheets and an iCalendar
// file of the dated ones for calendar apps. (The JSON backup, which imports back, is in backup.js.)
// Pure, no DOM.
import { eventDate } from './entryindex.js';
import { isDayOnly } from './dates.js';
import { recurrenceOf } from './recur.js';

// ---- CSV -----------------------------------------------------------------------------------

export const CSV_COLUMNS = ['id', 'kind', 'title', 'description', 'tags', 'frequency', 'event date', 'created',
                            'updated', 'details'];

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
  return [entry.id, entry.template_type, entry.title, entry.description, tags, entry.frequency, entry.event_date,
          entry.created_at, entry.updated_at, JSON.stringify(entry.details ?? null)].map(csvField).join(',');
}

// Lines end in CRLF. The text starts with a byte order mark, so spreadsheets read it as UTF-8.
export function csvText(entries) {
  return '\uFEFF' + [CSV_COLUMNS.join(','), ...entries.map(csvRow)].map(line => `${line}\r\n`).join('');
}

// ---- iCalendar -----------------------------------------------------------------------------

const RRULES = {
  daily: 'FREQ=DAILY', weekly: 'FREQ=WEEKLY', monthly: 'FREQ=MONTHLY', yearly: 'FREQ=YEARLY',
};
const WEEKDAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

// The RRULE value for an event at `when`. Week days count in the start's own zone, which is UTC:
// for an event whose local day is not its UTC day (late evening west of UTC, early morning east
// of it), Monday to Friday locally are other days in UTC, and the rule names those.
export function rrule(frequency, when) {
  // The same reading of a frequency as the calendar's, so what repeats there repeats here.
  const r = recurrenceOf(frequency);
  if (r !== 'weekdays') return r ? RRULES[r] : null;
  const shift = isDayOnly(when) ? 0 : localDayShift(when);
  const days = [1, 2, 3, 4, 5].map(d => WEEKDAYS[(d - shift + 7) % 7]);
  return `FREQ=WEEKLY;BYDAY=${days.join(',')}`;
}

// How many days the local day of `when` is ahead of its UTC day: -1, 0 or 1.
function localDayShift(when) {
  const local = Date.UTC(when.getFullYear(), when.getMonth(), when.getDate());
  const utc = Date.UTC(when.getUTCFullYear(), when.getUTCMonth(), when.getUTCDate());
  return Math.round((local - utc) / 86400000);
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

// The format writes years with four digits: dates outside 0 to 9999 cannot be written.
const writable = d => d.getUTCFullYear() >= 0 && d.getUTCFullYear() <= 9999;

// An event per dated entry (others are left out): its instant in UTC, or the day itself for an
// entry with no time of day (stored at midnight UTC), and a repeat rule where its frequency names
// one. `now` stamps the file.
export function icsCalendar(entries, now) {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quorvet//Quorvet entries//EN', 'CALSCALE:GREGORIAN'];
  const stamp = utcStamp(now);
  for (const entry of entries) {
    const when = eventDate(entry);
    if (!when || !writable(when)) continue;
    lines.push('BEGIN:VEVENT', `UID:${icsText(entry.id)}`, `DTSTAMP:${stamp}`,
               isDayOnly(when) ? `DTSTART;VALUE=DATE:${utcDate(when)}` : `DTSTART:${utcStamp(when)}`,
               `SUMMARY:${icsText(entry.title ?? '')}`);
    if (entry.description) lines.push(`DESCRIPTION:${icsText(entry.description)}`);
    const tags = Array.isArray(entry.tags) ? entry.tags.filter(t => t !== '') : [];
    if (tags.length) lines.push(`CATEGORIES:${tags.map(icsText).join(',')}`);
    const rule = rrule(entry.frequency, when);
    if (rule) lines.push(`RRULE:${rule}`);
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return lines.map(l => `${fold(l)}\r\n`).join('');
}
