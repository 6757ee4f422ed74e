// The two ways the form edits `details`: rows of name and plain value, and raw JSON text.
// Pure, no DOM.
import { isRawNumber, parseJson, rawNumberText } from './json.js';

export function isPlain(value) {
  return value === null || ['string', 'number', 'boolean'].includes(typeof value) || isRawNumber(value);
}

// Reads a value typed into a row. Numbers, true, false and null are taken as such, and so is a
// quoted text; anything else is the text as typed.
export function textToValue(text) {
  try {
    const value = parseJson(text.trim());
    if (isPlain(value)) return value;
  } catch { /* not a JSON literal: a plain text */ }
  return text;
}

// The text a row shows for a plain value; reading it back gives the same value. A text that
// would read as something else ("42", "true", or one already in quotes) is shown in quotes.
export function valueToText(value) {
  if (typeof value !== 'string') return isRawNumber(value) ? rawNumberText(value) : JSON.stringify(value);
  return textToValue(value) === value ? value : JSON.stringify(value);
}

// Splits details into editable rows (members with plain values) and members kept as they are
// (lists, objects). Null when the details are not an object at all, which only raw JSON edits.
export function toRows(details) {
  if (details === null || details === undefined) return { rows: [], kept: {} };
  if (typeof details !== 'object' || Array.isArray(details)) return null;
  const rows = [], kept = {};
  for (const [name, value] of Object.entries(details)) {
    if (isPlain(value)) rows.push({ name, value: valueToText(value) });
    else kept[name] = value;
  }
  return { rows, kept };
}

// Joins rows and kept members back into one object, or gives the first problem as text.
export function fromRows(rows, kept = {}) {
  const details = { ...kept };
  const seen = new Set(Object.keys(kept));
  for (const { name, value } of rows) {
    const key = name.trim();
    if (key === '' && value.trim() === '') continue;
    if (key === '') return { error: 'Every value needs a name.' };
    if (seen.has(key)) return { error: `The name "${key}" is used twice.` };
    seen.add(key);
    details[key] = textToValue(value);
  }
  return { value: details };
}

// Raw JSON text as details: any JSON value; empty text means an empty object.
export function parseRawDetails(text) {
  if (text.trim() === '') return { value: {} };
  try {
    return { value: parseJson(text) };
  } catch (err) {
    return { error: `Details are not valid JSON: ${err.message}` };
  }
}

export function rawText(details) {
  return JSON.stringify(details ?? {}, null, 2);
}

// A short one-line view of a kept member, for display next to the rows.
export function summary(value) {
  if (Array.isArray(value)) return `list of ${value.length}`;
  return `group of ${Object.keys(value).length}`;
}
