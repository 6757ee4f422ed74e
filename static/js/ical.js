// Reading an iCalendar file brought from another calendar and planning its import as events.
// Pure, no DOM. Real files are untidy (lower-case names, unknown properties, a missing END), so
// the reader takes what it can and never throws: an event it cannot use is refused with a reason.
//
// Grammar read here: content lines "NAME;PARAM=value;PARAM="quoted:value":VALUE", folded by
// starting a continuation line with a space or a tab; components nest between BEGIN:X and END:X.
// Only VEVENTs directly inside the calendar (or at the top, in files without one) become entries:
// alarms inside them, to-dos, journals and time-zone definitions are passed over.
import { addDays, dayKey, isDayOnly, parseInstant } from './dates.js';
import { isRealEnd } from './ends.js';

const MS_PER_DAY = 86400000;
const MS_PER_SECOND = 1000;

// ---- Lines and properties ------------------------------------------------------------------

function unfold(text) {
  return text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/).reduce((lines, line) => {
    if ((line[0] === ' ' || line[0] === '\t') && lines.length) lines[lines.length - 1] += line.slice(1);
    else if (line.trim() !== '') lines.push(line);
    return lines;
  }, []);
}

// One content line as { name, params, value }, names upper-cased; null when it has no value part.
// A colon inside a quoted parameter value does not end the parameters.
export function parseLine(line) {
  let quoted = false, colon = -1;
  for (let i = 0; i < line.length; i += 1) {
    if (line[i] === '"') quoted = !quoted;
    else if (line[i] === ':' && !quoted) { colon = i; break; }
  }
  if (colon < 0) return null;
  const [name, ...rawParams] = line.slice(0, colon).match(/(?:[^;"]|"[^"]*")+/g) ?? [''];
  const params = {};
  for (const raw of rawParams) {
    const eq = raw.indexOf('=');
    if (eq > 0) params[raw.slice(0, eq).trim().toUpperCase()] = raw.slice(eq + 1).trim().replace(/^"(.*)"$/, '$1');
  }
  return { name: name.trim().toUpperCase(), params, value: line.slice(colon + 1) };
}

// TEXT values: "\n" and "\N" are line breaks, "\," "\;" "\\" the character itself. Any other
// backslash is kept as written.
export function unescapeText(value) {
  return value.replace(/\\([nN,;\\])/g, (_, c) => (c === 'n' || c === 'N' ? '\n' : c));
}

// A list value split on the commas that are not escaped, each part unescaped.
const splitList = value => (value.match(/(?:[^,\\]|\\.?)+/g) ?? []).map(unescapeText);

// The VEVENTs of the file, each as a map from property name to its occurrences, or null when the
// text does not look like a calendar at all.
function readEvents(text) {
  const stack = [], events = [];
  let event = null, sawCalendar = false;
  for (const line of unfold(text)) {
    const prop = parseLine(line);
    if (!prop) continue;
    if (prop.name === 'BEGIN') {
      const kind = prop.value.trim().toUpperCase();
      if (kind === 'VCALENDAR') sawCalendar = true;
      // An event left open by a missing END ends where the next one begins.
      if (kind === 'VEVENT' && stack[stack.length - 1] === 'VEVENT') stack.pop();
      const outer = stack.filter(k => k !== 'VCALENDAR');
      stack.push(kind);
      if (kind === 'VEVENT' && outer.length === 0) events.push(event = new Map());
    } else if (prop.name === 'END') {
      const at = stack.lastIndexOf(prop.value.trim().toUpperCase());
      if (at >= 0) stack.length = at;
      if (!stack.includes('VEVENT')) event = null;
    } else if (event && stack[stack.length - 1] === 'VEVENT') {
      if (!event.has(prop.name)) event.set(prop.name, []);
      event.get(prop.name).push(prop);
    }
  }
  return sawCalendar || events.length ? events : null;
}

// ---- Dates and times -----------------------------------------------------------------------

const DATE = /^(\d{4})(\d{2})(\d{2})$/;
const DATE_TIME = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/i;

// A DATE or DATE-TIME value as wall-clock fields and how to read them: 'day' (all day), 'utc',
// a time zone name, or 'floating' (the reader's local time). Null when it is neither, or names a
// day or time that does not exist (a 30 February). A leap second reads as the second before it.
function parseWhen(prop) {
  const value = prop?.value.trim() ?? '';
  const m = DATE.exec(value) ?? DATE_TIME.exec(value);
  if (!m) return null;
  const fields = [+m[1], +m[2] - 1, +m[3], +(m[4] ?? 0), +(m[5] ?? 0), Math.min(+(m[6] ?? 0), 59)];
  const check = new Date(utcOf(fields));
  if (check.getUTCMonth() !== fields[1] || check.getUTCDate() !== fields[2] || check.getUTCHours() !== fields[3] ||
      check.getUTCMinutes() !== fields[4]) return null;
  const zone = m[4] === undefined ? 'day' : m[7] ? 'utc' : prop.params.TZID || 'floating';
  return { fields, zone };
}

// Reading a zone's offset through Intl is slow (a file of thousands of events would stall the
// page on it), so each zone keeps the offsets found for stretches of six hours: a stretch whose
// two ends have one offset has it throughout, as no zone changes its clocks twice within six
// hours. Only a stretch holding a change is asked about instant by instant.
const OFFSET_STRETCH_MS = 6 * 3600 * 1000;
const zones = new Map();

// The zone's formatter and its known stretches, or null when the browser does not know the zone.
function zoneOf(name) {
  if (!zones.has(name)) {
    let zone = null;
    try {
      const format = new Intl.DateTimeFormat('en-US', { timeZone: name, hourCycle: 'h23', year: 'numeric', month: 'numeric',
                                                        day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
      zone = { format, stretches: new Map() };
    } catch { /* an unknown zone: read as floating time */ }
    zones.set(name, zone);
  }
  return zones.get(name);
}

function utcOf([year, month, day, hour, minute, second]) {
  const date = new Date(0);
  date.setUTCFullYear(year, month, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

// How far the zone's wall clock is ahead of UTC at the instant `ms`.
function exactOffset(format, ms) {
  const parts = Object.fromEntries(format.formatToParts(new Date(ms)).map(p => [p.type, p.value]));
  return utcOf([+parts.year, parts.month - 1, +parts.day, +parts.hour, +parts.minute, +parts.second]) - ms;
}

function zoneOffset(zone, ms) {
  const stretch = Math.floor(ms / OFFSET_STRETCH_MS);
  let offset = zone.stretches.get(stretch);
  if (offset === undefined) {
    const start = exactOffset(zone.format, stretch * OFFSET_STRETCH_MS);
    offset = start === exactOffset(zone.format, (stretch + 1) * OFFSET_STRETCH_MS) ? start : null;
    zone.stretches.set(stretch, offset);
  }
  return offset ?? exactOffset(zone.format, ms);
}

// The instant of wall-clock fields in a zone. The candidates are the wall time read with the
// zone's offset a day before and a day after; one that the zone really shows at that instant is
// the answer, the earlier of two when the clocks go back and the time comes twice. A time that
// the clocks skip when they go forward is read with the offset before the change, so it comes out
// as late as the skip, as a clock shows it (02:30 becomes 03:30).
function zoneInstant(fields, zone) {
  const wall = utcOf(fields);
  const before = wall - zoneOffset(zone, wall - MS_PER_DAY);
  const after = wall - zoneOffset(zone, wall + MS_PER_DAY);
  const shown = [before, after].filter(t => t + zoneOffset(zone, t) === wall);
  return shown.length ? Math.min(...shown) : before;
}

function localInstant([year, month, day, hour, minute, second]) {
  const date = new Date(2000, month, day, hour, minute, second);
  date.setFullYear(year, month, day); // years 0 to 99 would otherwise land in the 1900s
  return date.getTime();
}

function instantOf({ fields, zone }) {
  if (zone === 'day' || zone === 'utc') return utcOf(fields);
  const known = zone === 'floating' ? null : zoneOf(zone);
  return known ? zoneInstant(fields, known) : localInstant(fields);
}

// The page's text for a moment: RFC 3339 in UTC. A day without a time is midnight UTC; a time that
// falls on midnight UTC is moved by a millisecond so it does not read back as a day without a time.
function instantText(when, extraMs = 0) {
  let ms = instantOf(when) + extraMs;
  if (when.zone !== 'day' && ms % MS_PER_DAY === 0) ms += 1;
  const date = new Date(ms);
  return Number.isNaN(ms) || date.getUTCFullYear() > 9999 ? null : date.toISOString();
}

const DURATION = /^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/i;

// The end `duration` after a start: weeks and days move the wall-clock date, so a day stays a
// day across a change of summer time; hours, minutes and seconds are added to the instant.
function endAfter(start, duration) {
  const m = DURATION.exec(duration.trim());
  if (!m || duration.trim().length < 3) return null;
  const sign = m[1] === '-' ? -1 : 1;
  const days = sign * (7 * (+m[2] || 0) + (+m[3] || 0));
  const seconds = sign * (3600 * (+m[4] || 0) + 60 * (+m[5] || 0) + (+m[6] || 0));
  const [year, month, day, ...time] = start.fields;
  return instantText({ ...start, fields: [year, month, day + days, ...time] }, seconds * MS_PER_SECOND);
}

// The end to keep for an event starting at `start` (its text `startText`), from its DTEND or
// its DURATION, as the page keeps ends (ends.js): a day without a time is the last day the event
// covers, where an all-day DTEND names the day after it, so such an end is kept a day earlier.
// An end that does not come after the start, or says no more than it (an all-day event of one
// day), is not kept.
function keptEnd(start, startText, endAt, duration) {
  let text = endAt ? instantText(endAt) : duration ? endAfter(start, duration.value) : null;
  let end = parseInstant(text);
  if (!end) return null;
  const dayAfter = (endAt ? endAt.zone : start.zone) === 'day' && isDayOnly(end);
  if (dayAfter) {
    end = new Date(end.getTime() - MS_PER_DAY);
    text = end.toISOString();
  }
  return isRealEnd(parseInstant(startText), end) ? text : null;
}

// ---- Repeat rules --------------------------------------------------------------------------

const WEEKDAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

// The page's frequency for a repeat rule on an event starting at wall-clock `fields`, or null
// when the page has no frequency that repeats the same way. Besides the plain rules, the forms
// that say the same thing for this start are read too: a weekly rule on the start's own weekday,
// and "the last day of the month" for a monthly event on the 31st or a yearly one on 29 February.
export function frequencyOf(rule, fields) {
  const parts = {};
  for (const part of rule.trim().toUpperCase().split(';')) {
    const [key, value = ''] = part.split('=');
    if (key) parts[key] = value;
  }
  delete parts.WKST; // the first day of the week changes none of the rules read here
  const { FREQ: freq, INTERVAL: interval = '1', ...rest } = parts;
  const step = Number(interval);
  const other = Object.keys(rest).sort().map(k => `${k}=${rest[k]}`).join(';');
  const [year, month, day] = fields;
  const weekday = WEEKDAYS[new Date(utcOf([year, month, day, 12, 0, 0])).getUTCDay()];
  if (freq === 'DAILY' && step === 1 && !other) return 'daily';
  if (freq === 'WEEKLY' && step === 1 && (!other || other === `BYDAY=${weekday}`)) return 'weekly';
  if (freq === 'WEEKLY' && step === 2 && (!other || other === `BYDAY=${weekday}`)) return 'fortnightly';
  if (freq === 'WEEKLY' && step === 1 && rest.BYDAY && Object.keys(rest).length === 1 &&
      rest.BYDAY.split(',').sort().join(',') === 'FR,MO,TH,TU,WE') return 'weekdays';
  if (freq === 'MONTHLY' && step === 1 && (!other || (other === 'BYMONTHDAY=-1' && day === 31))) return 'monthly';
  if (freq === 'YEARLY' && step === 1 &&
      (!other || (other === 'BYMONTH=2;BYMONTHDAY=-1' && month === 1 && day === 29))) return 'yearly';
  return null;
}

// ---- Skipped occurrences -------------------------------------------------------------------

const pad = (n, width = 2) => String(n).padStart(width, '0');
const dayText = ([year, month, day]) => `${pad(year, 4)}-${pad(month + 1)}-${pad(day)}`;

// The page's day (recur.js: the local day an occurrence begins on) of an occurrence named by a
// DATE or DATE-TIME, in a series whose start is `start`: a date as it is, and a time of an all-day
// series by its date as written. A timed one is the occurrence nearest the instant named, counted
// in whole days from the start: the page repeats a timed event on the local days after its start's
// at the same time of day, while a series written in UTC or another zone repeats at that zone's
// time, which a change of summer time (here or there) moves by an hour across local midnight.
function occurrenceDay(when, start) {
  if (when.zone === 'day' || start.zone === 'day') return dayText(when.fields);
  const from = instantOf(start);
  const days = Math.round((instantOf(when) - from) / MS_PER_DAY);
  return Number.isNaN(days) ? null : addDays(dayKey(new Date(from)), days);
}

// The days of the occurrences that the EXDATE properties of a series (each a list of values)
// and the RECURRENCE-IDs of its cancelled occurrences take out, sorted; values that are no date
// are passed over.
function skippedDaysOf(exdates, cancelled, start) {
  const values = [...exdates.flatMap(p => p.value.split(',').map(value => ({ value, params: p.params }))), ...cancelled];
  const days = values.map(parseWhen).filter(Boolean).map(when => occurrenceDay(when, start));
  return [...new Set(days.filter(Boolean))].sort();
}

// ---- Events to entries ---------------------------------------------------------------------

const first = (event, name) => event.get(name)?.[0] ?? null;

// One event as the entry to create, or { reason } when it cannot be one. `cancelled`: the
// RECURRENCE-ID properties of occurrences of it cancelled elsewhere in the file, which it skips
// as it does the days of its EXDATEs.
export function eventEntry(event, cancelled = []) {
  const startProp = first(event, 'DTSTART');
  if (!startProp) return { reason: 'no start date (DTSTART)' };
  const start = parseWhen(startProp);
  const eventDate = start && instantText(start);
  if (!eventDate) return { reason: `the start "${startProp.value.trim()}" is not a date` };

  const summary = first(event, 'SUMMARY');
  const title = summary ? unescapeText(summary.value) : '';
  const description = first(event, 'DESCRIPTION');
  const tags = [...new Set((event.get('CATEGORIES') ?? []).flatMap(p => splitList(p.value)).map(t => t.trim()))]
    .filter(t => t !== '');
  const details = {};
  const location = first(event, 'LOCATION');
  if (location && location.value.trim() !== '') details.location = unescapeText(location.value);
  const uid = first(event, 'UID')?.value.trim();
  if (uid) details.ical_uid = uid;
  const end = keptEnd(start, eventDate, parseWhen(first(event, 'DTEND')), first(event, 'DURATION'));
  if (end) details.ends_at = end;
  let frequency = null;
  const rule = first(event, 'RRULE');
  if (rule) {
    frequency = frequencyOf(rule.value, start.fields);
    if (!frequency) details.rrule = rule.value.trim();
    const skipped = skippedDaysOf(event.get('EXDATE') ?? [], cancelled, start);
    if (skipped.length) details.skipped = skipped;
  }
  return {
    entry: { template_type: 'event', title: title.trim() ? title : '(no title)', description: description ? unescapeText(description.value) : '',
             tags, frequency, event_date: eventDate, details },
  };
}

export const ALREADY_THERE = 'already there';
export const CANCELLED = 'cancelled';
export const CHANGED_OCCURRENCE = 'a changed occurrence of a repeating event';
export const CANCELLED_OCCURRENCE = 'a cancelled occurrence of a repeating event';

const isCancelled = event => first(event, 'STATUS')?.value.trim().toUpperCase() === 'CANCELLED';

// What to create from a calendar file, given the entries already stored: { send, refused,
// skipped, already } where `send` lists { index, name, item } in the file's order, `refused` and
// `skipped` list { index, name, reason }, and `already` counts the events already here (their UID
// is an entry's `details.ical_uid`, or an entry's own id in a file exported from this page, or an
// event earlier in the same file). { error } when the text is not a calendar.
export function planCalendarImport(text, stored) {
  const events = typeof text === 'string' ? readEvents(text) : null;
  if (!events) return { error: 'The file is not an iCalendar file: it has no calendar or event in it.' };
  const uids = new Set(), ids = new Set();
  for (const entry of stored) {
    if (typeof entry.id === 'string') ids.add(entry.id.toLowerCase());
    const uid = entry.details?.ical_uid;
    if (typeof uid === 'string') uids.add(uid);
  }
  // An occurrence cancelled on its own (written as an event of the series' UID with its
  // RECURRENCE-ID) is a skipped day of its series, wherever in the file it comes.
  const cancelledOf = new Map(); // uid -> RECURRENCE-ID properties
  for (const event of events) {
    const uid = first(event, 'UID')?.value.trim();
    const recurrence = first(event, 'RECURRENCE-ID');
    if (uid && recurrence && isCancelled(event)) cancelledOf.set(uid, [...cancelledOf.get(uid) ?? [], recurrence]);
  }
  const send = [], refused = [], skipped = [];
  let already = 0;
  events.forEach((event, index) => {
    const summary = first(event, 'SUMMARY');
    const name = (summary && unescapeText(summary.value).trim()) || `event ${index + 1}`;
    const uid = first(event, 'UID')?.value.trim();
    if (first(event, 'RECURRENCE-ID')) {
      return skipped.push({ index, name, reason: isCancelled(event) ? CANCELLED_OCCURRENCE : CHANGED_OCCURRENCE });
    }
    if (isCancelled(event)) return skipped.push({ index, name, reason: CANCELLED });
    if (uid && (uids.has(uid) || ids.has(uid.toLowerCase()))) return (already += 1);
    const made = eventEntry(event, (uid && cancelledOf.get(uid)) ?? []);
    if (made.reason) return refused.push({ index, name, reason: made.reason });
    if (uid) uids.add(uid);
    send.push({ index, name, item: made.entry });
  });
  return { send, refused, skipped, already };
}
