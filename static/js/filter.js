// Which entries the filters let through: a kind, a tag and free text, combined. Pure, no DOM.
import { fold, searchText } from './entryindex.js';

export { detailTexts, fold } from './entryindex.js';

// The words of a query, folded. A word may start with "#" to look only for a tag.
export function queryWords(q) {
  return fold(q).split(/\s+/).filter(w => w && w !== '#');
}

// True when the entry has the kind (if one is set), carries the tag (if one is set), and contains
// every word of the query in its kind, title, description, tags, frequency or details.
export function matches(entry, { kind = '', tag = '', q = '' } = {}, words = queryWords(q)) {
  if (kind && entry.template_type !== kind) return false;
  if (tag && !(entry.tags ?? []).includes(tag)) return false;
  if (words.length === 0) return true;
  const text = searchText(entry);
  return words.every(w => text.includes(w));
}

export function filterEntries(entries, filters) {
  const words = queryWords(filters.q ?? '');
  if (!filters.kind && !filters.tag && words.length === 0) return entries;
  return entries.filter(e => matches(e, filters, words));
}

// The kinds present with their counts, most used first, then by name.
export function kindCounts(entries) {
  const counts = new Map();
  for (const e of entries) counts.set(e.template_type, (counts.get(e.template_type) ?? 0) + 1);
  return [...counts].map(([kind, count]) => ({ kind, count }))
    .sort((a, b) => b.count - a.count || a.kind.localeCompare(b.kind));
}

// Suggestions for the kind field: the kinds in use, then the usual ones not yet used.
export const COMMON_KINDS = ['note', 'task', 'habit', 'event', 'journal'];
export function kindSuggestions(entries, counts = kindCounts(entries)) {
  const used = counts.map(k => k.kind);
  return [...used, ...COMMON_KINDS.filter(k => !used.includes(k))];
}

// The tags in use, most used first, at most `limit` of them: a suggestion list of thousands
// helps nobody and costs the page.
export function tagSuggestions(entries, limit = Infinity) {
  const counts = new Map();
  for (const e of entries) for (const t of e.tags ?? []) counts.set(t, (counts.get(t) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).slice(0, limit).map(([t]) => t);
}
