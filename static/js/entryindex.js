// Values worked out from an entry once and kept as long as the entry object lives: its event
// date and the text a search looks through. Entries are never changed in place (a change makes a
// new object), so an entry's values never go stale. Pure, no DOM.
import { dayNumber, eventDayKey, isDayOnly, parseInstant } from './dates.js';
import { isRawNumber, rawNumberText } from './json.js';

const derived = new WeakMap();

function of(entry) {
  let d = derived.get(entry);
  if (!d) derived.set(entry, d = {});
  return d;
}

export function eventDate(entry) {
  const d = of(entry);
  if (d.when === undefined) d.when = parseInstant(entry.event_date);
  return d.when;
}

// Whether a step from one list to the next (derive.js) leaves the dated entries alone: neither the
// entry before nor the one after has an event date.
export function undatedStep({ old, next }) {
  return !(old && eventDate(old)) && !(next && eventDate(next));
}

// The calendar day of the entry's event: its key, its day number and whether it has no time; null
// without an event date.
export function eventDay(entry) {
  const d = of(entry);
  if (d.day === undefined) {
    const when = eventDate(entry);
    const key = when && eventDayKey(when);
    d.day = when && { key, number: dayNumber(key), dayOnly: isDayOnly(when) };
  }
  return d.day;
}

// Lower case without accents, so "cafe" finds "Café".
export function fold(text) {
  return String(text).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

// Every plain value inside a details value, however deep: texts, numbers and true/false.
export function detailTexts(value, out = []) {
  if (typeof value === 'string') out.push(value);
  else if (typeof value === 'number' || typeof value === 'boolean') out.push(String(value));
  else if (isRawNumber(value)) out.push(rawNumberText(value));
  else if (Array.isArray(value)) value.forEach(v => detailTexts(v, out));
  else if (value !== null && typeof value === 'object') Object.values(value).forEach(v => detailTexts(v, out));
  return out;
}

// A text with each run of white space (spaces, tabs, line breaks) as one space, as a page shows
// it: a quoted phrase, whose words are one space apart, finds "oat  milk" and "oat" at the end of
// a line with "milk" on the next.
export const oneSpace = text => (/\s\s|[^\S ]/.test(text) ? text.replace(/\s+/g, ' ') : text);

// What a search looks through: kind, title, description, tags (also as "#tag"), frequency and
// every value in the details, folded, each with its white space as one space and on a line of
// its own, so that a phrase is found within one of them.
export function searchText(entry) {
  const d = of(entry);
  if (d.text === undefined) {
    const tags = Array.isArray(entry.tags) ? entry.tags : [];
    d.text = fold([entry.template_type, entry.title, entry.description, ...tags.map(t => `#${t}`),
                   entry.frequency ?? '', ...detailTexts(entry.details)].map(t => oneSpace(String(t ?? ''))).join('\n'));
  }
  return d.text;
}
