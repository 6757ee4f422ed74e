// Importing a table (.csv) of entries: one this page exported, or a list kept in a spreadsheet or
// another program. The first row names the columns; each later row is an entry. Pure, no DOM.
//
// Columns are known by their names in any case, with a few usual alternatives: "title" (or
// "name", "task", "subject", "summary"), "kind" ("type"), "description" ("notes", "note", "body"),
// "tags" ("labels": separated by commas or semicolons, a leading # dropped), "frequency"
// ("repeat"), "event date" ("date", "due", "due date", "start", "when"), "time" ("start time"),
// "event end" ("end", "ends"), "details" (a JSON object, as the export writes it) and "id". Any
// other column with something in it is kept in the entry's details under its name ("priority",
// "place"), so nothing in the table is lost; "created" and "updated" are the server's to set.
// Dates are written as the export writes them, as "2027-03-15" (a day) or as "2027-03-15 14:30"
// (local time); a day written another way ("15/03/2027") refuses its row rather than guess
// which number is the month.
import { contentId } from './backup.js';
import { parseJson } from './json.js';
import { instantFromLocal, parseInstant } from './dates.js';
import { endsAfter } from './ends.js';

const NAMES = {
  id: ['id'],
  title: ['title', 'name', 'task', 'subject', 'summary'],
  kind: ['kind', 'type', 'template_type'],
  description: ['description', 'notes', 'note', 'body'],
  tags: ['tags', 'tag', 'labels', 'label'],
  frequency: ['frequency', 'repeat', 'repeats'],
  date: ['event date', 'event_date', 'date', 'due', 'due date', 'start', 'start date', 'when'],
  time: ['time', 'start time'],
  end: ['event end', 'ends_at', 'end', 'ends', 'end date'],
  details: ['details'],
  ignored: ['created', 'created_at', 'updated', 'updated_at', 'status'],
};
const ROLE_OF = new Map(Object.entries(NAMES).flatMap(([role, names]) => names.map(n => [n, role])));

// The rows of a CSV text, each an array of its fields: quoted fields may hold the separator,
// line breaks and doubled quotes. The separator is the comma, or the semicolon or tab where the
// first line has more of those (spreadsheets in some languages write semicolons).
export function readCsv(text) {
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  const firstLine = text.slice(0, text.search(/\r|\n|$/)).replace(/"[^"]*"/g, '');
  const count = c => firstLine.split(c).length - 1;
  const separator = [';', '\t'].find(c => count(c) > count(',')) ?? ',';
  const rows = [];
  let row = [], field = '', quoted = false, i = 0;
  const endField = () => { row.push(field); field = ''; };
  const endRow = () => { endField(); rows.push(row); row = []; };
  while (i < text.length) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i += 2; continue; }
      if (c === '"') quoted = false;
      else field += c;
      i += 1;
    } else if (c === '"' && field === '') {
      quoted = true;
      i += 1;
    } else if (c === separator) {
      endField();
      i += 1;
    } else if (c === '\r' || c === '\n') {
      endRow();
      i += c === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      field += c;
      i += 1;
    }
  }
  if (field !== '' || row.length) endRow();
  return rows;
}

// The export marks a cell that a spreadsheet would run as a formula with a leading apostrophe.
const unmarked = text => (/^'[=+\-@\t\r]/.test(text) ? text.slice(1) : text);

const INSTANT = /^([+-]\d{6}|\d{4})-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$/i;
const LOCAL = /^(\d{4}-\d\d-\d\d)(?:[T ](\d\d:\d\d)(?::\d\d)?)?$/;

// A date cell (with the time cell, if any) as the instant text to store; { reason } when it is
// not a date written as the export writes one, or as "2027-03-15" with or without a time.
export function instantOf(day, time, what) {
  if (INSTANT.test(day) && !time) return parseInstant(day) ? { value: /Z$/i.test(day) ? day : parseInstant(day).toISOString() } : { reason: `the ${what} "${day}" is not a date` };
  const local = LOCAL.exec(day);
  const at = time || local?.[2] || '';
  if (!local || (at && !/^\d\d:\d\d$/.test(at))) {
    return { reason: `the ${what} "${[day, time].filter(Boolean).join(' ')}" is not written as 2027-03-15 or 2027-03-15 14:30` };
  }
  const value = instantFromLocal(local[1], at);
  return value ? { value } : { reason: `the ${what} "${day}" is not a date` };
}

const splitTags = text => [...new Set(text.split(/[,;]/).map(t => t.trim().replace(/^#/, '')).filter(Boolean))];

// One row as the entry to create, or { reason } when it cannot be one.
function rowEntry(cells, roles, names) {
  const get = role => {
    const at = roles.indexOf(role);
    return at < 0 ? '' : unmarked(cells[at] ?? '');
  };
  const title = get('title').trim();
  if (!title) return { reason: 'it has no title' };
  let details = {};
  const detailsText = get('details').trim();
  if (detailsText && detailsText !== 'null') {
    try {
      details = parseJson(detailsText);
    } catch {
      return { reason: 'its details are not JSON' };
    }
    if (details === null || typeof details !== 'object' || Array.isArray(details)) {
      details = { details: details };
    }
  }
  roles.forEach((role, at) => {
    const cell = unmarked(cells[at] ?? '').trim();
    if (role === null && cell && names[at] && !(names[at] in details)) details[names[at]] = cell;
  });
  const entry = { template_type: get('kind').trim() || 'note', title, description: get('description'),
                  tags: splitTags(get('tags')), frequency: get('frequency').trim() || null, event_date: null, details };
  const day = get('date').trim();
  if (day) {
    const when = instantOf(day, get('time').trim(), 'date');
    if (when.reason) return when;
    entry.event_date = when.value;
  }
  const end = get('end').trim();
  if (end) {
    const when = instantOf(end, '', 'end');
    if (when.reason) return when;
    // As the form has it: an end goes with a start, after it.
    if (!entry.event_date) return { reason: `it has an end ("${end}") but no date` };
    if (!endsAfter(parseInstant(entry.event_date), parseInstant(when.value))) return { reason: `its end "${end}" is before its date` };
    entry.details = { ...entry.details, ends_at: when.value };
  }
  const id = get('id').trim();
  if (id) entry.id = id;
  return { entry };
}

// An id for a row that has none, worked out from its place and its cells, so that the same table
// imported again (after its answers were lost on the way, say) finds its entries already there
// instead of adding them twice.
const rowId = (index, cells) => contentId(`quorvet table row\n${index}\n${cells.join('\u001f')}`);

// What to create from a CSV text, given the entries already stored: { send, refused, skipped,
// already } as for a calendar file, `send` in the order that leaves the first row on top of the
// list (the list shows the newest first). Rows whose id (their own, or the one rowId gives) is
// stored already, or came earlier in the file, are counted in `already`: a table imports again
// without doubling anything. { error } when the text has no title column.
export async function planCsvImport(text, stored) {
  const rows = typeof text === 'string' ? readCsv(text) : [];
  const header = rows[0]?.map(name => name.trim()) ?? [];
  const roles = header.map(name => ROLE_OF.get(name.toLowerCase()) ?? null);
  if (!roles.includes('title')) {
    return { error: 'The file is not a table of entries: its first row names no "title" column.' };
  }
  const ids = new Set(stored.map(e => String(e.id).toLowerCase()));
  const send = [], refused = [];
  let already = 0;
  for (const [n, cells] of rows.slice(1).entries()) {
    if (cells.every(cell => cell.trim() === '')) continue;
    const index = n + 1;
    const made = rowEntry(cells, roles, header);
    const title = unmarked(cells[roles.indexOf('title')] ?? '').trim();
    const name = title || `row ${index + 1}`;
    if (made.reason) {
      refused.push({ index, name, reason: made.reason });
      continue;
    }
    made.entry.id ??= await rowId(index, cells);
    const id = made.entry.id.toLowerCase();
    if (ids.has(id)) {
      already += 1;
      continue;
    }
    ids.add(id);
    send.push({ index, name, item: made.entry });
  }
  send.reverse();
  return { send, refused, skipped: [], already };
}
