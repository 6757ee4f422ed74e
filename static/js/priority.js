// How urgent an entry is, kept in `details.priority` as people already write it there: "high",
// "medium" or "low" (any case), 1, 2 or 3 (as numbers or texts, 1 the most urgent), or "p1" to
// "p3". Any other value is an ordinary detail and the entry has no priority. The page itself
// writes the words. Pure, no DOM.
export const PRIORITY_DETAIL = 'priority';
export const LEVELS = ['high', 'medium', 'low']; // level 1, 2, 3

// Without a prototype, so that a value such as "constructor" names nothing.
const NAMES = { __proto__: null, high: 1, medium: 2, med: 2, low: 3, 1: 1, 2: 2, 3: 3, p1: 1, p2: 2, p3: 3 };

// The entry's level: 1 (high), 2 (medium), 3 (low), or 0 for none.
export function priorityOf(entry) {
  return levelOf(detailsOf(entry)?.[PRIORITY_DETAIL]);
}

export function levelOf(value) {
  if (typeof value === 'number') return Number.isInteger(value) && NAMES[value] ? value : 0;
  if (typeof value !== 'string') return 0;
  return NAMES[value.trim().toLowerCase()] ?? 0;
}

// "High priority" and so on; empty for none.
export function priorityText(level) {
  return level ? `${LEVELS[level - 1][0].toUpperCase()}${LEVELS[level - 1].slice(1)} priority` : '';
}

function detailsOf(entry) {
  const d = entry?.details;
  return d !== null && typeof d === 'object' && !Array.isArray(d) ? d : null;
}
