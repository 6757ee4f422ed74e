// A new entry made from another, to use it again: a packing list for the next trip, a weekly
// plan, a habit for a second person. The copy keeps what the entry says and leaves behind what
// has happened to it: its check-ins (the list `details.done`), its skipped days (a habit's days
// off, a repeating event's skipped occurrences) and pauses, its
// finish, its pin, and the UID of
// the calendar event it was imported from, with which the next import of that calendar would take
// the copy for the original. Its checklist starts with every item unticked. A copy of a changed
// occurrence (below) is no change of that occurrence, so it leaves the note of its series behind
// too. Pure, no DOM.
//
// One occurrence of a repeating event can also be changed on its own (a lesson moved to Thursday,
// one dinner somewhere else): it becomes a new entry of its own, made from the series as that
// occurrence is, and the series skips the day (recur.js). The new entry notes where it came from
// in `details.occurrence_of`: { "id": the series' id, "day": the occurrence's first day }.
import { clearTicks } from './checklist.js';
import { daysBetween, eventDayKey, parseDayKey, parseInstant, shiftInstant } from './dates.js';
import { shiftEnd } from './ends.js';

export const OCCURRENCE_DETAIL = 'occurrence_of';

const isObject = value => value !== null && typeof value === 'object' && !Array.isArray(value);

function ownDetails(details) {
  if (!isObject(details)) return details ?? {};
  const out = {};
  for (const [name, value] of Object.entries(details)) {
    const happened = name === 'done_at' || name === 'pinned' || name === 'ical_uid' || name === OCCURRENCE_DETAIL ||
                     (['done', 'skipped', 'paused'].includes(name) && Array.isArray(value));
    if (!happened) out[name] = value;
  }
  return out;
}

// The fields of a new entry's form, filled from `entry`.
export function copyOf(entry) {
  return {
    template_type: entry.template_type ?? 'note',
    title: entry.title ?? '',
    description: clearTicks(entry.description),
    tags: Array.isArray(entry.tags) ? [...entry.tags] : [],
    frequency: entry.frequency ?? null,
    event_date: entry.event_date ?? null,
    details: ownDetails(entry.details),
  };
}

// Whether member `name` of a series' details belongs to the series as a whole rather than to one
// of its events: the days it skips, the repeat rule and UID an import kept, and, for a series that
// is also a habit, how many check-ins make a period (its check-ins and pauses copyOf leaves behind).
const seriesDetail = (name, value) => name === 'skipped' || name === 'rrule' || name === 'ical_uid' ||
                                      (name === 'target' && Number.isInteger(value) && value >= 1);

// The fields of the form for occurrence `day` ("YYYY-MM-DD", the day it begins on) of the repeating
// event `series`, as a new entry: what the series says, without a frequency, on that day at the
// series' time of day (a series without a time gives a day without one), its end moved along by as
// many days, and the note of where it came from. The description is the series' as written, its
// ticks too. Null when the series has no event date or `day` is no day.
export function occurrenceCopy(series, day) {
  const start = parseInstant(series.event_date);
  if (!start || !parseDayKey(day)) return null;
  const days = daysBetween(eventDayKey(start), day);
  const base = copyOf(series);
  let details = base.details;
  if (isObject(details)) { // details that are no object (a list, a text) hold no note, and no end
    details = Object.fromEntries(Object.entries(details).filter(([name, value]) => !seriesDetail(name, value)));
    details = { ...shiftEnd(details, days), [OCCURRENCE_DETAIL]: { id: series.id, day } };
  }
  return { ...base, description: series.description ?? '', frequency: null,
           event_date: days ? shiftInstant(series.event_date, days) : series.event_date, details };
}

// The series and the day an entry was changed from, or null when its details hold no such note.
export function occurrenceOf(entry) {
  const note = isObject(entry.details) ? entry.details[OCCURRENCE_DETAIL] : null;
  if (!isObject(note) || typeof note.id !== 'string' || !parseDayKey(note.day)) return null;
  return { id: note.id, day: note.day };
}
