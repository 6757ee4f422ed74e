// Events that repeat: which days an event with a frequency falls on, worked out only for the days
// asked about. Pure, no DOM.
//
// A frequency is read as a repeat rule when it says so plainly: "daily" / "every day", "every
// weekday" (Monday to Friday), "weekly", "fortnightly" / "every other week" / "every two weeks",
// "monthly", "yearly" / "annually". Other texts ("every second Tuesday") do not repeat the event:
// it shows on its own day only. An event repeats from its own day on, with no end.
//
// Single occurrences can be skipped (a holiday, a lesson called off): their days, the local day
// each occurrence begins on, are kept in `details.skipped` as a habit keeps its days off
// (habits.js). A skipped occurrence is shown nowhere and reminds of nothing; the series keeps its
// own date, so skipping the first occurrence leaves the event's date as it is.
//
// Month ends: an event on a day that a month lacks (a monthly one on the 31st, a yearly one on
// 29 February) falls on the last day of that month instead, so it shows once in every month or
// year and never spills into the next.
import { dayNumber } from './dates.js';
import { canCheckIn, skippedDays } from './habits.js';

const MS_PER_DAY = 86400000;

export function recurrenceOf(frequency) {
  const f = String(frequency ?? '').trim().toLowerCase();
  if (!f) return null;
  if (/^((every|each|on) )?(week ?days?|work ?days?)$/.test(f)) return 'weekdays';
  if (/^(daily|every ?day|each day)$/.test(f)) return 'daily';
  if (/^(weekly|every ?week|each week)$/.test(f)) return 'weekly';
  if (/^(fortnightly|(every|each) fortnight|every (other|second|two|2) weeks?)$/.test(f)) return 'fortnightly';
  if (/^(monthly|every ?month|each month)$/.test(f)) return 'monthly';
  if (/^(yearly|annually|annual|every ?year|each year)$/.test(f)) return 'yearly';
  return null;
}

// A day number (days since 1970-01-01) back to its "YYYY-MM-DD" key, for years 0 to 9999.
export function keyOfNumber(n) {
  return new Date(n * MS_PER_DAY).toISOString().slice(-24, -14);
}

const utc = n => new Date(n * MS_PER_DAY);
const daysInMonth = (year, month) => new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
const monthDay = (year, month, day) => Date.UTC(year, month, Math.min(day, daysInMonth(year, month))) / MS_PER_DAY;

// The day numbers from `from` to `to` (both included) on which an event starting on day number
// `start` falls under `rule`, in order.
export function occurrences(start, rule, from, to) {
  const out = [];
  const first = Math.max(start, from);
  if (first > to) return out;
  if (rule === 'daily' || rule === 'weekdays') {
    for (let n = first; n <= to; n += 1) {
      const weekday = utc(n).getUTCDay();
      if (rule === 'daily' || (weekday !== 0 && weekday !== 6)) out.push(n);
    }
  } else if (rule === 'weekly' || rule === 'fortnightly') {
    const step = rule === 'weekly' ? 7 : 14;
    for (let n = first + ((start - first) % step + step) % step; n <= to; n += step) out.push(n);
  } else if (rule === 'monthly' || rule === 'yearly') {
    const s = utc(start);
    const day = s.getUTCDate();
    const f = utc(first);
    let year = f.getUTCFullYear();
    let month = rule === 'yearly' ? s.getUTCMonth() : f.getUTCMonth();
    if (rule === 'yearly' && monthDay(year, month, day) < first) year += 1;
    for (;;) {
      const n = monthDay(year, month, day);
      if (n > to) break;
      if (n >= first) out.push(n);
      if (rule === 'yearly') year += 1;
      else if (++month === 12) { month = 0; year += 1; }
    }
  } else if (start >= from && start <= to) {
    out.push(start);
  }
  return out;
}

// The longest a rule waits between two of its days: a monthly event on the 31st goes from
// 28 February to 31 March, a yearly one on 29 February to the 28th a year on.
const LONGEST_GAP = { daily: 1, weekdays: 3, weekly: 7, fortnightly: 14, monthly: 31, yearly: 366 };

// The first day number from `from` on which an event starting on day `start` falls under `rule`
// (a rule recurrenceOf gives), passing over the day numbers in `skipped` (a Set, or null). As
// only so many days are skipped, there always is one.
export function nextOccurrence(start, rule, from, skipped = null) {
  for (let first = Math.max(start, from); ; ) {
    const n = occurrences(start, rule, first, first + LONGEST_GAP[rule])[0];
    if (!skipped?.has(n)) return n;
    first = n + 1;
  }
}

// The day numbers of the occurrences skipped in an entry's details, or null when it skips none.
// Kept as long as the entry object lives: entries are never changed in place.
const skippedOf = new WeakMap();
export function skippedNumbers(entry) {
  let numbers = skippedOf.get(entry);
  if (numbers === undefined) {
    const days = skippedDays(entry.details);
    numbers = days.length ? new Set(days.map(dayNumber)) : null;
    skippedOf.set(entry, numbers);
  }
  return numbers;
}

// Where a skipped occurrence on day `day` ("YYYY-MM-DD") of a series starting on `fromKey` goes
// when the series moves to start on `toKey`: to the occurrence with the same place in the moved
// series (the third stays the third). That is as many days on as the start moved, but where a
// month lacks the day: a monthly event on the 30th moved to the 31st keeps its February (the
// 28th) skipped, where a move by a day would skip a day it never falls on. A day that is no
// occurrence of the series moves by as many days as the start.
export function movedOccurrence(fromKey, toKey, rule, day) {
  const from = dayNumber(fromKey), to = dayNumber(toKey), n = dayNumber(day);
  const upTo = n >= from ? occurrences(from, rule, from, n) : [];
  if (upTo.at(-1) !== n) return keyOfNumber(n + to - from);
  const place = upTo.length - 1;
  return keyOfNumber(occurrences(to, rule, to, to + (place + 1) * LONGEST_GAP[rule])[place]);
}

// Whether single occurrences of an entry can be skipped: it repeats by a rule, and its details
// can hold the days.
export const canSkip = entry => recurrenceOf(entry.frequency) !== null && canCheckIn(entry.details);

// Whether day `day` ("YYYY-MM-DD") is an occurrence of an event starting on day `startKey` under `rule`.
export function fallsOn(startKey, rule, day) {
  const n = dayNumber(day);
  return occurrences(dayNumber(startKey), rule, n, n).length === 1;
}

// The same for day keys.
export function occurrenceDays(startKey, rule, fromKey, toKey) {
  return occurrences(dayNumber(startKey), rule, dayNumber(fromKey), dayNumber(toKey)).map(keyOfNumber);
}
