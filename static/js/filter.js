// Which entries the filters let through: a kind, a tag and free text, combined. Pure, no DOM.
import { fold, searchText } from './entryindex.js';
import { perList } from './derive.js';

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

// Works out the text a search looks through for each entry ahead of the first search, a little
// at a time while the browser is idle, so the first letter typed does not wait for all of them.
// A newer list takes the place of one still being prepared.
let preparing = null;
export function prepareSearch(entries, idle = globalThis.requestIdleCallback) {
  if (typeof idle !== 'function') return;
  preparing = entries;
  let i = 0;
  const step = deadline => {
    if (preparing !== entries) return;
    while (i < entries.length && deadline.timeRemaining() > 1) {
      const end = Math.min(entries.length, i + 200);
      for (; i < end; i += 1) searchText(entries[i]);
    }
    if (i < entries.length) idle(step);
  };
  idle(step);
}

// How many entries of a list carry each key (`keysOf(entry)` answers an entry's keys), kept per
// list and carried over a change to one entry, so a check-in does not count ten thousand entries
// again. Answers a Map, the same one while the counts stay the same.
function countsBy(keysOf) {
  return perList(entries => {
    const counts = new Map();
    for (const e of entries) for (const k of keysOf(e)) counts.set(k, (counts.get(k) ?? 0) + 1);
    return counts;
  }, (counts, { old, next }) => {
    const before = old ? [...keysOf(old)] : [];
    const after = next ? [...keysOf(next)] : [];
    if (before.length === after.length && before.every((k, i) => k === after[i])) return counts;
    const changed = new Map(counts);
    for (const k of before) {
      const n = changed.get(k) - 1;
      if (n > 0) changed.set(k, n);
      else changed.delete(k);
    }
    for (const k of after) changed.set(k, (changed.get(k) ?? 0) + 1);
    return changed;
  });
}

const kindsOf = countsBy(e => [e.template_type]);
const tagsOf = countsBy(e => e.tags ?? []);

// Each answer made from a Map of counts, kept as long as that Map.
function fromCounts(make) {
  const made = new WeakMap();
  return counts => {
    if (!made.has(counts)) made.set(counts, make(counts));
    return made.get(counts);
  };
}

// The kinds present with their counts, most used first, then by name. The answer is shared: do
// not change it.
const sortedKinds = fromCounts(counts => [...counts].map(([kind, count]) => ({ kind, count }))
  .sort((a, b) => b.count - a.count || a.kind.localeCompare(b.kind)));
export const kindCounts = entries => sortedKinds(kindsOf(entries));

// Suggestions for the kind field: the kinds in use, then the usual ones not yet used.
export const COMMON_KINDS = ['note', 'task', 'habit', 'event', 'journal'];
export function kindSuggestions(entries, counts = kindCounts(entries)) {
  const used = counts.map(k => k.kind);
  return [...used, ...COMMON_KINDS.filter(k => !used.includes(k))];
}

// The tags in use, most used first, at most `limit` of them: a suggestion list of thousands
// helps nobody and costs the page.
const sortedTags = fromCounts(counts => [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).map(([t]) => t));
export function tagSuggestions(entries, limit = Infinity) {
  const tags = sortedTags(tagsOf(entries));
  return tags.length > limit ? tags.slice(0, limit) : tags;
}
