// An event's end. It is kept in `details.ends_at` as an instant text written as `event_date` is:
// a time ends the event at that moment; a day without a time (midnight UTC, see isDayOnly) means
// the event lasts through that whole day, so a trip from Friday to Sunday ends on "Sunday". The
// calendar import writes it (ical.js, which turns an all-day DTEND, the day after, into the last
// day itself), the form sets it, and a move carries it along with the start. Pure, no DOM.
import { addDays, dayKey, dayNumber, eventDayKey, formatDateTime, formatShortDay, formatTime, isDayOnly,
         parseDayKey, parseInstant, shiftInstant, shiftMinutes } from './dates.js';

export const END_DETAIL = 'ends_at';

// The end's text as the details hold it, or null.
export function endTextOf(details) {
  const text = details !== null && typeof details === 'object' && !Array.isArray(details) ? details[END_DETAIL] : null;
  return typeof text === 'string' ? text : null;
}

// The moment an event starting at `date` begins: a day without a time at its local midnight.
export function startBound(date) {
  return isDayOnly(date) ? parseDayKey(eventDayKey(date)) : date;
}

// The moment an event ending at `date` is over: a day without a time at the midnight after it.
export function endBound(date) {
  return isDayOnly(date) ? parseDayKey(addDays(eventDayKey(date), 1)) : date;
}

// Whether an end at `end` comes after a start at `start` (Dates), which is all an end must do.
export const endsAfter = (start, end) => endBound(end) > startBound(start);

// The last calendar day an event covers: an end's own day when it has no time; for a timed end,
// its local day, but the day before when it ends at midnight exactly (a party until 00:00 is not
// on the next day). A time written a millisecond past midnight UTC (instantFromLocal) counts as
// that midnight.
export function lastDay(start, end) {
  if (isDayOnly(end)) return eventDayKey(end);
  const day = dayKey(end);
  const atMidnight = end - parseDayKey(day) <= 1;
  return atMidnight && dayNumber(day) > dayNumber(eventDayKey(start)) ? addDays(day, -1) : day;
}

// How many days after its first an event reaches: 0 for one within a single day.
export function spanDays(start, end) {
  return dayNumber(lastDay(start, end)) - dayNumber(eventDayKey(start));
}

// The days an event from `start` to `end` covers, in order, as day keys.
export function daysCovered(start, end) {
  const first = eventDayKey(start);
  return Array.from({ length: spanDays(start, end) + 1 }, (_, i) => addDays(first, i));
}

// Whether an end says more than its start does: it comes after it, and is not a day without a
// time on the start's own day (which any event of that day lasts through anyway).
export function isRealEnd(start, end) {
  return endsAfter(start, end) && !(isDayOnly(end) && spanDays(start, end) === 0);
}

// The end of an entry's event as a Date, or null when it has no event date, keeps no end, or the
// end kept is no real end (such an end is shown nowhere). Kept as long as the entry object lives:
// entries are never changed in place.
const ends = new WeakMap();
export function eventEnd(entry) {
  let end = ends.get(entry);
  if (end === undefined) {
    const start = parseInstant(entry.event_date);
    const at = start && parseInstant(endTextOf(entry.details));
    end = at && isRealEnd(start, at) ? at : null;
    ends.set(entry, end);
  }
  return end;
}

// The end of the occurrence `days` calendar days after the event's own day: the same local time
// (or the same day without a time) that many days on, so every occurrence of a repeating event
// lasts as long as the first, across a change of summer time too.
export function endAfterDays(entry, days) {
  const end = eventEnd(entry);
  if (!end || days === 0) return end;
  return parseInstant(shiftInstant(endTextOf(entry.details), days));
}

// Details with their end moved `days` calendar days and then `minutes` on the clock, as a move of
// the start moves it; the details as they are when they keep no end that reads as an instant.
export function shiftEnd(details, days, minutes = 0) {
  const text = shiftInstant(endTextOf(details), days);
  const moved = text && minutes ? shiftMinutes(text, minutes) : text;
  return moved ? { ...details, [END_DETAIL]: moved } : details;
}

// Why an end text cannot go with a start text, or null when it can (or there is no end).
export function endProblem(startText, endText) {
  if (!endText) return null;
  const start = parseInstant(startText), end = parseInstant(endText);
  if (!start) return 'An end needs a start: pick the event’s day first.';
  if (!end) return 'This is not a date and time.';
  return endsAfter(start, end) ? null : 'The end is before the start: pick a later end, or clear it.';
}

// ---- Display texts -------------------------------------------------------------------------

const sameDay = (start, end) => spanDays(start, end) === 0;

// The whole event, as the card and the reader show it: "Fri 8 Jan 2027, 09:00–10:30",
// "Fri 8 Jan 2027 – Sun 10 Jan 2027", or with times on both sides.
export function formatSpan(start, end, locale) {
  if (sameDay(start, end)) {
    return isDayOnly(start) ? `${formatDateTime(start, locale)}, until ${formatTime(end, locale)}`
                            : `${formatDateTime(start, locale)}–${formatTime(end, locale)}`;
  }
  return `${formatDateTime(start, locale)} – ${formatDateTime(end, locale)}`;
}

// A day and its time, short: "Fri 8 Jan", "Fri 8 Jan 09:30".
function shortWhen(date, locale) {
  const day = formatShortDay(eventDayKey(date), locale);
  return isDayOnly(date) ? day : `${day} ${formatTime(date, locale)}`;
}

// The span for a line of the agenda, which names the day already: "09:00–10:30" within a day,
// else the days, "Fri 8 Jan – Sun 10 Jan", or with their times.
export function formatAgendaSpan(start, end, locale) {
  if (sameDay(start, end)) {
    return isDayOnly(start) ? `until ${formatTime(end, locale)}` : `${formatTime(start, locale)}–${formatTime(end, locale)}`;
  }
  return `${shortWhen(start, locale)} – ${shortWhen(end, locale)}`;
}
