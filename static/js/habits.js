// Habit check-ins: an entry with a frequency keeps the local days it was done as
// "YYYY-MM-DD" texts in the list `details.done`. Any day can be marked or unmarked, so a
// forgotten evening can be put right later.
//
// `details.target`, a whole number of at least 1, is how many check-ins make a period met
// ("3 times a week" is the frequency "weekly" with target 3). Absent or anything else means 1, so
// entries stored before targets existed read as they always did.
//
// A day can be excused: skipped (`details.skipped`, local days like `done`: a rest day, ill,
// away) or within a pause (`details.paused`, [first day, last day or null while it lasts] pairs).
// An excused day is neither met nor missed, and a day done counts as done whatever else it is.
// A period whose days are all excused is left out: streaks carry across it and the completion
// rate does not count it; a period partly excused needs its target in proportion to the days
// left, rounded up, and at least 1. Pure functions, no DOM.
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

// The valid, distinct days of the list `details[member]`, sorted. Anything else in the list is
// ignored.
function daysIn(details, member) {
  const days = canCheckIn(details) && details !== null && Array.isArray(details[member]) ? details[member] : [];
  return [...new Set(days.filter(d => parseDayKey(d) !== null))].sort();
}

// New details with `day` in the list `details[member]` (`on`), or not; `on` null turns it over.
// The other members and any foreign items of the list are kept as they were, and a day already
// as asked leaves the details as they are.
function setDayIn(details, member, day, on, what) {
  if (!canCheckIn(details)) throw new TypeError(`details must be an object to hold ${what}`);
  const base = details ?? {};
  const days = Array.isArray(base[member]) ? base[member] : [];
  const has = days.includes(day);
  if (on === has) return base;
  const next = has ? days.filter(d => d !== day) : [...days, day].sort();
  return { ...base, [member]: next };
}

const toggleDayIn = (details, member, day, what) => setDayIn(details, member, day, null, what);

// The days a habit was done (`details.done`) and the days it was skipped (`details.skipped`).
export const doneDays = details => daysIn(details, 'done');
export const skippedDays = details => daysIn(details, 'skipped');
export const toggleDone = (details, day) => toggleDayIn(details, 'done', day, 'check-ins');
export const toggleSkipped = (details, day) => toggleDayIn(details, 'skipped', day, 'skipped days');
export const setSkipped = (details, day, skipped) => setDayIn(details, 'skipped', day, skipped, 'skipped days');

// New details with every valid day of `details.skipped` moved `days` calendar days, as a series
// moved by that much takes its skipped occurrences along (`move` says where a day goes, when not
// simply that many days on); anything else in the list stays as it was.
export function shiftSkipped(details, days, move = day => addDays(day, days)) {
  if (!days || !canCheckIn(details) || details === null || !Array.isArray(details.skipped)) return details;
  const moved = details.skipped.map(d => (parseDayKey(d) === null ? d : move(d)));
  return { ...details, skipped: moved.sort() };
}

const isPause = item => Array.isArray(item) && item.length === 2 && parseDayKey(item[0]) !== null &&
  (item[1] === null || (parseDayKey(item[1]) !== null && item[1] >= item[0]));

// The valid pauses of `details.paused` as [first, last or null], by their first day. Anything
// else in the list is ignored.
export function pausesOf(details) {
  const paused = canCheckIn(details) && details !== null && Array.isArray(details.paused) ? details.paused : [];
  return paused.filter(isPause).map(([first, last]) => [first, last]).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

// The first day of the pause still running on `day`, or null when the habit is not paused then.
export function pausedSince(details, day) {
  const pause = pausesOf(details).find(([first, last]) => last === null && first <= day);
  return pause ? pause[0] : null;
}

// New details paused from `today` until resumed; a habit already paused is left as it is.
export function pauseFrom(details, today) {
  if (!canCheckIn(details)) throw new TypeError('details must be an object to hold a pause');
  const base = details ?? {};
  if (pausesOf(base).some(([, last]) => last === null)) return base;
  const paused = Array.isArray(base.paused) ? base.paused : [];
  return { ...base, paused: [...paused, [today, null]] };
}

// New details with the running pause ended: its last day is the day before `today`, and a pause
// begun today (or later) is dropped, leaving no empty list behind it.
export function resumeOn(details, today) {
  if (!canCheckIn(details)) throw new TypeError('details must be an object to hold a pause');
  const base = details ?? {};
  if (!Array.isArray(base.paused)) return base;
  const paused = base.paused.flatMap(item => {
    if (!isPause(item) || item[1] !== null) return [item];
    return item[0] >= today ? [] : [[item[0], addDays(today, -1)]];
  });
  if (paused.length === 0) {
    const { paused: _, ...rest } = base;
    return rest;
  }
  return { ...base, paused };
}

// What excuses a habit's days, read from its details, for the counting functions below.
export function restOf(details) {
  return { skipped: skippedDays(details), paused: pausesOf(details) };
}

const NO_REST = { skipped: [], paused: [] };

// Whether `day` is skipped or within a pause (a pause still running goes on past today).
function excuser({ skipped = [], paused = [] } = NO_REST) {
  if (skipped.length === 0 && paused.length === 0) return null;
  const skip = new Set(skipped);
  return day => skip.has(day) || paused.some(([first, last]) => first <= day && (last === null || day <= last));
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
// weeks counted from the week of Monday 5 January 1970, the same for every habit (weeks start on
// the day dates.js says, so the rounding takes a week begun a day or two before that Monday).
export function periodKey(day, period) {
  if (period === 'week') return weekStart(day);
  if (period === 'fortnight') {
    const first = weekStart(day);
    const week = Math.round((dayNumber(first) - FIRST_MONDAY) / 7);
    return week % 2 === 0 ? first : addDays(first, -7);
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

// The days a period is counted over, from its first day: a weekday period is its weekday alone,
// whatever weekend check-ins it takes.
function periodDays(key, period) {
  if (period === 'day' || period === 'weekday') return [key];
  const next = nextPeriod(key, period);
  const days = [];
  for (let d = key; d !== next; d = addDays(d, 1)) days.push(d);
  return days;
}

// How each period of a habit went: 'met' (its check-ins reach what it needs), 'excused' (every
// day of it excused, and none done), or 'missed' (not met, or not yet met for the period still
// open). `needed(key)` is how many check-ins it takes, 0 for an excused one.
function tally(days, frequency, target, rest) {
  const period = periodOf(frequency);
  const counts = new Map();
  for (const d of days) {
    const key = periodKey(d, period);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const excused = excuser(rest);
  const done = new Set(days);
  const needed = key => {
    if (!excused) return target;
    const all = periodDays(key, period);
    const free = all.filter(d => done.has(d) || !excused(d)).length;
    return free === 0 ? 0 : Math.max(1, Math.ceil(target * free / all.length));
  };
  const status = key => {
    const count = counts.get(key) ?? 0, need = needed(key);
    if (need === 0) return count > 0 ? 'met' : 'excused';
    return count >= need ? 'met' : 'missed';
  };
  return { period, status, needed, count: key => counts.get(key) ?? 0 };
}

// The first and the last of some days, whatever their order.
function span(days) {
  let first = days[0], last = days[0];
  for (const d of days) {
    if (d < first) first = d;
    if (d > last) last = d;
  }
  return [first, last];
}

// Consecutive periods that met the target, ending with the current period; excused periods
// carry the streak across. The current period still open and not yet met does not break the
// streak: it counts from the one before.
export function currentStreak(days, today, frequency, target = 1, rest = NO_REST) {
  if (days.length === 0) return 0;
  const { period, status } = tally(days, frequency, target, rest);
  const first = dayNumber(periodKey(span(days)[0], period));
  let key = periodKey(today, period);
  let streak = status(key) === 'met' ? 1 : 0;
  for (key = previousPeriod(key, period); dayNumber(key) >= first; key = previousPeriod(key, period)) {
    const s = status(key);
    if (s === 'missed') break;
    if (s === 'met') streak += 1;
  }
  return streak;
}

// The longest run of met periods ever, excused periods carrying a run across.
export function longestStreak(days, frequency, target = 1, rest = NO_REST) {
  if (days.length === 0) return 0;
  const { period, status } = tally(days, frequency, target, rest);
  const [first, last] = span(days).map(d => periodKey(d, period));
  let best = 0, run = 0;
  for (let key = first; dayNumber(key) <= dayNumber(last); key = nextPeriod(key, period)) {
    const s = status(key);
    if (s === 'met') best = Math.max(best, run += 1);
    else if (s === 'missed') run = 0;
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

// The share of periods that met the target, from the period of the first check-in up to today,
// leaving out the excused ones. The current period counts only once met, since it is still
// open. Null before any check-in, and when every period so far is excused.
export function completion(days, today, frequency, target = 1, rest = NO_REST) {
  if (days.length === 0) return null;
  const { period, status } = tally(days, frequency, target, rest);
  const current = periodKey(today, period);
  let total = 0, hits = 0;
  for (let k = periodKey(span(days)[0], period); dayNumber(k) <= dayNumber(current); k = nextPeriod(k, period)) {
    const s = status(k);
    if (k === current && s !== 'met') break;
    if (s === 'excused') continue;
    total += 1;
    if (s === 'met') hits += 1;
  }
  return total ? { met: hits, total, rate: hits / total } : null;
}

// How many check-ins the current period holds, against what it needs: "2 of 3 this week". Days
// excused in it lower what it needs ("1 of 2 this week, with days off"), and a period wholly
// excused needs none (`excused`).
export function periodProgress(days, today, frequency, target = 1, rest = NO_REST) {
  const { period, needed, count: countOf } = tally(days, frequency, target, rest);
  const current = periodKey(today, period);
  const count = countOf(current), need = needed(current);
  const now = PERIOD_NOW[period];
  const text = need === 0 ? `${count} done, none needed ${now}`
    : `${count} of ${need} ${now}${need < target ? ', with days off' : ''}`;
  return { count, target: need, excused: need === 0, text };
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

// What each day was for a habit, for showing it: 'done' (whatever else it is too), 'skipped',
// 'paused' or '' (none of these).
export function dayStates(days, rest = NO_REST) {
  const done = new Set(days), skip = new Set(rest.skipped);
  return day => (done.has(day) ? 'done' : skip.has(day) ? 'skipped'
    : rest.paused.some(([first, last]) => first <= day && (last === null || day <= last)) ? 'paused' : '');
}

// Whether `day` is among the check-ins, without reading the whole list into days.
export function doneOn(details, day) {
  return canCheckIn(details) && details !== null && Array.isArray(details.done) && details.done.includes(day);
}
