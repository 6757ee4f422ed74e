// Habit check-ins: an entry with a frequency keeps the local days it was done as
// "YYYY-MM-DD" texts in the list `details.done`. Pure functions, no DOM.
import { addDays, dayKey, parseDayKey, weekStart } from './dates.js';

// The period a frequency counts in: "weekday" (Monday to Friday, as in "every weekday"), "week",
// "month" or "year". Anything else counts by day, which is what a free-text frequency such as
// "every morning" usually means.
export function periodOf(frequency) {
  const f = String(frequency ?? '').trim().toLowerCase();
  if (/week ?days?\b|work ?days?\b/.test(f)) return 'weekday';
  if (/week|fortnight/.test(f)) return 'week';
  if (/month/.test(f)) return 'month';
  if (/year|annual/.test(f)) return 'year';
  return 'day';
}

// Whether an entry takes check-ins: it has a frequency, and its details can hold the list.
export function isHabit(entry) {
  return typeof entry.frequency === 'string' && entry.frequency.trim() !== '';
}

export function canCheckIn(details) {
  return details === null || (typeof details === 'object' && !Array.isArray(details));
}

// The valid, distinct days of `details.done`, sorted. Anything else in the list is ignored.
export function doneDays(details) {
  const done = canCheckIn(details) && details !== null && Array.isArray(details.done) ? details.done : [];
  return [...new Set(done.filter(d => parseDayKey(d) !== null))].sort();
}

// New details with `day` added to, or (when present) removed from, `details.done`; the other
// members and any foreign items of the list are kept as they were.
export function toggleDone(details, day) {
  if (!canCheckIn(details)) throw new TypeError('details must be an object to hold check-ins');
  const base = details ?? {};
  const done = Array.isArray(base.done) ? base.done : [];
  const next = done.includes(day) ? done.filter(d => d !== day) : [...done, day].sort();
  return { ...base, done: next };
}

// A period is named by its first day. A weekend day belongs to the Friday before it, so a
// weekday habit is neither broken nor advanced by Saturday and Sunday.
function periodKey(day, period) {
  if (period === 'week') return weekStart(day);
  if (period === 'weekday') {
    const weekday = parseDayKey(day).getDay();
    return weekday === 6 ? addDays(day, -1) : weekday === 0 ? addDays(day, -2) : day;
  }
  if (period === 'month' || period === 'year') {
    const date = parseDayKey(day);
    if (period === 'year') date.setMonth(0, 1);
    else date.setDate(1);
    return dayKey(date);
  }
  return day;
}

function previousPeriod(key, period) {
  if (period === 'week') return addDays(key, -7);
  if (period === 'weekday') return periodKey(addDays(key, -1), period);
  if (period === 'month' || period === 'year') {
    const date = parseDayKey(key);
    date.setDate(0); // the last day of the period before
    return periodKey(dayKey(date), period);
  }
  return addDays(key, -1);
}

// Consecutive periods with at least one check-in, ending with the current period. The current
// period still open and not yet done does not break the streak: it counts from the one before.
export function currentStreak(days, today, frequency) {
  const period = periodOf(frequency);
  const done = new Set(days.map(d => periodKey(d, period)));
  let key = periodKey(today, period);
  if (!done.has(key)) key = previousPeriod(key, period);
  let streak = 0;
  while (done.has(key)) {
    streak += 1;
    key = previousPeriod(key, period);
  }
  return streak;
}

export function streakText(streak, frequency) {
  const unit = periodOf(frequency);
  return `${streak}-${unit} streak`;
}

// The last `count` days up to `today`, oldest first, each with whether it was done.
export function recentDays(days, today, count = 30) {
  const done = new Set(days);
  return Array.from({ length: count }, (_, i) => {
    const key = addDays(today, i - count + 1);
    return { key, done: done.has(key) };
  });
}

// Whether `day` is among the check-ins, without reading the whole list into days.
export function doneOn(details, day) {
  return canCheckIn(details) && details !== null && Array.isArray(details.done) && details.done.includes(day);
}
