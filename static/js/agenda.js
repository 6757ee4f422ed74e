// Entries with an event date, grouped by calendar day: upcoming days (today first) in date order,
// then past days, the most recent first. Within a day, days without a time first, then by time.
// Pure, no DOM.
import { dayKey, dayNumber, eventDayKey, isDayOnly } from './dates.js';
import { eventDate } from './entryindex.js';

export function agenda(entries, now) {
  const today = dayNumber(dayKey(now));
  const byDay = new Map();
  for (const entry of entries) {
    const when = eventDate(entry);
    if (!when) continue;
    const key = eventDayKey(when);
    let items = byDay.get(key);
    if (!items) byDay.set(key, items = []);
    items.push({ entry, when, dayOnly: isDayOnly(when) });
  }
  const days = [...byDay].map(([day, items]) => {
    const number = dayNumber(day);
    return {
      day, number, today: number === today,
      items: items.sort((a, b) => (b.dayOnly - a.dayOnly) || (a.when - b.when)),
    };
  });
  const upcoming = days.filter(d => d.number >= today).sort((a, b) => a.number - b.number);
  const past = days.filter(d => d.number < today).sort((a, b) => b.number - a.number);
  return { upcoming, past };
}
