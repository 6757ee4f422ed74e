// Today's journal: the one entry of the kind "journal" dated today, to write in through the day.
// Found by its kind and its day (not by its title, which people may change), so it stays today's
// after a rename; a new one is dated today without a time and titled with the day in full. Pure,
// no DOM.
import { formatLongDay, instantFromLocal } from './dates.js';
import { eventDay } from './entryindex.js';
import { isFinished } from './done.js';

export const JOURNAL_KIND = 'journal';

// The open journal entry dated `todayKey` ("YYYY-MM-DD", the reader's local day), the most
// recently created when there are several, or null. `entries` in the server's order (newest first).
export function todaysJournal(entries, todayKey) {
  let found = null;
  for (const entry of entries) {
    if (entry.template_type !== JOURNAL_KIND || isFinished(entry) || eventDay(entry)?.key !== todayKey) continue;
    if (!found || String(entry.created_at ?? '') > String(found.created_at ?? '')) found = entry;
  }
  return found;
}

// What the form starts a new day's journal with.
export function journalPrefill(todayKey, locale) {
  return { template_type: JOURNAL_KIND, title: formatLongDay(todayKey, locale), event_date: instantFromLocal(todayKey) };
}
