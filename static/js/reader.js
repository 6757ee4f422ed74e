// The reader: one entry in full, in a dialog. The whole description formatted (description.js),
// with its line breaks and its web and mail addresses as links, every detail as a labelled value (groups and lists inside),
// and the way on to editing, duplicating, finishing or restoring it. Everything an entry holds goes in as text;
// only addresses that pass `safeHref` become links. Opened from a search, it marks the words found
// (marks.js), in the title, the description, its links and its checklist's items, and the details.
import { h, icon, kindHue } from './dom.js';
import { formatDateTime, parseInstant } from './dates.js';
import { eventDate } from './entryindex.js';
import { END_DETAIL, eventEnd, formatSpan } from './ends.js';
import { isRawNumber, rawNumberText } from './json.js';
import { markedLinks, markedText } from './marks.js';
import { foundIn, textWords } from './highlight.js';
import { canFinish, finishedAt } from './done.js';
import { descriptionView } from './description.js';

const titleOf = entry => entry.title || '(untitled)';

// Text with its addresses as links, and the words (of a search) marked. A link to the web opens
// in a new tab, which gets no hold on this page (noopener) and is not told where it came from
// (noreferrer).
export const linkedText = (text, words = []) => markedLinks(text, words);

const isPlainValue = v => v === null || typeof v !== 'object' || isRawNumber(v);

function plainText(value) {
  if (isRawNumber(value)) return rawNumberText(value);
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// A plain value's text, with the words marked as the search finds them (it looks at no null).
const markedPlain = (value, words) => (value === null || !words.length ? plainText(value) : markedText(plainText(value), words));

// A value of any depth: a group as named values, a list of plain values as one line, any other
// list item by item; the words (of a search) marked in the values, where the search looks.
export function valueView(value, words = []) {
  if (typeof value === 'string') return h('span', { class: 'value-text' }, value === '' ? '(empty text)' : linkedText(value, words));
  if (isPlainValue(value)) return h('span', { class: 'value-plain' }, markedPlain(value, words));
  if (Array.isArray(value)) {
    if (value.length === 0) return h('span', { class: 'muted' }, '(empty list)');
    if (value.every(isPlainValue)) {
      return h('span', { class: 'value-text' }, words.length ? value.map((v, i) => [i ? ', ' : '', markedPlain(v, words)])
                                                             : value.map(plainText).join(', '));
    }
    return h('ol', { class: 'value-list' }, value.map(v => h('li', {}, valueView(v, words))));
  }
  const members = Object.entries(value);
  if (members.length === 0) return h('span', { class: 'muted' }, '(empty group)');
  return h('dl', { class: 'value-group' },
    members.map(([name, v]) => h('div', {}, h('dt', {}, name), h('dd', {}, valueView(v, words)))));
}

function timeLine(label, text) {
  const when = parseInstant(text);
  return when ? h('span', {}, `${label} `, h('time', { datetime: text }, formatDateTime(when))) : null;
}

export class Reader {
  // `onEdit(entry)`, `onDuplicate(entry)`, `onFinish(entry)`, `onRestore(entry)` are called after
  // the reader has closed. `onClosed(entry)` hears when it closes without going on to one of them.
  constructor({ onEdit, onDuplicate, onFinish, onRestore, onToggleItem, onClosed = () => {} }) {
    this.handlers = { onEdit, onDuplicate, onFinish, onRestore, onToggleItem, onClosed };
    this.entry = null;
    this.words = [];
    this.next = null;
    this.dialog = h('dialog', { class: 'reader', 'aria-labelledby': 'reader-title' });
    this.dialog.addEventListener('close', () => this.closed());
    this.dialog.addEventListener('keydown', e => {
      if (e.key === 'e' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.target.closest('input, textarea')) {
        e.preventDefault();
        this.then('onEdit');
      }
    });
    document.body.append(this.dialog);
  }

  get open() { return this.dialog.open; }

  // `words`: those of the search the entry was found by (queryWords), marked where they are.
  show(entry, words = []) {
    if (this.open) return;
    this.entry = entry;
    this.words = words;
    this.next = null;
    this.dialog.replaceChildren(this.content(entry));
    this.dialog.showModal();
    this.dialog.querySelector('.reader-close').focus();
    this.dialog.scrollTop = 0;
  }

  // The entry read has changed (an item ticked here or elsewhere): its description is shown as it
  // is now, and a box that had the focus has it again. When the search has changed meanwhile (the
  // address went back, say), the whole entry is drawn again with the new search's marks.
  follow(latest, words = this.words) {
    if (!this.open || !latest || latest.id !== this.entry.id) return;
    const old = this.entry;
    const newWords = words.join(' ') !== this.words.join(' ');
    if (latest === old && !newWords) return;
    this.entry = latest;
    this.words = words;
    if (latest.description === old.description && !newWords) return;
    const focused = this.dialog.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    if (newWords) this.dialog.replaceChildren(this.content(latest));
    else this.dialog.querySelector('.reader-description').replaceWith(this.description(latest));
    if (focused) this.dialog.querySelector(`[data-key="${CSS.escape(focused)}"]`)?.focus();
    if (!this.dialog.contains(document.activeElement)) this.dialog.querySelector('.reader-close').focus();
  }

  description(entry) {
    if (!entry.description) return h('div', { class: 'reader-description' }, h('p', { class: 'muted' }, 'No description.'));
    const words = textWords(this.words, Array.isArray(entry.tags) ? entry.tags : []);
    const { nodes } = descriptionView(entry, { place: 'reader', textClass: 'reader-text', keyPrefix: 'reader-item', words,
                                               onToggle: this.handlers.onToggleItem });
    return h('div', { class: 'reader-description' }, nodes);
  }

  // Closes, then hands the entry to the handler named.
  then(handler) {
    this.next = handler;
    this.dialog.close();
  }

  // The close event comes after the dialog has closed: when the reader was opened again meanwhile,
  // this one is about a reading already over.
  closed() {
    if (this.open) return;
    const { entry, next } = this;
    if (next) this.handlers[next](entry);
    else this.handlers.onClosed(entry);
  }

  content(entry) {
    const when = eventDate(entry);
    const end = eventEnd(entry);
    const done = finishedAt(entry);
    const tags = Array.isArray(entry.tags) ? entry.tags : [];
    // The end shows with the date, in words; the details list the rest.
    const details = end ? Object.fromEntries(Object.entries(entry.details).filter(([k]) => k !== END_DETAIL)) : entry.details;
    const hasDetails = details !== null && details !== undefined &&
      !(typeof details === 'object' && !Array.isArray(details) && Object.keys(details).length === 0);
    const words = this.words;
    const inText = textWords(words, tags);
    const chip = text => (foundIn(text, words) ? ' match' : '');
    return h('div', { class: 'reader-body', style: { '--hue': kindHue(entry.template_type) } },
      h('div', { class: 'dialog-head' },
        h('p', { class: 'reader-kind' },
          h('span', { class: `kind${chip(entry.template_type)}` }, entry.template_type || '(no kind)'),
          entry.frequency ? h('span', { class: 'freq' }, icon('repeat'), h('span', {}, markedText(entry.frequency, inText))) : null,
          done ? h('span', { class: 'finished-badge' }, icon('check'), 'Finished') : null),
        h('button', { type: 'button', class: 'icon-button reader-close', 'aria-label': 'Close', onclick: () => this.dialog.close() }, '×')),
      h('h2', { id: 'reader-title', class: 'reader-title' }, entry.title ? markedText(entry.title, inText) : titleOf(entry)),
      when ? h('p', { class: 'card-when' }, icon('calendar'),
                 h('time', { datetime: entry.event_date, class: end ? 'span' : null }, end ? formatSpan(when, end) : formatDateTime(when))) : null,
      this.description(entry),
      tags.length ? h('ul', { class: 'tags', 'aria-label': 'Tags' }, tags.map(t => h('li', { class: `tag${chip(`#${t}`)}` }, `#${t}`))) : null,
      hasDetails ? h('section', { class: 'reader-details', 'aria-labelledby': 'reader-details-heading' },
        h('h3', { id: 'reader-details-heading' }, 'Details'), valueView(details, inText)) : null,
      h('p', { class: 'card-meta reader-meta' },
        [timeLine('Added', entry.created_at), timeLine('Changed', entry.updated_at),
         done ? timeLine('Finished', entry.details.done_at) : null].filter(Boolean)),
      h('div', { class: 'dialog-actions' },
        done ? h('button', { type: 'button', onclick: () => this.then('onRestore') }, 'Restore')
             : h('button', { type: 'button', disabled: !canFinish(entry.details), onclick: () => this.then('onFinish') }, 'Finish'),
        h('button', { type: 'button', title: 'A new entry with the same kind, text, tags, date and details',
                      onclick: () => this.then('onDuplicate') }, 'Duplicate'),
        h('button', { type: 'button', onclick: () => this.dialog.close() }, 'Close'),
        h('button', { type: 'button', class: 'primary', 'aria-keyshortcuts': 'e', onclick: () => this.then('onEdit') }, 'Edit')));
  }
}
