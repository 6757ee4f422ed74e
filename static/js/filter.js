// Which entries the filters let through: a kind, a tag and a search query, combined. Pure, no DOM.
import { dayKey, dayNumber, parseDayKey } from './dates.js';
import { eventDay, fold, searchText } from './entryindex.js';
import { perList } from './derive.js';
import { isHabit } from './habits.js';
import { isOverdue } from './overdue.js';
import { isPinned } from './pin.js';
import { levelOf, priorityOf } from './priority.js';

export { detailTexts, fold } from './entryindex.js';

// The query language of the search box. The query is folded (case and accents) and read once,
// into what every entry is then checked against:
// - a word (a `#word` finds a tag by its start) or a "quoted phrase" must be in the entry's
//   search text; a phrase keeps its words in order, one space between them, and an unclosed
//   quote runs to the end of the query;
// - a word, `#tag` or phrase after "-" must not be (a "-" before a letter, "#" or a quote: "-5",
//   "-" alone and "well-known" are words like any other);
// - `key:value` for the keys of OPERATORS looks at the entry's date, pin, lateness, repeat,
//   priority or kind, and after "-" leaves those entries out. A word with any other key ("re:",
//   "12:30", "https://...") is a word, and so is a known key with a value it cannot read
//   ("before:soon"), which gets a note saying what the key takes.
//
// Answers { terms, exclude, operators, notes, clock }: the texts that must be found (the words and
// phrases a view marks) and those that must not, the operators ({ test(entry, clock), negated }),
// the notes to show, and whether the answer moves with the clock (being late, "today").
export function parseQuery(q) {
  const query = { terms: [], exclude: [], operators: [], notes: [], clock: false };
  const text = fold(q);
  let at = 0;
  while (at < text.length) {
    while (at < text.length && SPACE.test(text[at])) at += 1;
    if (at >= text.length) break;
    const negated = text[at] === '-' && at + 1 < text.length && LEADS_EXCLUSION.test(text[at + 1]);
    const start = negated ? at + 1 : at;
    let term;
    if (QUOTES.includes(text[start])) {
      let end = start + 1;
      while (end < text.length && !QUOTES.includes(text[end])) end += 1;
      term = { phrase: text.slice(start + 1, end).trim().split(/\s+/).join(' ') };
      at = end + 1;
    } else {
      let end = start;
      while (end < text.length && !SPACE.test(text[end])) end += 1;
      term = { word: text.slice(start, end) };
      at = end;
    }
    addTerm(query, term, negated);
  }
  return query;
}

const SPACE = /\s/;
const QUOTES = '"\u201c\u201d\u201e'; // as typed, and as phones' keyboards turn it
const LEADS_EXCLUSION = /[\p{L}#"\u201c\u201d\u201e]/u;

function addTerm(query, { word, phrase }, negated) {
  if (phrase !== undefined) {
    if (phrase === '') return;
    (negated ? query.exclude : query.terms).push(phrase);
    return;
  }
  if (word === '#') return; // a tag still being typed
  const colon = word.indexOf(':');
  const key = colon > 0 ? word.slice(0, colon) : '';
  if (Object.hasOwn(OPERATORS, key)) {
    const operator = OPERATORS[key];
    const test = operator.read(word.slice(colon + 1));
    if (test) {
      query.operators.push({ test, negated });
      if (test.clock) query.clock = true;
      return;
    }
    const note = `${key}: takes ${operator.takes}; \u201c${word}\u201d is searched for as text.`;
    if (!query.notes.includes(note)) query.notes.push(note);
  }
  (negated ? query.exclude : query.terms).push(word);
}

// The keys the search reads, each with what it takes (said when a value does not read) and how
// it reads a value: a test of an entry (given the clock), or null for a value it cannot read.
const DATE_TAKES = 'a date like 2027-03-15, 2027-03 or 2027 (or today)';
const OPERATORS = {
  __proto__: null,
  before: { takes: DATE_TAKES, read: value => dateTest(value, (day, first) => day < first) },
  after: { takes: DATE_TAKES, read: value => dateTest(value, (day, first, last) => day > last) },
  on: { takes: DATE_TAKES, read: value => dateTest(value, (day, first, last) => day >= first && day <= last) },
  is: { takes: 'pinned, overdue or repeating', read: value => STATES[value] ?? null },
  priority: { takes: 'high, medium or low', read: value => {
    const level = levelOf(value);
    return level ? entry => priorityOf(entry) === level : null;
  } },
  kind: { takes: 'a kind, like kind:task', read: value => (value ? entry => fold(entry.template_type ?? '') === value : null) },
};

const STATES = {
  __proto__: null,
  pinned: isPinned,
  repeating: isHabit,
  overdue: Object.assign((entry, clock) => isOverdue(entry, clock.now), { clock: true }),
};

// A test of the entry's event day against the days a date covers: `compare(day, first, last)`
// with days as day numbers. An entry without a date passes none; a repeating one is taken at its
// first date, the one it was given.
function dateTest(value, compare) {
  if (value === 'today') {
    return Object.assign((entry, clock) => {
      const day = eventDay(entry);
      return day !== null && compare(day.number, clock.today(), clock.today());
    }, { clock: true });
  }
  const span = daySpan(value);
  if (!span) return null;
  const [first, last] = span;
  return entry => {
    const day = eventDay(entry);
    return day !== null && compare(day.number, first, last);
  };
}

// The first and last day numbers of "YYYY", "YYYY-MM" or "YYYY-MM-DD", or null.
function daySpan(value) {
  const m = /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?$/.exec(value);
  if (!m) return null;
  const year = Number(m[1]);
  if (m[3] !== undefined) return parseDayKey(value) ? [dayNumber(value), dayNumber(value)] : null;
  if (m[2] !== undefined) {
    const month = Number(m[2]);
    return month >= 1 && month <= 12 ? [dayOf(year, month, 1), dayOf(year, month + 1, 1) - 1] : null;
  }
  return [dayOf(year, 1, 1), dayOf(year + 1, 1, 1) - 1];
}

function dayOf(year, month, day) {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return date.getTime() / 86400000;
}

// What the operators are checked at: the time, and today's day number (worked out once).
export function clockAt(now = new Date()) {
  let today;
  return { now, today: () => (today ??= dayNumber(dayKey(now))) };
}

// The texts of a query that are looked for, folded, as a view marks them: its words and phrases.
export function queryWords(q) {
  return parseQuery(q).terms;
}

// True when the entry has the kind (if one is set), carries the tag (if one is set), and answers
// the query (parseQuery): every word and phrase in its kind, title, description, tags, frequency
// or details, none of those left out, and every operator.
export function matches(entry, { kind = '', tag = '', q = '' } = {}, query = parseQuery(q), clock = clockAt()) {
  if (kind && entry.template_type !== kind) return false;
  if (tag && !(entry.tags ?? []).includes(tag)) return false;
  const { terms, exclude, operators } = query;
  if (terms.length + exclude.length > 0) {
    const text = searchText(entry);
    for (const t of terms) if (!text.includes(t)) return false;
    for (const t of exclude) if (text.includes(t)) return false;
  }
  for (const { test, negated } of operators) if (Boolean(test(entry, clock)) === negated) return false;
  return true;
}

const isEmpty = query => query.terms.length + query.exclude.length + query.operators.length === 0;

export function filterEntries(entries, filters, now = new Date()) {
  const query = parseQuery(filters.q ?? '');
  if (!filters.kind && !filters.tag && isEmpty(query)) return entries;
  const clock = clockAt(now);
  return entries.filter(e => matches(e, filters, query, clock));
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
