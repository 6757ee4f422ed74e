// Habit check-ins: an entry with a frequency keeps the local days it was done as
// "YYYY-MM-DD" texts in the list `details.done`. Any day can be marked or unmarked, so a
// forgotten evening can be put right later.
//
// `details.target`, a whole number of at least 1, is how many check-ins make a period met
// ("3 times a week" is the frequency "weekly" with target 3). Absent or anything else means 1, so
// entries stored before targets existed read as they always did. Pure functions, no DOM.
import { addDays, dayKey, dayNumber, parseDayKey, weekStart } from './dates.js';

// The period a frequency counts in: "weekday" (Monday to Friday, as in "every weekday"), "week",
// "fortnight" (also "every other week", "every two weeks"), "month" or "year". Anything else
// counts by day, which is what a free-text frequency such as "every morning" usually means.
export function periodOf(frequency) {
  const f = String(frequency ?? '').trim().toLowerCase();
  if (/week ?days?\b|work ?days?\b/.test(f)) return 'weekday';
  if (/fortnight|\b(other|second|two|2) weeks?\b/.test(f)) return 'fortnight';
  if (/week/.test(f)) return 'week';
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

// How many check-ins a period needs.
export function targetOf(details) {
  const t = canCheckIn(details) && details !== null ? details.target : undefined;
  return Number.isInteger(t) && t >= 1 ? t : 1;
}

// New details with the target set; 1 is the default and leaves no member behind.
export function withTarget(details, target) {
  if (!canCheckIn(details)) throw new TypeError('details must be an object to hold a target');
  const { target: _, ...rest } = details ?? {};
  return target === 1 ? rest : { ...rest, target };
}

// A period is named by its first day. A weekend day belongs to the Friday before it, so a
// weekday habit is neither broken nor advanced by Saturday and Sunday. Fortnights are pairs of
// weeks counted from Monday 5 January 1970, the same for every habit.
export function periodKey(day, period) {
  if (period === 'week') return weekStart(day);
  if (period === 'fortnight') {
    const monday = weekStart(day);
    const week = Math.round((dayNumber(monday) - FIRST_MONDAY) / 7);
    return week % 2 === 0 ? monday : addDays(monday, -7);
  }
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

// Day number of Monday 5 January 1970, where the first fortnight starts.
const FIRST_MONDAY = 4;

function previousPeriod(key, period) {
  if (period === 'week') return addDays(key, -7);
  if (period === 'fortnight') return addDays(key, -14);
  if (period === 'weekday') return periodKey(addDays(key, -1), period);
  if (period === 'month' || period === 'year') {
    const date = parseDayKey(key);
    date.setDate(0); // the last day of the period before
    return periodKey(dayKey(date), period);
  }
  return addDays(key, -1);
}

// The periods whose check-ins reach the target, by their first day.
function metPeriods(days, period, target) {
  const counts = new Map();
  for (const d of days) {
    const key = periodKey(d, period);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return new Set([...counts].filter(([, n]) => n >= target).map(([key]) => key));
}

// Consecutive periods that met the target, ending with the current period. The current period
// still open and not yet met does not break the streak: it counts from the one before.
export function currentStreak(days, today, frequency, target = 1) {
  const period = periodOf(frequency);
  const done = metPeriods(days, period, target);
  let key = periodKey(today, period);
  if (!done.has(key)) key = previousPeriod(key, period);
  let streak = 0;
  while (done.has(key)) {
    streak += 1;
    key = previousPeriod(key, period);
  }
  return streak;
}

// The longest run of consecutive met periods ever.
export function longestStreak(days, frequency, target = 1) {
  const period = periodOf(frequency);
  const met = metPeriods(days, period, target);
  let best = 0;
  for (const key of met) {
    if (met.has(nextPeriod(key, period))) continue; // count each run once, from its last period
    let run = 0;
    for (let k = key; met.has(k); k = previousPeriod(k, period)) run += 1;
    best = Math.max(best, run);
  }
  return best;
}

function nextPeriod(key, period) {
  if (period === 'week') return addDays(key, 7);
  if (period === 'fortnight') return addDays(key, 14);
  if (period === 'weekday') return periodKey(addDays(key, parseDayKey(key).getDay() === 5 ? 3 : 1), period);
  if (period === 'month' || period === 'year') {
    const date = parseDayKey(key);
    if (period === 'year') date.setFullYear(date.getFullYear() + 1);
    else date.setMonth(date.getMonth() + 1);
    return dayKey(date);
  }
  return addDays(key, 1);
}

// The share of periods that met the target, from the period of the first check-in up to today.
// The current period counts only once met, since it is still open. Null before any check-in.
export function completion(days, today, frequency, target = 1) {
  if (days.length === 0) return null;
  const period = periodOf(frequency);
  const met = metPeriods(days, period, target);
  const current = periodKey(today, period);
  let total = 0, hits = 0;
  for (let k = periodKey(days[0], period); dayNumber(k) <= dayNumber(current); k = nextPeriod(k, period)) {
    if (k === current && !met.has(k)) break;
    total += 1;
    if (met.has(k)) hits += 1;
  }
  return total ? { met: hits, total, rate: hits / total } : null;
}

// How many check-ins the current period holds, against the target: "2 of 3 this week".
export function periodProgress(days, today, frequency, target = 1) {
  const period = periodOf(frequency);
  const current = periodKey(today, period);
  const count = days.filter(d => periodKey(d, period) === current).length;
  return { count, target, text: `${count} of ${target} ${PERIOD_NOW[period]}` };
}

const PERIOD_NOW = { day: 'today', weekday: 'today', week: 'this week', fortnight: 'this fortnight', month: 'this month',
                     year: 'this year' };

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
