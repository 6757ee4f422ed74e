// A new entry made from another, to use it again: a packing list for the next trip, a weekly
// plan, a habit for a second person. The copy keeps what the entry says and leaves behind what
// has happened to it: its check-ins (the list `details.done`), its skipped days (a habit's days
// off, a repeating event's skipped occurrences) and pauses, its
// finish, its pin, and the UID of
// the calendar event it was imported from, with which the next import of that calendar would take
// the copy for the original. Its checklist starts with every item unticked. Pure, no DOM.
import { clearTicks } from './checklist.js';

function ownDetails(details) {
  if (details === null || typeof details !== 'object' || Array.isArray(details)) return details ?? {};
  const out = {};
  for (const [name, value] of Object.entries(details)) {
    const happened = name === 'done_at' || name === 'pinned' || name === 'ical_uid' ||
                     (['done', 'skipped', 'paused'].includes(name) && Array.isArray(value));
    if (!happened) out[name] = value;
  }
  return out;
}

// The fields of a new entry's form, filled from `entry`.
export function copyOf(entry) {
  return {
    template_type: entry.template_type ?? 'note',
    title: entry.title ?? '',
    description: clearTicks(entry.description),
    tags: Array.isArray(entry.tags) ? [...entry.tags] : [],
    frequency: entry.frequency ?? null,
    event_date: entry.event_date ?? null,
    details: ownDetails(entry.details),
  };
}
