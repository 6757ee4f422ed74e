// Importing notes kept as plain files, one note per file (.md, .markdown or .txt), and planning
// their import as entries of kind "note". No DOM: files are read through the Blob interface, which
// both the page and Node have.
//
// A file's text becomes a note in this order:
//   1. A block of front matter at the very top, between two lines of "---", of "key: value" lines:
//      "title", "tags" ("[a, b]", "a, b", or "- item" lines under "tags:") and "date" or "due"
//      (as a table's date cells are written) are read; every other key, and any line not
//      understood, is kept as text in the details. A block that never closes, or whose first line
//      is no "key: value" (text between two rules), is not front matter.
//   2. A first line "# Title" gives the title and leaves the description; else the front matter's
//      title; else the file's name without its extension.
//   3. A last line made only of "#tag" words gives tags and leaves the description (a line with a
//      "#42", more likely a number, or inside a code block left open, stays text).
//   4. The rest, line ends made "\n", leading blank lines and trailing white space trimmed, is the
//      description as written.
import { contentId } from './backup.js';
import { instantOf } from './csvimport.js';
import { MAX_BODY_BYTES } from './entries.js';

export const NOTE_EXTENSIONS = ['.md', '.markdown', '.txt'];

export const EMPTY = 'it is empty';
export const NOT_TEXT = 'it is not UTF-8 text';
export const UNREADABLE = 'it could not be read';
export const TOO_LARGE = `it is larger than the ${MAX_BODY_BYTES / 1048576} MiB the server takes`;

// Lines of the front matter that are no "key: value" (or that belong to no key) are kept here.
export const UNREAD_DETAIL = 'front_matter';

const FENCE = /^ {0,3}```/;
const HEADING = /^#[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const KEY_LINE = /^([^\s:#-][^:]*?)[ \t]*:(?:[ \t]+(.*?))?[ \t]*$/;
const ITEM_LINE = /^[ \t]*-[ \t]+(.*?)[ \t]*$/;
const TAG_WORD = /^#([^\s#,]+)$/;

const unquoted = text => (/^(["']).*\1$/.test(text) && text.length >= 2 ? text.slice(1, -1) : text);

// A details member set as data, so that a key such as "__proto__" is kept like any other.
function keep(details, key, text) {
  const value = Object.hasOwn(details, key) ? `${details[key]}\n${text}` : text;
  Object.defineProperty(details, key, { value, enumerable: true, writable: true, configurable: true });
}

const tagList = words => [...new Set(words.map(w => unquoted(w.trim()).trim().replace(/^#/, '')).filter(Boolean))];

// The items of a list written "a, 'b', \"c\"", unquoted; a value quoted as a whole ("a, b") is read
// as the list it holds. A tag cannot hold a comma (the form's tag field ends one there), so one
// inside quotes separates tags too.
const listItems = text => (unquoted(text.trim()).match(/\s*(?:"[^"]*"|'[^']*')\s*(?=,|$)|[^,]+/g) ?? [])
  .flatMap(item => unquoted(item.trim()).split(','));

// The tags of a front-matter "tags" key: its value "[a, b]" or "a, b", or its "- item" lines.
// Null when it is written some other way.
function tagsOf(value, lines) {
  if (!value && !lines.length) return [];
  if (value && !lines.length) return tagList(listItems(value.replace(/^\[(.*)\]$/, '$1')));
  if (!value && lines.length && lines.every(l => ITEM_LINE.test(l))) return tagList(lines.map(l => ITEM_LINE.exec(l)[1]));
  return null;
}

// The lines of a front-matter block as { key, value, lines } (the lines indented or listed under a
// key that follow it) and the lines that fit no key.
function frontMatterKeys(block) {
  const keys = [], unread = [];
  for (const line of block) {
    const key = KEY_LINE.exec(line);
    if (key) keys.push({ key: key[1], value: key[2] ?? '', lines: [] });
    else if (line.trim() === '') continue;
    else if (keys.length && (/^[ \t]/.test(line) || ITEM_LINE.test(line))) keys[keys.length - 1].lines.push(line);
    else unread.push(line);
  }
  return { keys, unread };
}

// What a front-matter block says: { title, tags, eventDate, details }, each key read once (a
// second title or date is kept in the details, as is one that does not read).
function readFrontMatter(block) {
  const { keys, unread } = frontMatterKeys(block);
  const read = { title: '', tags: [], eventDate: null, details: {} };
  for (const { key, value, lines } of keys) {
    const name = key.toLowerCase();
    const single = lines.length ? null : unquoted(value).trim();
    if (name === 'title' && single && !read.title) {
      read.title = single;
      continue;
    }
    if (name === 'tags' && !read.tags.length) {
      const tags = tagsOf(value, lines);
      if (tags) {
        read.tags = tags;
        continue;
      }
    }
    if ((name === 'date' || name === 'due') && single && !read.eventDate) {
      const when = instantOf(single, '', name);
      if (when.value) {
        read.eventDate = when.value;
        continue;
      }
    }
    keep(read.details, key, [value, ...lines.map(l => l.trim())].filter(Boolean).join('\n'));
  }
  if (unread.length) keep(read.details, UNREAD_DETAIL, unread.join('\n'));
  return read;
}

// The front matter at the top of `lines` and the lines after it; null when the text has none
// (no "---" first line, or no "---" line closing the block). A block whose first line past any
// "# comment" lines is no "key: value" is text between two rules, not front matter, and stays as
// written.
function splitFrontMatter(lines) {
  if (lines[0]?.trimEnd() !== '---') return null;
  const close = lines.findIndex((line, i) => i > 0 && line.trimEnd() === '---');
  if (close < 0) return null;
  const block = lines.slice(1, close);
  const written = block.filter(line => line.trim() !== '');
  const first = written.find(line => !line.trimStart().startsWith('#'));
  return !written.length || (first !== undefined && KEY_LINE.test(first)) ? { block, rest: lines.slice(close + 1) } : null;
}

// The tags of a last line made only of "#tag" words, or null. A line inside a code block left
// open above it is the code's.
function trailingTags(lines) {
  const last = lines[lines.length - 1]?.trim();
  if (!last) return null;
  const words = last.split(/\s+/);
  const tags = words.map(w => TAG_WORD.exec(w)?.[1]);
  if (tags.some(t => !t || /^\d+$/.test(t))) return null;
  if (lines.slice(0, -1).filter(l => FENCE.test(l)).length % 2) return null;
  return tags;
}

// The title of a file named `name` when nothing inside it gives one: its name without the
// extension.
export function fileTitle(name) {
  const lower = name.toLowerCase();
  const extension = NOTE_EXTENSIONS.find(ext => lower.endsWith(ext));
  return (extension && name.slice(0, -extension.length).trim()) || name;
}

// The note entry (without an id) that the text of a file named `name` makes.
export function noteEntry(name, text) {
  let lines = text.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n').split('\n');
  const front = splitFrontMatter(lines);
  const matter = front ? readFrontMatter(front.block) : readFrontMatter([]);
  if (front) lines = front.rest;
  const first = lines.findIndex(line => line.trim() !== '');
  const heading = first >= 0 ? HEADING.exec(lines[first]) : null;
  let title = matter.title || fileTitle(name);
  if (heading?.[1]) {
    if (matter.title && matter.title !== heading[1]) keep(matter.details, 'title', matter.title);
    title = heading[1];
    lines = lines.slice(first + 1);
  }
  while (lines.length && lines[lines.length - 1].trim() === '') lines.pop();
  const tags = trailingTags(lines);
  if (tags) lines = lines.slice(0, -1);
  const description = lines.join('\n').replace(/^(?:[ \t]*\n)+/, '').trimEnd();
  return { template_type: 'note', title, description, tags: [...new Set([...matter.tags, ...(tags ?? [])])],
           frequency: null, event_date: matter.eventDate, details: matter.details };
}

// A file's text, or { reason } when it cannot be a note.
async function fileText(file) {
  if (file.size > MAX_BODY_BYTES) return { reason: TOO_LARGE };
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    return { reason: UNREADABLE };
  }
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return { reason: NOT_TEXT };
  }
  // A NUL does not occur in text typed by people; a file holding one is some other kind of file.
  if (text.includes('\u0000')) return { reason: NOT_TEXT };
  if (text.replace(/^\uFEFF/, '').trim() === '') return { reason: EMPTY };
  return { text };
}

// What to create from the files chosen (each with `name`, `size` and `arrayBuffer()`), given the
// entries already stored: { send, refused, skipped, already } as for a table, each file named by
// its file name, `send` in the order that leaves the first file on top of the list. A note's id is
// worked out from its file's name and text, so the same files imported again are counted in
// `already` and add nothing.
export async function planNotesImport(files, stored) {
  const ids = new Set(stored.map(e => String(e.id).toLowerCase()));
  const send = [], refused = [];
  let already = 0;
  for (const [index, file] of [...files].entries()) {
    const name = file.name;
    const read = await fileText(file);
    if (read.reason) {
      refused.push({ index, name, reason: read.reason });
      continue;
    }
    const item = { id: await contentId(`quorvet note file\n${name}\n${read.text}`), ...noteEntry(name, read.text) };
    if (new TextEncoder().encode(JSON.stringify(item)).length > MAX_BODY_BYTES) {
      refused.push({ index, name, reason: TOO_LARGE });
      continue;
    }
    if (ids.has(item.id)) {
      already += 1;
      continue;
    }
    ids.add(item.id);
    send.push({ index, name, item });
  }
  send.reverse();
  return { send, refused, skipped: [], already };
}
