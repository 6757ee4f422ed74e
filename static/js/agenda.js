// Entries with an event date, grouped by calendar day: upcoming days (today first) in date order,
// then past days, the most recent first. Within a day, days without a time first, then by time.
// Pure, no DOM.
import { dayKey, dayNumber } from './dates.js';
import { eventDate, eventDay } from './entryindex.js';

export function agenda(entries, now) {
  const today = dayNumber(dayKey(now));
  const byDay = new Map();
  for (const entry of entries) {
    const day = eventDay(entry);
    if (!day) continue;
    let group = byDay.get(day.key);
    if (!group) byDay.set(day.key, group = { number: day.number, items: [] });
    group.items.push({ entry, when: eventDate(entry), dayOnly: day.dayOnly });
  }
  const days = [...byDay].map(([day, { number, items }]) => ({
    day, number, today: number === today,
    items: items.sort((a, b) => (b.dayOnly - a.dayOnly) || (a.when - b.when)),
  }));
  const upcoming = days.filter(d => d.number >= today).sort((a, b) => a.number - b.number);
  const past = days.filter(d => d.number < today).sort((a, b) => b.number - a.number);
  return { upcoming, past };
}
