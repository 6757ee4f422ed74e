// Conversions between the server's UTC instants and the user's local calendar.
// No DOM here: everything takes and returns plain values, so it runs under Node too.

const INSTANT = /^([+-]\d{4,}|\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?[Zz]$/;
const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

const pad = (n, width = 2) => String(n).padStart(width, '0');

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

// The local calendar day of a Date as "YYYY-MM-DD".
export function dayKey(date) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// Local midnight of a "YYYY-MM-DD" day, or null when the text is not such a day.
export function parseDayKey(key) {
  const m = typeof key === 'string' ? DAY_KEY.exec(key) : null;
  if (!m) return null;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  date.setFullYear(Number(m[1])); // years 0 to 99 would otherwise land in the 1900s
  return dayKey(date) === key ? date : null;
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
  const a = parseDayKey(from), b = parseDayKey(to);
  return Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) -
                     Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / 86400000);
}

// The Monday that starts the week of a day.
export function weekStart(key) {
  const weekday = (parseDayKey(key).getDay() + 6) % 7; // Monday 0 ... Sunday 6
  return addDays(key, -weekday);
}

// A Date split into the values of an <input type=date> and an <input type=time>, in local time.
export function toLocalInputs(date) {
  if (!date) return { date: '', time: '' };
  return { date: dayKey(date), time: `${pad(date.getHours())}:${pad(date.getMinutes())}` };
}

// The RFC 3339 UTC text for a local date and time as typed ("2025-03-14", "09:30"). An empty time
// means the start of that day. Null when the date is empty or not a date.
export function instantFromLocal(dateText, timeText = '') {
  const day = parseDayKey(dateText);
  if (!day) return null;
  const t = /^(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(timeText || '00:00');
  if (!t) return null;
  day.setHours(Number(t[1]), Number(t[2]), Number(t[3] ?? 0), 0);
  return day.toISOString();
}

// Display texts; the locale and time zone are the browser's unless given.
export function formatDateTime(date, locale) {
  return date.toLocaleString(locale, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric',
                                       hour: '2-digit', minute: '2-digit' });
}

export function formatDay(key, todayKey, locale) {
  const diff = daysBetween(todayKey, key);
  if (diff === 0) return 'Today';
  if (diff === 1) return 'Tomorrow';
  if (diff === -1) return 'Yesterday';
  const date = parseDayKey(key);
  const sameYear = key.slice(0, 4) === todayKey.slice(0, 4);
  return date.toLocaleDateString(locale, { weekday: 'long', day: 'numeric', month: 'long',
                                           ...(sameYear ? {} : { year: 'numeric' }) });
}

export function formatTime(date, locale) {
  return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

// "just now", "5 min ago", "3 h ago", "yesterday", "4 days ago", then the date itself.
export function formatAgo(date, now, locale) {
  const seconds = Math.round((now - date) / 1000);
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400 && dayKey(date) === dayKey(now)) return `${Math.floor(seconds / 3600)} h ago`;
  const days = daysBetween(dayKey(date), dayKey(now));
  if (days === 1) return 'yesterday';
  if (days < 7) return `${days} days ago`;
  return date.toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}
