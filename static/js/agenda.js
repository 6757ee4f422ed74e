// Entries with an event date, grouped by local day: upcoming days (today first) in date order,
// then past days, the most recent first. Within a day, by time. Pure, no DOM.
import { dayKey, parseInstant } from './dates.js';

export function agenda(entries, now) {
  const today = dayKey(now);
  const byDay = new Map();
  for (const entry of entries) {
    const when = parseInstant(entry.event_date);
    if (!when) continue;
    const key = dayKey(when);
    if (!byDay.has(key)) byDay.set(key, []);
    byDay.get(key).push({ entry, when });
  }
  const days = [...byDay].map(([day, items]) => ({
    day,
    today: day === today,
    items: items.sort((a, b) => a.when - b.when),
  }));
  const upcoming = days.filter(d => d.day >= today).sort((a, b) => a.day.localeCompare(b.day));
  const past = days.filter(d => d.day < today).sort((a, b) => b.day.localeCompare(a.day));
  return { upcoming, past };
}
