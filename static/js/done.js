// Finished entries. An entry is finished when its details hold `done_at`, the RFC 3339 UTC time
// it was finished; restoring it removes that member. The server's `status` cannot change through
// the API, and details travel with every backup, so the mark survives an export and an import.
// Finished entries leave the usual lists and show together, apart. Pure, no DOM.
import { parseInstant } from './dates.js';
import { carryFilter, perList } from './derive.js';

// Only an object (or nothing at all) can hold the mark; other details stay as they are.
export function canFinish(details) {
  return details === null || details === undefined || (typeof details === 'object' && !Array.isArray(details));
}

// When the entry was finished, or null when it is open (or its mark is not a time).
export function finishedAt(entry) {
  return isFinished(entry) ? parseInstant(entry.details.done_at) : null;
}

export function isFinished(entry) {
  const d = entry.details;
  return d !== null && typeof d === 'object' && typeof d.done_at === 'string' && d.done_at !== '';
}

// New details marked finished at `now`; every other member is kept.
export function finish(details, now) {
  if (!canFinish(details)) throw new TypeError('details must be an object to be marked finished');
  return { ...(details ?? {}), done_at: now.toISOString() };
}

// New details without the mark; every other member is kept.
export function restore(details) {
  if (!canFinish(details) || !details) return details;
  const { done_at: _, ...rest } = details;
  return rest;
}

// The open and the finished entries of a list, each in the list's order, kept per list and
// carried over from the list before when one entry changed (derive.js). With nothing finished,
// `open` is the list itself.
export const splitFinished = perList(
  entries => (entries.some(isFinished)
    ? { open: entries.filter(e => !isFinished(e)), finished: entries.filter(isFinished) }
    : { open: entries, finished: [] }),
  (split, step, list) => {
    const open = carryFilter(split.open, step, list, e => !isFinished(e));
    const finished = carryFilter(split.finished, step, list, isFinished);
    return open === undefined || finished === undefined ? undefined : { open, finished };
  });
