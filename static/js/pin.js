// Pinned entries. An entry is pinned when its details hold `"pinned": true`; unpinning removes
// that member, so the details of an entry never pinned stay as they were. Like the finishing
// mark, it travels with every backup and import. Pinned entries head the lists of entries and
// habits. Pure, no DOM.
import { canFinish } from './done.js';
import { perList, stepped } from './derive.js';

// The same details as can be marked finished: an object, or nothing at all.
export const canPin = canFinish;

export function isPinned(entry) {
  const d = entry.details;
  return d !== null && typeof d === 'object' && !Array.isArray(d) && d.pinned === true;
}

// New details pinned (or not); every other member is kept. Details that cannot hold the mark
// are answered as they are.
export function withPinned(details, pinned) {
  if (!canPin(details)) return details;
  if (pinned) return { ...(details ?? {}), pinned: true };
  if (!details || !('pinned' in details)) return details;
  const { pinned: _, ...rest } = details;
  return rest;
}

// The pinned entries first, then the others, each in the list's order; the list itself when
// nothing is pinned. Kept per list, and carried over a change to one entry that stays on its side.
export const pinnedFirst = perList(
  entries => (entries.some(isPinned)
    ? [...entries.filter(isPinned), ...entries.filter(e => !isPinned(e))]
    : entries),
  (ordered, { from, old, next }, list) => {
    if (!old || !next || isPinned(old) !== isPinned(next)) return undefined;
    if (ordered === from) return list;
    return stepped(ordered, old, next) ?? undefined;
  });
