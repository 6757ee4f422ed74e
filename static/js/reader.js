// The reader: one entry in full, in a dialog. The whole description formatted (description.js),
// with its line breaks and its web and mail addresses as links, every detail as a labelled value (groups and lists inside),
// and the way on to editing, duplicating, finishing or restoring it. Everything an entry holds goes in as text;
// only addresses that pass `safeHref` become links. Opened from a search, it marks the words found
// (marks.js), in the title, the description, its links and its checklist's items, and the details.
//
// A link to another entry opens that entry here, in place of the one read, and "Back to …" goes
// back along the links followed; Esc or Close ends the reading, whatever was followed, and the
// focus goes back to where the reader was opened from. Under the description, "Linked from" lists
// the entries whose descriptions link to the one read. A link to a title no entry has closes the
// reader and hands the title to `onMake`.
import { h, icon, kindHue } from './dom.js';
import { formatDateTime, formatShortDay, parseDayKey, parseInstant } from './dates.js';
import { eventDate } from './entryindex.js';
import { skippedDays } from './habits.js';
import { canSkip } from './recur.js';
import { OCCURRENCE_DETAIL, occurrenceOf } from './duplicate.js';
import { sameJson } from './store.js';
import { END_DETAIL, eventEnd, formatSpan } from './ends.js';
import { NOTICE_DETAIL, noticeLine, noticeOf } from './notice.js';
import { isRawNumber, rawNumberText } from './json.js';
import { markedLinks, markedText } from './marks.js';
import { foundIn, textWords } from './highlight.js';
import { canFinish, finishedAt, isFinished } from './done.js';
import { descriptionView, refreshEntryLinks } from './description.js';

const titleOf = entry => entry.title || '(untitled)';

// A skipped day as the reader lists it: "Tue 12 Jan", with its year when that is not this one.
function readerDay(key) {
  const year = parseDayKey(key).getFullYear();
  return year === new Date().getFullYear() ? formatShortDay(key) : `${formatShortDay(key)} ${year}`;
}

const skippedOf = entry => (entry.details !== null && typeof entry.details === 'object' ? entry.details.skipped : undefined);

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

// How many of the entries linking to the one read are listed before "Show all".
const LINKED_SHOWN = 50;

export class Reader {
  // `onEdit(entry)`, `onDuplicate(entry)`, `onFinish(entry)`, `onRestore(entry)`,
  // `onChangeOne(entry, day)` (one occurrence of a series changed on its own) and
  // `onMake(title, entry)` are called after the reader has closed. `onClosed(entry)` hears when it
  // closes without going on to one of them, with the entry it was opened on. `links`: where links
  // go now ({ target(title), linkedFrom(entry), index(), backlinks() }: `target` answers an entry
  // or null, and `index()` and `backlinks()` change whenever what the first two answer may), and
  // `find(id)` the entry of an id as it is now.
  constructor({ onEdit, onDuplicate, onFinish, onRestore, onToggleItem, onSkip = () => {}, onChangeOne = null, onMake = () => {},
                onClosed = () => {}, links = null, find = () => null }) {
    this.handlers = { onEdit, onDuplicate, onFinish, onRestore, onToggleItem, onSkip, onChangeOne, onMake, onClosed };
    this.links = links;
    this.find = find;
    this.entry = null;
    this.words = [];
    this.next = null;
    this.trail = []; // the ids of the entries read before this one, along the links followed
    this.linksFor = null; // the indexes the links and "Linked from" were drawn with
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

  // `words`: those of the search the entry was found by (queryWords), marked where they are;
  // `occurrence`: for a repeating event opened from one of its occurrences, the day it begins on,
  // which can then be skipped here.
  show(entry, words = [], { occurrence = null } = {}) {
    if (this.open) return;
    this.entry = entry;
    this.words = words;
    this.occurrence = occurrence;
    this.next = null;
    this.trail = [];
    this.draw();
    this.dialog.showModal();
    this.dialog.querySelector('.reader-close').focus();
    this.dialog.scrollTop = 0;
  }

  draw() {
    this.linksFor = this.linkIndexes();
    this.dialog.replaceChildren(this.content(this.entry));
  }

  // Another entry read in place of this one, from a link in it or from "Linked from"; the title
  // takes the focus, so that a screen reader says what is read now.
  go(entry, { back = false } = {}) {
    if (!this.open || !entry) return;
    if (!back && entry.id !== this.entry.id) this.trail.push(this.entry.id);
    if (entry.id !== this.entry.id) this.occurrence = null;
    this.entry = entry;
    this.draw();
    this.dialog.scrollTop = 0;
    this.dialog.querySelector('.reader-title').focus();
  }

  // Back along the links followed, past entries deleted meanwhile.
  back() {
    while (this.trail.length) {
      const entry = this.find(this.trail.pop());
      if (entry) return this.go(entry, { back: true });
    }
  }

  // A link followed in the description: the entry it goes to read here, or, with none of that
  // title, the reader closed for one to be made.
  openLink(title) {
    const target = this.links?.target(title);
    if (target) return this.go(target);
    this.makeTitle = title;
    this.then('onMake');
  }

  // The entry read has changed (an item ticked here or elsewhere): its description is shown as it
  // is now, and a box that had the focus has it again. When the search has changed meanwhile (the
  // address went back, say), the whole entry is drawn again with the new search's marks.
  follow(latest, words = this.words) {
    if (!this.open || !latest || latest.id !== this.entry.id) return;
    this.followLinks(latest);
    const old = this.entry;
    const newWords = words.join('\n') !== this.words.join('\n'); // a phrase holds spaces
    if (latest === old && !newWords) return;
    this.entry = latest;
    this.words = words;
    if (!newWords && !sameJson(skippedOf(latest), skippedOf(old))) this.followSkips(latest);
    if (latest.description === old.description && !newWords) return;
    const focused = this.dialog.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    if (newWords) this.dialog.replaceChildren(this.content(latest));
    else this.dialog.querySelector('.reader-description').replaceWith(this.description(latest));
    if (focused) this.dialog.querySelector(`[data-key="${CSS.escape(focused)}"]`)?.focus();
    if (!this.dialog.contains(document.activeElement)) this.dialog.querySelector('.reader-close').focus();
  }

  // ---- Skipped occurrences ----
  //
  // A repeating event whose details can hold skipped days lists those it skips, each with a
  // button that brings it back, and, opened from an occurrence, offers to skip that one or to
  // change it alone (which the form goes on with, so the reader closes). A skip
  // or a return shows here at once (the toast behind the dialog cannot be reached while it is
  // open); a line for screen readers says what was done, and the focus stays on the button
  // pressed, or goes to the list's heading when the button is gone.
  skipsSection(entry) {
    if (!canSkip(entry) || !eventDate(entry) || (!this.occurrence && !skippedDays(entry.details).length)) return null;
    const section = h('section', { class: 'reader-skips', 'aria-labelledby': 'reader-skips-heading' });
    this.fillSkips(section, entry);
    return section;
  }

  fillSkips(section, entry) {
    const skipped = skippedDays(entry.details);
    const at = this.occurrence;
    const off = at && skipped.includes(at);
    const skip = (day, on) => {
      this.status = `${on ? 'Skipped' : 'Brought back'} ${readerDay(day)}.`;
      this.handlers.onSkip(this.entry, day, on);
    };
    section.replaceChildren(
      h('h3', { id: 'reader-skips-heading', tabindex: '-1' }, 'Skipped ', h('span', { class: 'count' }, `(${skipped.length.toLocaleString('en')})`)),
      at ? h('p', { class: 'reader-occurrence' }, `${off ? 'Skipped' : 'This occurrence'}: ${readerDay(at)} `,
             h('button', { type: 'button', class: 'quiet', 'data-key': 'reader-skip-one', onclick: () => skip(at, !off) },
               off ? 'Bring it back' : 'Skip this one'),
             off || !this.handlers.onChangeOne ? null
               : h('button', { type: 'button', class: 'quiet', 'data-key': 'reader-change-one', 'aria-label': `Change this one on ${readerDay(at)}…`,
                               title: 'A new entry for this day alone, which the series then skips',
                               onclick: () => { this.changeDay = at; this.then('onChangeOne'); } }, 'Change this one…')) : null,
      skipped.length
        ? h('ul', { class: 'skipped-list' }, skipped.map(day => h('li', {}, readerDay(day),
            h('button', { type: 'button', class: 'icon-button', 'data-key': `reader-unskip:${day}`, title: 'Bring it back',
                          'aria-label': `Bring back ${readerDay(day)}`, onclick: () => skip(day, false) }, '×'))))
        : h('p', { class: 'muted' }, 'None: every occurrence shows.'),
      h('p', { class: 'visually-hidden', role: 'status' }, this.status ?? ''));
    this.status = null;
  }

  followSkips(latest) {
    const old = this.dialog.querySelector('.reader-skips');
    const focused = old?.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    if (!old) {
      const fresh = this.skipsSection(latest);
      if (fresh) this.dialog.querySelector('.reader-description').before(fresh);
      return;
    }
    this.fillSkips(old, latest);
    if (focused) (old.querySelector(`[data-key="${CSS.escape(focused)}"]`) ?? old.querySelector('h3')).focus();
  }

  // Links and "Linked from" told again where they go after a change of the entries; the focus on
  // one of them stays there, or goes to the list's heading when its entry no longer links here.
  linkIndexes() {
    return this.links ? [this.links.index(), this.links.backlinks()] : [];
  }

  followLinks(latest) {
    const indexes = this.linkIndexes();
    if (indexes.every((index, i) => index === this.linksFor[i])) return;
    const [targets] = this.linksFor;
    this.linksFor = indexes;
    if (targets !== indexes[0]) refreshEntryLinks(this.dialog.querySelector('.reader-description'), this.links);
    const old = this.dialog.querySelector('.reader-linked');
    const focused = old?.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    const fresh = this.linkedSection(latest);
    if (old && fresh) old.replaceWith(fresh);
    else if (old) old.remove();
    else if (fresh) this.dialog.querySelector('.reader-meta').before(fresh);
    if (focused) (this.dialog.querySelector(`[data-key="${CSS.escape(focused)}"]`) ?? this.dialog.querySelector('.reader-title')).focus();
  }

  // The entries whose descriptions link to this one, each a link that reads it here; nothing
  // when none does. A long list shows its first ones and a button for the rest.
  linkedSection(entry, all = false) {
    const from = this.links?.linkedFrom(entry) ?? [];
    if (!from.length) return null;
    const shown = all ? from : from.slice(0, LINKED_SHOWN);
    const section = h('section', { class: 'reader-linked', 'aria-labelledby': 'reader-linked-heading' },
      h('h3', { id: 'reader-linked-heading' }, 'Linked from ', h('span', { class: 'count' }, `(${from.length.toLocaleString('en')})`)),
      h('ul', { class: 'linked-list' }, shown.map(e => h('li', {},
        h('button', { type: 'button', class: 'linked-entry', 'data-key': `linked:${e.id}`, onclick: () => this.go(this.find(e.id) ?? e) },
          titleOf(e), isFinished(e) ? h('span', { class: 'linked-note' }, ' (finished)') : null)))),
      shown.length < from.length
        ? h('button', { type: 'button', class: 'quiet linked-more', 'data-key': 'linked-more', onclick: () => {
            const whole = this.linkedSection(this.entry, true);
            section.replaceWith(whole);
            whole.querySelectorAll('.linked-entry')[shown.length]?.focus();
          } }, `Show all ${from.length.toLocaleString('en')}`)
        : null);
    return section;
  }

  description(entry) {
    if (!entry.description) return h('div', { class: 'reader-description' }, h('p', { class: 'muted' }, 'No description.'));
    const words = textWords(this.words, Array.isArray(entry.tags) ? entry.tags : []);
    const links = this.links && { target: title => this.links.target(title), onOpen: title => this.openLink(title) };
    const { nodes } = descriptionView(entry, { place: 'reader', textClass: 'reader-text', keyPrefix: 'reader-item', words,
                                               onToggle: this.handlers.onToggleItem, links });
    return h('div', { class: 'reader-description' }, nodes);
  }

  // An occurrence changed on its own says which series and day it was, the series a link that
  // reads it here; a series deleted since is only named as one. One deleted while this is read
  // (in another tab) is not opened as it was: the line says it is gone, and takes the focus, so
  // that a screen reader says so too.
  occurrenceLine(entry) {
    const from = occurrenceOf(entry);
    if (!from) return null;
    const series = this.find(from.id);
    const day = readerDay(from.day);
    if (!series) return h('p', { class: 'reader-changed muted', tabindex: '-1' }, `Changed from a series on ${day}; the series is no longer here.`);
    const line = h('p', { class: 'reader-changed' }, 'Changed from the series “',
      h('button', { type: 'button', class: 'linked-entry', 'data-key': `reader-series:${series.id}`, onclick: () => {
        const now = this.find(series.id);
        if (now) return this.go(now);
        const gone = this.occurrenceLine(entry);
        line.replaceWith(gone);
        gone.focus();
      } }, titleOf(series)),
      `” on ${day}`);
    return line;
  }

  // "Back to …" after a link was followed: the entry read before this one.
  backButton() {
    const before = this.trail.length ? this.find(this.trail[this.trail.length - 1]) : null;
    if (!before) return null;
    return h('button', { type: 'button', class: 'quiet reader-back', onclick: () => this.back() },
      h('span', { 'aria-hidden': 'true' }, '← '), `Back to “${titleOf(before)}”`);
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
    if (next === 'onMake') this.handlers.onMake(this.makeTitle, entry);
    else if (next === 'onChangeOne') this.handlers.onChangeOne(entry, this.changeDay);
    else if (next) this.handlers[next](entry);
    else this.handlers.onClosed(this.find(this.trail[0]) ?? entry);
  }

  content(entry) {
    const when = eventDate(entry);
    const end = eventEnd(entry);
    const done = finishedAt(entry);
    const tags = Array.isArray(entry.tags) ? entry.tags : [];
    // The end and a reminder notice show with the date, in words, and the skipped occurrences
    // under it; the details list the rest.
    const skips = this.skipsSection(entry);
    const listsSkips = canSkip(entry) && Array.isArray(entry.details?.skipped);
    const notice = when && noticeOf(entry.details) !== null;
    const changed = this.occurrenceLine(entry);
    const own = [end ? END_DETAIL : null, listsSkips ? 'skipped' : null, notice ? NOTICE_DETAIL : null, changed ? OCCURRENCE_DETAIL : null];
    const details = end || listsSkips || notice || changed ? Object.fromEntries(Object.entries(entry.details).filter(([k]) => !own.includes(k))) : entry.details;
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
        this.backButton(),
        h('button', { type: 'button', class: 'icon-button reader-close', 'aria-label': 'Close', onclick: () => this.dialog.close() }, '×')),
      h('h2', { id: 'reader-title', class: 'reader-title', tabindex: '-1' }, entry.title ? markedText(entry.title, inText) : titleOf(entry)),
      when ? h('p', { class: 'card-when' }, icon('calendar'),
                 h('time', { datetime: entry.event_date, class: end ? 'span' : null }, end ? formatSpan(when, end) : formatDateTime(when)),
                 notice ? h('span', { class: 'notice-mark' }, noticeLine(entry.details)) : null) : null,
      changed,
      skips,
      this.description(entry),
      tags.length ? h('ul', { class: 'tags', 'aria-label': 'Tags' }, tags.map(t => h('li', { class: `tag${chip(`#${t}`)}` }, `#${t}`))) : null,
      hasDetails ? h('section', { class: 'reader-details', 'aria-labelledby': 'reader-details-heading' },
        h('h3', { id: 'reader-details-heading' }, 'Details'), valueView(details, inText)) : null,
      this.linkedSection(entry),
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
