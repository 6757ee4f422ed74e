// Entries deleted from this browser, kept for a while so that a delete noticed too late can be
// taken back: a delete's Undo lasts seconds, a slip may be seen days later, and the server keeps
// nothing of a deleted entry. They are kept in this browser's storage, which its tabs share, the
// latest first, for KEEP_DAYS days and at most KEEP_MAX of them; where the storage refuses them
// (full, or site data turned off), for the visit. Numbers are kept as written (json.js). No DOM.
import { parseJson } from './json.js';

export const KEEP_DAYS = 30;
export const KEEP_MAX = 1000;
const KEY = 'quorvet.deleted';
const MS_PER_DAY = 86400000;

const isItem = item => item !== null && typeof item === 'object' && typeof item.deleted_at === 'string' &&
  item.entry !== null && typeof item.entry === 'object' && typeof item.entry.id === 'string';

// The items of `list` that have not run out at `now`: [{ deleted_at, entry }], the latest first.
export function pruned(list, now) {
  const from = now.getTime() - KEEP_DAYS * MS_PER_DAY;
  return list.filter(item => isItem(item) && Date.parse(item.deleted_at) >= from).slice(0, KEEP_MAX);
}

// `list` with `entries` deleted at `now` at its head; older items of the same ids give way.
export function withDeleted(list, entries, now) {
  const ids = new Set(entries.map(e => e.id));
  const added = entries.map(entry => ({ deleted_at: now.toISOString(), entry }));
  return pruned([...added, ...list.filter(item => !ids.has(item.entry?.id))], now);
}

function localStorageOrNull() {
  try { return localStorage; } catch { return null; }
}

export class DeletedEntries {
  constructor(storage = localStorageOrNull()) {
    this.storage = storage;
    this.memory = null; // the list, once the storage has refused it
  }

  list(now = new Date()) {
    if (this.memory) return pruned(this.memory, now);
    let list = [];
    try {
      const stored = parseJson(this.storage?.getItem(KEY) ?? '[]');
      if (Array.isArray(stored)) list = stored;
    } catch { /* a damaged list starts anew */ }
    return pruned(list, now);
  }

  add(entries, now = new Date()) {
    if (entries.length) this.write(withDeleted(this.list(now), entries, now));
  }

  forget(id) {
    this.write(this.list().filter(item => item.entry.id !== id));
  }

  clear() {
    this.write([]);
  }

  // A list the storage cannot hold loses its oldest items until it fits; failing even that (or
  // with no storage at all), the page keeps the whole list for the visit.
  write(list) {
    if (this.memory || !this.storage) { this.memory = list; return; }
    for (let keep = list.length; ; keep = Math.floor(keep / 2)) {
      try {
        if (keep === 0) this.storage.removeItem(KEY);
        else this.storage.setItem(KEY, JSON.stringify(list.slice(0, keep)));
        return;
      } catch {
        if (keep === 0) break;
      }
    }
    this.memory = list;
  }
}
