// The orders a list can be shown in (their names: SORT_KEYS in urlstate.js). The default is the
// server's: most recently created first. Each order's key is worked out once per entry object and kept while it lives, so sorting ten
// thousand entries compares ready values. Pure, no DOM.
import { eventDate, eventDay, fold } from './entryindex.js';
import { parseDayKey, parseInstant } from './dates.js';
import { priorityOf } from './priority.js';

const keys = new WeakMap();
function keysOf(entry) {
  let k = keys.get(entry);
  if (!k) keys.set(entry, k = {});
  return k;
}

// Event date, soonest first, as the agenda orders it; entries without one after all that have
// one. A day without a time is stored at midnight UTC, which west of UTC is the evening before:
// it counts from just before the start of its own local day, ahead of that day's times.
function dueKey(entry) {
  const k = keysOf(entry);
  if (k.due === undefined) {
    const day = eventDay(entry);
    k.due = !day ? Infinity : day.dayOnly ? parseDayKey(day.key).getTime() - 0.5 : eventDate(entry).getTime();
  }
  return k.due;
}

// The last change, latest first; an entry never changed counts from its creation.
function updatedKey(entry) {
  const k = keysOf(entry);
  if (k.updated === undefined) {
    const when = parseInstant(entry.updated_at) ?? parseInstant(entry.created_at);
    k.updated = when ? -when.getTime() : Infinity;
  }
  return k.updated;
}

// The title folded (case and accents aside), so "apple", "Äpfel" and "Banana" come in that order.
function titleKey(entry) {
  const k = keysOf(entry);
  if (k.title === undefined) k.title = fold(entry.title ?? '');
  return k.title;
}

// The most urgent first (high, medium, low), then those without a priority; within a level, in
// the list's own order (the newest first).
function priorityKey(entry) {
  const k = keysOf(entry);
  if (k.priority === undefined) k.priority = priorityOf(entry) || 4;
  return k.priority;
}

const KEYS = { due: dueKey, updated: updatedKey, title: titleKey, priority: priorityKey };

// The entries in the order named, as a new array; the list itself for the default order. Ties
// keep the list's order.
export function sortEntries(entries, order) {
  const key = KEYS[order];
  if (!key) return entries;
  const keyed = entries.map((entry, i) => ({ entry, key: key(entry), i }));
  keyed.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.i - b.i));
  return keyed.map(k => k.entry);
}
