// Entries with an event date, grouped by calendar day: upcoming days (today first) in date order,
// then past days, the most recent first. Within a day, days without a time first, then by time.
// A repeating event (recur.js, the calendar's rules) that began before today shows once, at its
// next occurrence from today on, at its own time of day; its earlier ones are not listed among
// the past; a skipped occurrence is passed over for the next. Each item of a repeating event
// names the first day of the occurrence shown (`occurrence`), which a skip goes by. An event
// with an end (ends.js) that began before today and goes on today is listed under today, a
// repeating one at the occurrence going on. Entries that are late (overdue.js) are taken out of
// their days and listed on their own, the most recently late first: the ones that slipped just
// now are the likeliest still to be done, and old ones left undone go to the end rather than push
// today down the page. Pure, no DOM.
import { dayKey, dayNumber, parseDayKey } from './dates.js';
import { eventDate, eventDay } from './entryindex.js';
import { endAfterDays, eventEnd, spanDays } from './ends.js';
import { keyOfNumber, nextOccurrence, recurrenceOf, skippedNumbers } from './recur.js';
import { overdueFrom } from './overdue.js';

const MS_PER_DAY = 86400000;

// The moment of a repeating event on another day: the same local time of day, or that day
// itself for an event without a time.
function onDay(when, dayOnly, n) {
  if (dayOnly) return new Date(n * MS_PER_DAY);
  const day = parseDayKey(keyOfNumber(n));
  day.setHours(when.getHours(), when.getMinutes(), when.getSeconds(), when.getMilliseconds());
  return day;
}

// `changesAt` is the next moment an entry listed falls late (null when none will), until which
// the answer holds for the day.
export function agenda(entries, now) {
  const todayKey = dayKey(now);
  const today = dayNumber(todayKey);
  const byDay = new Map();
  const overdue = [];
  let changesAt = null;
  for (const entry of entries) {
    let day = eventDay(entry);
    if (!day) continue;
    let when = eventDate(entry), at = entry.event_date;
    const late = overdueFrom(entry);
    if (late && now >= late) {
      overdue.push({ entry, when, at, dayOnly: day.dayOnly, late });
      continue;
    }
    if (late && (changesAt === null || late < changesAt)) changesAt = late;
    let end = eventEnd(entry);
    const span = end ? spanDays(when, end) : 0;
    // A repeating event is shown at its occurrence going on or next to come, passing over the
    // skipped ones (a skipped first occurrence too).
    const series = recurrenceOf(entry.frequency);
    const skipped = series ? skippedNumbers(entry) : null;
    const rule = series && (day.number < today || skipped?.has(day.number)) ? series : null;
    if (rule) {
      const number = nextOccurrence(day.number, rule, today - span, skipped);
      const key = keyOfNumber(number);
      end = endAfterDays(entry, number - day.number);
      when = onDay(when, day.dayOnly, number);
      at = day.dayOnly ? key : when.toISOString();
      day = { key, number, dayOnly: day.dayOnly };
    }
    const occurrence = series ? day.key : null;
    if (day.number < today && day.number + span >= today) day = { ...day, key: todayKey, number: today };
    let group = byDay.get(day.key);
    if (!group) byDay.set(day.key, group = { number: day.number, items: [] });
    group.items.push({ entry, when, at, end, dayOnly: day.dayOnly, repeats: Boolean(rule), occurrence });
  }
  const days = [...byDay].map(([day, { number, items }]) => ({
    day, number, today: number === today,
    items: items.sort((a, b) => (b.dayOnly - a.dayOnly) || (a.when - b.when)),
  }));
  const upcoming = days.filter(d => d.number >= today).sort((a, b) => a.number - b.number);
  const past = days.filter(d => d.number < today).sort((a, b) => b.number - a.number);
  overdue.sort((a, b) => b.late - a.late);
  return { overdue, upcoming, past, changesAt };
}
