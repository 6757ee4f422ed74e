// Which entries the filters let through: a kind, a tag and free text, combined. Pure, no DOM.

// Lower case without accents, so "cafe" finds "Café".
export function fold(text) {
  return String(text).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

// Every string value inside a details value, however deep.
export function detailTexts(value, out = []) {
  if (typeof value === 'string') out.push(value);
  else if (Array.isArray(value)) value.forEach(v => detailTexts(v, out));
  else if (value !== null && typeof value === 'object') Object.values(value).forEach(v => detailTexts(v, out));
  return out;
}

function haystack(entry) {
  return fold([entry.title, entry.description, ...(entry.tags ?? []), ...detailTexts(entry.details)].join('\n'));
}

// True when the entry has the kind (if one is set), carries the tag (if one is set), and contains
// every word of the query in its title, description, tags or detail texts.
export function matches(entry, { kind = '', tag = '', q = '' } = {}) {
  if (kind && entry.template_type !== kind) return false;
  if (tag && !(entry.tags ?? []).includes(tag)) return false;
  const words = fold(q).split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const text = haystack(entry);
  return words.every(w => text.includes(w));
}

export function filterEntries(entries, filters) {
  return entries.filter(e => matches(e, filters));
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
export function kindSuggestions(entries) {
  const used = kindCounts(entries).map(k => k.kind);
  return [...used, ...COMMON_KINDS.filter(k => !used.includes(k))];
}

export function tagSuggestions(entries) {
  return [...new Set(entries.flatMap(e => e.tags ?? []))].sort((a, b) => a.localeCompare(b));
}
