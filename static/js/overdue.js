// Entries that are late: dated, past their time and still open. An event that has passed simply
// happened, as did a day's journal, and a habit (any entry with a frequency, which covers every event the calendar
// repeats) comes round again, so neither is ever late. The kind is matched as the filters match
// it, exactly. Pure, no DOM.
import { addDays, dayKey, daysBetween, eventDayKey, formatShortDay, formatTime, isDayOnly, parseDayKey } from './dates.js';
import { endBound, eventEnd } from './ends.js';
import { eventDate, eventDay } from './entryindex.js';
import { isFinished } from './done.js';
import { isHabit } from './habits.js';

// The moment from which the entry is overdue, or null when it never is: a timed entry from its
// time on, a day without a time once that day is over where the reader is (its next local
// midnight), so today's day is not late today; one with an end (ends.js) once that end is over,
// not while it is still under way. Kept as long as the entry object lives (entries
// are never changed in place), so counting the late ones at every render costs a comparison each.
const lateFrom = new WeakMap();
export function overdueFrom(entry) {
  let from = lateFrom.get(entry);
  if (from === undefined) lateFrom.set(entry, from = workOut(entry));
  return from;
}

function workOut(entry) {
  if (entry.template_type === 'event' || entry.template_type === 'journal' || isHabit(entry) || isFinished(entry)) return null;
  const day = eventDay(entry);
  if (!day) return null;
  const end = eventEnd(entry);
  if (end) return endBound(end);
  return day.dayOnly ? parseDayKey(addDays(day.key, 1)) : eventDate(entry);
}

export function isOverdue(entry, now) {
  const from = overdueFrom(entry);
  return from !== null && now >= from;
}

// How many of `entries` are late at `now`. The count of a list changes only when the next of its
// entries falls late, so it is worked out again only then, or for another list: the page asks at
// every render, and a list of years of entries takes a while to go through.
const counted = new WeakMap(); // list -> { count, since, until }: right from `since` until `until`
export function overdueCount(entries, now) {
  const known = counted.get(entries);
  if (known && now >= known.since && now < known.until) return known.count;
  let count = 0, until = Infinity;
  for (const entry of entries) {
    const from = overdueFrom(entry);
    if (from === null) continue;
    if (now >= from) count += 1;
    else if (from < until) until = from;
  }
  counted.set(entries, { count, since: now, until });
  return count;
}

// How late an entry of event date `when` is at `now`: "25 min late", "3 h late" within a day of a
// timed one, else in calendar days, "1 day late", "4 days late".
export function lateText(when, now) {
  if (!isDayOnly(when)) {
    const minutes = Math.floor((now - when) / 60000);
    if (minutes < 60) return `${Math.max(1, minutes)} min late`;
    if (minutes < 24 * 60) return `${Math.floor(minutes / 60)} h late`;
  }
  const days = Math.max(1, daysBetween(eventDayKey(when), dayKey(now)));
  return `${days.toLocaleString('en')} ${days === 1 ? 'day' : 'days'} late`;
}

// The day (and time) an entry was due, short: "Fri 8 Jan", "Fri 8 Jan 09:30".
export function dueText(when, locale) {
  const day = formatShortDay(eventDayKey(when), locale);
  return isDayOnly(when) ? day : `${day} ${formatTime(when, locale)}`;
}
