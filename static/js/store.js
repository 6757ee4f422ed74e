// The entries as this page knows them: the server's listing, with the answers to this page's own
// changes applied as they come, so a change never waits for the whole list again. Deletes wait
// for their undo time here before they are sent; the entries they concern are hidden meanwhile.
// Pure, no DOM.
import { EDITABLE } from './entries.js';
import { stepped } from './derive.js';
import { carryTicks } from './checklist.js';

export class EntryStore {
  constructor() {
    this.all = [];          // the server's order: most recently created first
    this.byId = new Map();
    this.hidden = new Set(); // ids of entries deleted here whose DELETE is not sent yet
    this.version = 0;        // changes whenever what `visible` answers may change
    this.cached = null;
  }

  // Replaces everything with a fresh listing.
  load(entries) {
    this.all = entries;
    this.byId = new Map(entries.map(e => [e.id, e]));
    this.touch();
  }

  get(id) { return this.byId.get(id) ?? null; }

  // The entries to show: all but those waiting to be deleted. The same array until a change.
  visible() {
    if (!this.hidden.size) return this.all;
    this.cached ??= this.all.filter(e => !this.hidden.has(e.id));
    return this.cached;
  }

  // A new entry as the server answered it goes first, as the newest. Each new list is noted as
  // a step from the one before (derive.js), so what is worked out from lists follows cheaply.
  added(entry) {
    const old = this.byId.get(entry.id);
    if (old && this.all[0] === old) this.all = stepped(this.all, old, entry);
    else this.all = stepped(old ? stepped(this.all, old, null) : this.all, null, entry);
    this.byId.set(entry.id, entry);
    this.touch();
  }

  // An update the server accepted: the replaced members change, the rest stays as it was.
  updated(id, body, updatedAt) {
    const old = this.byId.get(id);
    if (!old) return null;
    const next = { ...old, updated_at: updatedAt };
    for (const key of EDITABLE) next[key] = body[key];
    this.all = stepped(this.all, old, next);
    this.byId.set(id, next);
    this.touch();
    return next;
  }

  // Puts `entry` in the place of the entry with its id (taking back a change the server refused).
  replaced(entry) {
    const old = this.byId.get(entry.id);
    if (!old) return;
    this.all = stepped(this.all, old, entry);
    this.byId.set(entry.id, entry);
    this.touch();
  }

  removed(id) {
    const old = this.byId.get(id);
    if (old) this.all = stepped(this.all, old, null);
    this.byId.delete(id);
    this.hidden.delete(id);
    this.touch();
  }

  // The list shown while the delete waits is the one before with the entry taken out, noted as
  // such; undone, with nothing else waiting, the list is the one before again.
  hide(id) {
    const before = this.visible();
    const entry = this.byId.get(id);
    this.hidden.add(id);
    this.touch();
    if (entry) this.cached = stepped(before, entry, null);
  }

  unhide(id) { this.hidden.delete(id); this.touch(); }

  touch() {
    this.cached = null;
    this.version += 1;
  }
}

// The body of an update built on the latest copy of an entry: the members the user changed
// (against the copy the form was opened with) take the form's values; every other member keeps
// the latest value, so a change made meanwhile elsewhere is not undone. Details that are objects
// merge the same way member by member: a detail edited in the form does not take back a check-in
// or a finish made meanwhile in another tab. An edited description keeps the checklist ticks made
// meanwhile.
export function mergeEdit(opened, latest, formBody) {
  const body = { template_type: latest.template_type };
  for (const key of EDITABLE) {
    const [was, now, mine] = [normal(opened, key), normal(latest, key), formBody[key]];
    if (sameJson(mine, was)) body[key] = now;
    else if (key === 'details') body[key] = mergeDetails(was, now, mine);
    else body[key] = key === 'description' ? carryTicks(was, now, mine) : mine;
  }
  return body;
}

// The edit from `before` to `after` taken back on the entry as it is now (`latest`): the members
// it changed get their values from before it, detail by detail, and checklist ticks made since
// stay; a member or a detail changed again since (in another tab, say) keeps its value now.
export function undoEdit(before, after, latest) {
  const wanted = {};
  for (const key of EDITABLE) {
    const [then, was, now] = [normal(before, key), normal(after, key), normal(latest, key)];
    if (key === 'details' && isMergeable(then) && isMergeable(was) && isMergeable(now)) {
      wanted[key] = keepChangedSince(then ?? {}, was ?? {}, now ?? {});
    } else if (key === 'description') {
      wanted[key] = carryTicks(was, now, was) === now ? then : now; // ticks alone are carried below
    } else {
      wanted[key] = sameJson(now, was) ? then : now;
    }
  }
  return mergeEdit(after, latest, wanted);
}

// Details `then`, with the members that changed from `was` to `now` as they are in `now`.
function keepChangedSince(then, was, now) {
  const out = { ...then };
  for (const key of new Set([...Object.keys(was), ...Object.keys(now)])) {
    if (Object.hasOwn(was, key) === Object.hasOwn(now, key) && sameJson(was[key], now[key])) continue;
    if (Object.hasOwn(now, key)) out[key] = now[key];
    else delete out[key];
  }
  return out;
}

// Details `mine`, changed from `was`, carried onto `now`: when all three are objects (or `was` or
// `now` nothing yet), the members changed from `was` take their values from `mine` and the others
// keep those of `now`; otherwise `mine` whole.
export function mergeDetails(was, now, mine) {
  if (mine === null || !isMergeable(mine) || !isMergeable(was) || !isMergeable(now)) return mine;
  return mergeMembers(was ?? {}, now ?? {}, mine);
}

// A plain object, or nothing yet, whose members can be merged one by one.
function isMergeable(value) {
  return value === null || (typeof value === 'object' && !Array.isArray(value) && !JSON.isRawJSON?.(value));
}

// The latest members in their order, with the user's changes and removals applied to them, then
// the members the user added.
function mergeMembers(was, now, mine) {
  const changed = key => Object.hasOwn(mine, key) !== Object.hasOwn(was, key) ||
    (Object.hasOwn(mine, key) && !sameJson(mine[key], was[key]));
  const merged = {};
  for (const key of Object.keys(now)) {
    if (!changed(key)) merged[key] = now[key];
    else if (Object.hasOwn(mine, key)) merged[key] = mine[key];
  }
  for (const key of Object.keys(mine)) {
    if (!Object.hasOwn(merged, key) && changed(key)) merged[key] = mine[key];
  }
  return merged;
}

function normal(entry, key) {
  const value = entry[key];
  if (value !== undefined && value !== null) return value;
  return { description: '', tags: [] }[key] ?? null;
}

// Equal as JSON values, whatever the order of object members.
export function sameJson(a, b) {
  return canonical(a) === canonical(b);
}

function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object' && !JSON.isRawJSON?.(value)) {
    return `{${Object.keys(value).sort().map(k => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}
