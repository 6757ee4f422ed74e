// When to offer a backup. Every entry lives in one file on one machine, so a disk that fails
// takes them all; a backup file kept elsewhere is the only copy that survives it. The browser
// notes when it last downloaded every entry; once a month has passed with changes since (or, with
// no backup yet, once entries have been kept for two weeks) the page offers one, until it is made,
// put off for a week, or the reminder is turned off by someone who keeps copies of their own. The
// notes are kept in this browser's storage, which its tabs share. No DOM.
import { perList } from './derive.js';
import { parseInstant } from './dates.js';

export const REMIND_DAYS = 30;
export const FIRST_DAYS = 14;
export const LATER_DAYS = 7;
export const NOTES_KEY = 'quorvet.backup';
const MS_PER_DAY = 86400000;

const timeOf = text => parseInstant(text)?.getTime() ?? NaN;

// The server writes instants as "2025-03-14T07:30:12.123456789Z", and for the years 0 to 9999
// such texts sort as the times do (but for a fraction of a second, beneath a reminder counted in
// days). So a list is gone through comparing texts, and only the earliest and the latest are read
// as times: reading each would take tens of milliseconds for tens of thousands of entries. Other
// texts (years beyond 9999, say) are read one by one.
const plain = text => text.length > 19 && text.charCodeAt(4) === 45 /* - */ && text.charCodeAt(0) <= 57 /* 9 */;

function spanOfEntries(entries) {
  let low = null, high = null, first = Infinity, latest = -Infinity;
  const see = (text, made) => {
    if (typeof text !== 'string') return;
    if (plain(text)) {
      if (made && (low === null || text < low)) low = text;
      if (high === null || text > high) high = text;
      return;
    }
    const time = timeOf(text);
    if (made && time < first) first = time;
    if (time > latest) latest = time;
  };
  for (const e of entries) {
    see(e.created_at, true);
    see(e.updated_at, false);
  }
  if (low !== null) first = Math.min(first, timeOf(low));
  if (high !== null) latest = Math.max(latest, timeOf(high));
  return { first, latest };
}

// The first time an entry of the list was made and the latest time one was made or changed, kept
// per list: a change of one entry moves only the latest on.
const spanOf = perList(spanOfEntries, (span, { old, next }) => {
  if (next) {
    const one = spanOfEntries([next]);
    return { first: Math.min(span.first, one.first), latest: Math.max(span.latest, one.latest) };
  }
  return timeOf(old.created_at) > span.first ? span : undefined;
});

// Whether to offer a backup at `now` of `entries` with the notes kept (see BackupNotes), and
// `deletedAt` the time of the latest delete from this browser (a change the list no longer shows)
// or null. Answers null when not, else { last }: the time of the last backup, or null for none.
export function backupDue(entries, { last = null, later = null, off = false } = {}, deletedAt = null, now = new Date()) {
  if (off || entries.length === 0) return null;
  if (later && timeOf(later) > now.getTime()) return null;
  const { first, latest } = spanOf(entries);
  if (last) {
    const at = timeOf(last);
    const changed = Math.max(latest, deletedAt ? timeOf(deletedAt) : -Infinity) > at;
    return changed && now.getTime() - at >= REMIND_DAYS * MS_PER_DAY ? { last } : null;
  }
  return now.getTime() - first >= FIRST_DAYS * MS_PER_DAY ? { last: null } : null;
}

function localStorageOrNull() {
  try { return localStorage; } catch { return null; }
}

// The notes: { last, later, off }: when every entry was last downloaded, until when the reminder
// is put off (times as ISO texts, or null), and whether it is turned off. Where the storage
// refuses them, they last for the visit.
export class BackupNotes {
  constructor(storage = localStorageOrNull()) {
    this.storage = storage;
    this.memory = null;
  }

  read() {
    if (this.memory) return { ...this.memory };
    try {
      const notes = JSON.parse(this.storage?.getItem(NOTES_KEY) ?? '{}');
      if (notes && typeof notes === 'object') {
        return { last: typeof notes.last === 'string' ? notes.last : null,
                 later: typeof notes.later === 'string' ? notes.later : null, off: notes.off === true };
      }
    } catch { /* damaged notes start anew */ }
    return { last: null, later: null, off: false };
  }

  change(changes) {
    const notes = { ...this.read(), ...changes };
    try {
      this.storage.setItem(NOTES_KEY, JSON.stringify(notes));
      this.memory = null;
    } catch {
      this.memory = notes;
    }
    return notes;
  }

  backedUp(now = new Date()) { return this.change({ last: now.toISOString(), later: null }); }
  putOff(now = new Date()) { return this.change({ later: new Date(now.getTime() + LATER_DAYS * MS_PER_DAY).toISOString() }); }
}
