// Links between entries: "[[Title]]" in a description (markup.js reads them) stands for the entry
// of that title. Titles are matched as the search matches words: case and accents folded, and
// the spaces around them (and runs of spaces inside) not counted. Where several entries have the
// title, an open one goes before a finished one, then the most recently created. Pure, no DOM.
//
// What links where is worked out once per list (derive.js) from what each entry holds, which is
// itself kept with the entry object: after a change that leaves titles, links, finishing and
// creation times alone (a check-in, a tick, a new date) the list's indexes are the ones before.
import { fold } from './entryindex.js';
import { perList } from './derive.js';
import { finishedAt } from './done.js';
import { entryLinks, linkTitleText } from './markup.js';

// The form a title is matched in.
export const titleKey = title => fold(title ?? '').trim().replace(/\s+/g, ' ');

// What one entry brings to the indexes, kept with the entry object: its title's key, whether it is
// finished and when it was made (cheap), and the keys it links to, each once (a parse of its
// description, so worked out only when asked for).
const titles = new WeakMap(), targets = new WeakMap();
function titleOf(entry) {
  let info = titles.get(entry);
  if (!info) titles.set(entry, info = { key: titleKey(entry.title), done: Boolean(finishedAt(entry)), created: Date.parse(entry.created_at) || 0 });
  return info;
}
function targetsOf(entry) {
  let keys = targets.get(entry);
  if (!keys) targets.set(entry, keys = [...new Set(entryLinks(entry.description).map(l => titleKey(l.title)))]);
  return keys;
}

const sameTitle = (a, b) => a.key === b.key && a.done === b.done && a.created === b.created;
const sameTargets = (a, b) => a.length === b.length && a.every((k, i) => k === b[i]);

// Where links go: key -> the ids of the entries with that title, the one a link goes to first.
function buildTitles(list) {
  const byKey = new Map(), order = new Map();
  list.forEach((entry, i) => {
    const info = titleOf(entry);
    if (!info.key) return;
    order.set(entry.id, { info, i });
    const ids = byKey.get(info.key);
    if (ids) ids.push(entry.id);
    else byKey.set(info.key, [entry.id]);
  });
  for (const ids of byKey.values()) {
    if (ids.length < 2) continue;
    ids.sort((a, b) => {
      const [x, y] = [order.get(a), order.get(b)];
      return x.info.done - y.info.done || y.info.created - x.info.created || x.i - y.i;
    });
  }
  return byKey;
}

// What links where: key -> the ids of the entries linking to that title, in the list's order.
function buildFrom(list) {
  const byKey = new Map();
  for (const entry of list) {
    for (const key of targetsOf(entry)) {
      const ids = byKey.get(key);
      if (ids) ids.push(entry.id);
      else byKey.set(key, [entry.id]);
    }
  }
  return byKey;
}

// A step that changes nothing an index holds keeps it; any other is worked out afresh, which
// costs a pass over the list but parses no description again.
const carryWhen = same => (index, { old, next }) => (old && next && old.id === next.id && same(old, next) ? index : undefined);

// Where the links of a list go ({ titles }), and what links where ({ from }): each the same object
// while what it holds stays the same, so a view can tell when to draw its links again. The second
// is asked for only where it is shown, so that drawing a link never waits for every description.
export const linkIndex = perList(list => ({ titles: buildTitles(list) }), carryWhen((a, b) => sameTitle(titleOf(a), titleOf(b))));
export const backlinkIndex = perList(list => ({ from: buildFrom(list) }), carryWhen((a, b) => sameTargets(targetsOf(a), targetsOf(b))));

// Parses the descriptions of `list` from `start` on for their links while `more()` says there is
// time, so that the first "Linked from" does not wait for all of them; answers where it stopped
// (list.length when done).
export function prepareLinks(list, start, more) {
  let i = start;
  while (i < list.length && ((i - start) % 200 !== 0 || more())) targetsOf(list[i++]);
  return i;
}

// The id of the entry a link to `title` goes to, or null when no entry has that title.
export function linkTarget(index, title) {
  return index.titles.get(titleKey(title))?.[0] ?? null;
}

// The ids of the entries whose descriptions link to `entry`'s title, itself left out
// (`backlinks`: a backlinkIndex). With `index` (a linkIndex), none when those links go to another
// entry of the same title: a finished twin of an open entry, or an older one, is not linked to.
export function linkedFrom(backlinks, entry, index = null) {
  const key = titleKey(entry.title);
  if (!key || (index && index.titles.get(key)?.[0] !== entry.id)) return [];
  return (backlinks.from.get(key) ?? []).filter(id => id !== entry.id);
}

// The ids of the entries linking to `title` (an old title, after a rename) whose links now go
// nowhere: none when another entry still has that title and takes them.
export function danglingLinks(index, backlinks, title) {
  const key = titleKey(title);
  if (!key || index.titles.has(key)) return [];
  return backlinks.from.get(key) ?? [];
}

// The description with its links to `from` (matched as links match) written as links to `to`,
// each keeping the text it shows; the same text when it has none.
export function rewriteLinks(description, from, to) {
  const key = titleKey(from);
  const links = entryLinks(description).filter(l => titleKey(l.title) === key);
  if (!links.length) return description;
  let out = '', at = 0;
  for (const link of links) {
    out += description.slice(at, link.from) + linkTitleText(to);
    at = link.to;
  }
  return out + description.slice(at);
}
