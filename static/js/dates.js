// Conversions between the server's UTC instants and the user's local calendar.
// No DOM here: everything takes and returns plain values, so it runs under Node too.
//
// Day keys are "YYYY-MM-DD" for the years 0 to 9999 and "+YYYYYY-MM-DD" / "-YYYYYY-MM-DD" (sign and
// six digits) beyond, so every instant the server accepts has a day. Compare days with dayNumber,
// not as texts: signed keys do not sort as texts.

const INSTANT = /^([+-]\d{4,}|\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?[Zz]$/;
const DAY_KEY = /^([+-]\d{6}|\d{4})-(\d{2})-(\d{2})$/;
const MS_PER_DAY = 86400000;

const pad = (n, width = 2) => String(n).padStart(width, '0');

function yearText(year) {
  if (year >= 0 && year <= 9999) return pad(year, 4);
  return (year < 0 ? '-' : '+') + pad(Math.abs(year), 6);
}

// Reads the instant text the server writes ("2025-03-14T07:30:12.123456789Z", years beyond four
// digits signed) into a Date, or null. Nanoseconds beyond the millisecond are dropped and a leap
// second reads as the last millisecond of its minute, since a Date can hold neither.
export function parseInstant(text) {
  if (typeof text !== 'string') return null;
  const m = INSTANT.exec(text);
  if (!m) {
    const ms = Date.parse(text);
    return Number.isNaN(ms) ? null : new Date(ms);
  }
  const [, year, month, day, hour, minute, second, fraction = ''] = m;
  const millis = Number((fraction + '000').slice(0, 3));
  const leap = Number(second) === 60;
  const date = new Date(0);
  date.setUTCFullYear(Number(year), Number(month) - 1, Number(day));
  date.setUTCHours(Number(hour), Number(minute), leap ? 59 : Number(second), leap ? 999 : millis);
  return Number.isNaN(date.getTime()) ? null : date;
}

// An event stored at midnight UTC is taken as a day without a time: it belongs to that calendar
// day wherever the reader is, not to the evening before in zones west of UTC. The form writes a
// day with no time this way.
export function isDayOnly(date) {
  return date !== null && date.getTime() % MS_PER_DAY === 0;
}

// The local calendar day of a Date.
export function dayKey(date) {
  return `${yearText(date.getFullYear())}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The calendar day of an event: its UTC day when it has no time, else the local day.
export function eventDayKey(date) {
  if (!isDayOnly(date)) return dayKey(date);
  return `${yearText(date.getUTCFullYear())}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

function dayFields(key) {
  const m = typeof key === 'string' ? DAY_KEY.exec(key) : null;
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// Local midnight of a day key, or null when the text is not such a day.
export function parseDayKey(key) {
  const fields = dayFields(key);
  if (!fields) return null;
  const date = new Date(2000, fields[1] - 1, fields[2]);
  date.setFullYear(fields[0]); // years 0 to 99 would otherwise land in the 1900s
  return dayKey(date) === key ? date : null;
}

// A day as a whole number of days since 1970-01-01, for comparing and sorting days.
export function dayNumber(key) {
  const [y, m, d] = dayFields(key);
  const date = new Date(0);
  date.setUTCFullYear(y, m - 1, d);
  return date.getTime() / MS_PER_DAY;
}

// The day `n` days after `key` (negative goes back). Works on calendar fields, not on 24-hour
// steps, so a change of daylight-saving time cannot skip or repeat a day.
export function addDays(key, n) {
  const date = parseDayKey(key);
  date.setDate(date.getDate() + n);
  return dayKey(date);
}

// Whole days from day `from` to day `to`.
export function daysBetween(from, to) {
  return dayNumber(to) - dayNumber(from);
}

// The weekday a week starts on (0 Sunday ... 6 Saturday) where `language` is spoken: Monday for
// most, Sunday in the United States, Canada or Japan, Saturday in some others. Monday where the
// browser cannot tell, and outside a page (the unit tests), whatever the system's language.
export function localeWeekStart(language = globalThis.window?.navigator?.language) {
  try {
    const locale = new Intl.Locale(language);
    const first = (locale.getWeekInfo?.() ?? locale.weekInfo)?.firstDay; // 1 Monday ... 7 Sunday
    return Number.isInteger(first) && first >= 1 && first <= 7 ? first % 7 : 1;
  } catch {
    return 1;
  }
}

// The weekday every week of the page starts on: the month's rows, the week view, a weekly habit's
// weeks. The browser's language gives it, unless the person chose another (weekStartChoice), which
// the page sets before it draws anything.
let firstWeekday = localeWeekStart();
export const firstDayOfWeek = () => firstWeekday;
export function setFirstDayOfWeek(weekday) {
  firstWeekday = weekday;
}

// The weekday a stored choice of the first day names (0 Sunday, 1 Monday, 6 Saturday), or null
// for none: the browser's language decides then. Any other text is no choice.
export const WEEK_START_CHOICES = [1, 0, 6];
export function weekStartChoice(text) {
  const n = text === null || text === undefined || text === '' ? NaN : Number(text);
  return WEEK_START_CHOICES.includes(n) ? n : null;
}

// The first day of the week of a day.
export function weekStart(key, first = firstWeekday) {
  return addDays(key, -((parseDayKey(key).getDay() - first + 7) % 7));
}

// A Date split into the values of an <input type=date> and an <input type=time>, in local time;
// a day without a time gives its day and an empty time.
export function toLocalInputs(date) {
  if (!date) return { date: '', time: '' };
  if (isDayOnly(date)) return { date: eventDayKey(date), time: '' };
  return { date: dayKey(date), time: `${pad(date.getHours())}:${pad(date.getMinutes())}` };
}

// The RFC 3339 UTC text for a local date and time as typed ("2025-03-14", "09:30"). An empty time
// means the day itself, without a time (midnight UTC, see isDayOnly). A time typed where midnight
// UTC falls (09:00 in Tokyo, 19:00 in New York in winter) is written one millisecond later, so it
// stays that time of its own day instead of reading back as the next day without a time. Null
// when the date is empty or not a date.
export function instantFromLocal(dateText, timeText = '') {
  const day = parseDayKey(dateText);
  if (!day) return null;
  if (!timeText) return new Date(dayNumber(dateText) * MS_PER_DAY).toISOString();
  const t = /^(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(timeText);
  if (!t) return null;
  day.setHours(Number(t[1]), Number(t[2]), Number(t[3] ?? 0), 0);
  if (isDayOnly(day)) day.setMilliseconds(1);
  return day.toISOString();
}

// The event at instant text `text` moved `days` calendar days (negative goes back), as UTC text:
// a day without a time stays a day without a time, and a timed event keeps its local time of
// day, across a change of daylight-saving time too. Digits of the second beyond the millisecond
// are kept. Null when the text is not an instant.
export function shiftInstant(text, days) {
  const date = parseInstant(text);
  if (!date) return null;
  let moved;
  if (isDayOnly(date)) {
    moved = new Date(date.getTime() + days * MS_PER_DAY);
  } else {
    // A time written a millisecond past midnight UTC (see instantFromLocal) moves as the time
    // typed, and is put past midnight again only where it lands there once more.
    const lifted = isDayOnly(new Date(date.getTime() - 1));
    moved = new Date(date.getTime() - (lifted ? 1 : 0));
    moved.setDate(moved.getDate() + days);
    if (isDayOnly(moved)) moved.setMilliseconds(1);
  }
  const iso = moved.toISOString();
  const finer = INSTANT.exec(text)?.[7]?.slice(3) ?? '';
  return finer ? `${iso.slice(0, -1)}${finer}Z` : iso;
}

// The instant at text `text` moved `minutes` on the local clock (negative goes back), as UTC text,
// as a move to another hour of the week's grid moves it: 01:30 moved an hour on the night summer
// time begins is 03:30 (the clock skips 02:00 to 03:00), not 02:30. A time written a millisecond
// past midnight UTC (see instantFromLocal) moves as the time typed. Null when the text is not an
// instant.
export function shiftMinutes(text, minutes) {
  const date = parseInstant(text);
  if (!date) return null;
  const lifted = isDayOnly(new Date(date.getTime() - 1));
  const moved = new Date(date.getTime() - (lifted ? 1 : 0));
  moved.setMinutes(moved.getMinutes() + minutes);
  if (isDayOnly(moved)) moved.setMilliseconds(1);
  return moved.toISOString();
}

// Display texts; the locale and time zone are the browser's unless given. Building a formatter
// costs far more than using one, so each kind is made once per locale and kept.
const formatters = new Map();
function formatter(locale, name, options) {
  const key = `${locale ?? ''}|${name}`;
  let f = formatters.get(key);
  if (!f) formatters.set(key, f = new Intl.DateTimeFormat(locale, options));
  return f;
}

// The number of a local day in its month, in the language's digits: "15".
export function formatDayNumber(date, locale) {
  return formatter(locale, 'dayNumber', { day: 'numeric' }).format(date);
}

const DATE_TIME = { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' };
const DATE_ONLY = { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' };

// A moment with its date and time; a day without a time as the date alone.
export function formatDateTime(date, locale) {
  return isDayOnly(date) ? formatter(locale, 'dateOnly', DATE_ONLY).format(date)
                         : formatter(locale, 'dateTime', DATE_TIME).format(date);
}

export function formatDay(key, todayKey, locale) {
  const diff = daysBetween(todayKey, key);
  if (diff === 0) return 'Today';
  if (diff === 1) return 'Tomorrow';
  if (diff === -1) return 'Yesterday';
  const date = parseDayKey(key);
  const sameYear = date.getFullYear() === parseDayKey(todayKey).getFullYear();
  return sameYear ? formatter(locale, 'day', { weekday: 'long', day: 'numeric', month: 'long' }).format(date)
                  : formatter(locale, 'dayYear', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }).format(date);
}

// A day in full, with its year: "Sunday, 3 January 2027" in British English.
export function formatLongDay(key, locale) {
  return formatter(locale, 'dayYear', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }).format(parseDayKey(key));
}

// A short day name for labels: "Mon 3 Dec" in British English.
export function formatShortDay(key, locale) {
  return formatter(locale, 'shortDay', { weekday: 'short', day: 'numeric', month: 'short' }).format(parseDayKey(key));
}

// "December 2026" for the month that holds a day.
export function formatMonth(key, locale) {
  return formatter(locale, 'month', { month: 'long', year: 'numeric' }).format(parseDayKey(key));
}

// "8–14 March 2027", "29 March – 4 April 2027" for the days from `first` to `last`.
export function formatDayRange(first, last, locale) {
  return formatter(locale, 'dayRange', { day: 'numeric', month: 'long', year: 'numeric' })
    .formatRange(parseDayKey(first), parseDayKey(last));
}

// The first day of the month `n` months after the month of `key`.
export function addMonths(key, n) {
  const date = parseDayKey(key);
  date.setDate(1);
  date.setMonth(date.getMonth() + n);
  return dayKey(date);
}

export function formatTime(date, locale) {
  return formatter(locale, 'time', { hour: '2-digit', minute: '2-digit' }).format(date);
}

// "just now", "5 min ago", "3 h ago", "yesterday", "4 days ago", then the date itself.
export function formatAgo(date, now, locale) {
  const seconds = Math.round((now - date) / 1000);
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400 && dayKey(date) === dayKey(now)) return `${Math.floor(seconds / 3600)} h ago`;
  const days = daysBetween(dayKey(date), dayKey(now));
  if (days === 1) return 'yesterday';
  if (days > 1 && days < 7) return `${days} days ago`;
  return formatter(locale, 'short', { day: 'numeric', month: 'short', year: 'numeric' }).format(date);
}
