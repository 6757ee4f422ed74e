// Links between entries: "[[Title]]" in a description (markup.js reads them) stands for the entry
// of that title. Titles are matched as the search matches words: case and accents folded, and
// the spaces around them (and runs of spaces inside) not counted. Where several entries have the
// title, an open one goes before a finished one, then the most recently created. Pure, no DOM.
//
// What links where is worked out once per list (derive.js) from what each entry holds, which is
// itself kept with the entry object: after a change that leaves titles, links, finishing and
// creation times alone (a check-in, a tick, a new date) the list's index is the one before.
import { fold } from './entryindex.js';
import { perList } from './derive.js';
import { finishedAt } from './done.js';
import { entryLinks } from './markup.js';

// The form a title is matched in.
export const titleKey = title => fold(title ?? '').trim().replace(/\s+/g, ' ');

// What one entry brings to the index: its title's key, the keys it links to (each once), whether
// it is finished and when it was made.
const linksOf = new WeakMap();
function infoOf(entry) {
  let info = linksOf.get(entry);
  if (!info) {
    const keys = [...new Set(entryLinks(entry.description).map(l => titleKey(l.title)))];
    info = { key: titleKey(entry.title), keys, done: Boolean(finishedAt(entry)), created: Date.parse(entry.created_at) || 0 };
    linksOf.set(entry, info);
  }
  return info;
}

const sameInfo = (a, b) => a.key === b.key && a.done === b.done && a.created === b.created &&
  a.keys.length === b.keys.length && a.keys.every((k, i) => k === b.keys[i]);

// The index of a list: { titles: key -> ids of the entries with that title, the one a link goes
// to first; from: key -> ids of the entries linking to that title, in the list's order }.
function buildIndex(list) {
  const titles = new Map(), from = new Map(), order = new Map();
  list.forEach((entry, i) => {
    const info = infoOf(entry);
    order.set(entry.id, { info, i });
    if (info.key) {
      const ids = titles.get(info.key);
      if (ids) ids.push(entry.id);
      else titles.set(info.key, [entry.id]);
    }
    for (const key of info.keys) {
      const ids = from.get(key);
      if (ids) ids.push(entry.id);
      else from.set(key, [entry.id]);
    }
  });
  for (const ids of titles.values()) {
    if (ids.length < 2) continue;
    ids.sort((a, b) => {
      const [x, y] = [order.get(a), order.get(b)];
      return x.info.done - y.info.done || y.info.created - x.info.created || x.i - y.i;
    });
  }
  return { titles, from };
}

// A step that changes nothing the index holds keeps it; any other is worked out afresh, which
// costs a pass over the list but parses no description again.
function carryIndex(index, { old, next }) {
  return old && next && old.id === next.id && sameInfo(infoOf(old), infoOf(next)) ? index : undefined;
}

export const linkIndex = perList(buildIndex, carryIndex);

// The id of the entry a link to `title` goes to, or null when no entry has that title.
export function linkTarget(index, title) {
  return index.titles.get(titleKey(title))?.[0] ?? null;
}

// The ids of the entries whose descriptions link to `entry`'s title, itself left out.
export function linkedFrom(index, entry) {
  const key = titleKey(entry.title);
  if (!key) return [];
  return (index.from.get(key) ?? []).filter(id => id !== entry.id);
}

// The ids of the entries linking to `title` (an old title, after a rename) whose links now go
// nowhere: none when another entry still has that title and takes them.
export function danglingLinks(index, title) {
  const key = titleKey(title);
  if (!key || index.titles.has(key)) return [];
  return index.from.get(key) ?? [];
}

// A title as it can be written inside "[[...]]": a backslash before what would end it.
const escapeTitle = title => title.replace(/[\]|]/g, '\\$&');

// The description with its links to `from` (matched as links match) written as links to `to`,
// each keeping the text it shows; the same text when it has none.
export function rewriteLinks(description, from, to) {
  const key = titleKey(from);
  const links = entryLinks(description).filter(l => titleKey(l.title) === key);
  if (!links.length) return description;
  let out = '', at = 0;
  for (const link of links) {
    out += description.slice(at, link.from) + escapeTitle(to);
    at = link.to;
  }
  return out + description.slice(at);
}
