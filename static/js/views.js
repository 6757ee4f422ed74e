// The three views: entry cards, the agenda and the habits. Each renders from plain data and
// reports what the user asks for through the handlers it is given. A view shows the first
// `ctx.limit` items and a "Show more" control; cards are kept between renders and rebuilt only
// when their entry changes.
//
// ctx: { entries (those the filters let through), total (all entries of the list: the open ones,
//        or the finished ones when `finished`), finished, now, today (day key), handlers, limit, onMore,
//        words (the search's, as queryWords answers them: marked where they are found) }
import { h, icon, kindHue } from './dom.js';
import { agenda } from './agenda.js';
import { addDays, dayKey, formatAgo, formatDateTime, formatDay, formatShortDay, formatTime, parseDayKey, parseInstant } from './dates.js';
import { eventDate, fold, undatedStep } from './entryindex.js';
import { carryFilter, perList } from './derive.js';
import { canCheckIn, currentStreak, dayStates, doneDays, doneOn, isHabit, pausedSince, periodProgress, recentDays, restOf, streakText,
         targetOf } from './habits.js';
import { historyPanel } from './heatmap.js';
import { isPlain, valueToText } from './details.js';
import { PRIORITY_DETAIL, levelOf, priorityOf, priorityText } from './priority.js';
import { ElementCache, moreButton, reconcile } from './list.js';
import { canFinish, finishedAt } from './done.js';
import { canPin, isPinned } from './pin.js';
import { descriptionView, refreshEntryLinks } from './description.js';
import { readTagName } from './tags.js';
import { dueText, lateText, overdueFrom } from './overdue.js';
import { END_DETAIL, eventEnd, formatAgendaSpan, formatSpan, spanDays } from './ends.js';
import { canSkip } from './recur.js';
import { NOTICE_DETAIL, noticeLine, noticeOf } from './notice.js';
import { foundIn, textWords, unseenPlaces, unseenText } from './highlight.js';
import { Marks, hiddenByClamp, markedText, setMarks } from './marks.js';

const DETAIL_PREVIEW = 4;

export const titleOf = entry => entry.title || '(untitled)';
const tagsOf = entry => (Array.isArray(entry.tags) ? entry.tags : []);

// The title with the search's words marked (a "#" word marks a tag instead, see textWords); the
// "(untitled)" of an entry without a title is no text of it, and holds no match.
export function markedTitle(entry, words) {
  return words.length && entry.title ? markedText(entry.title, textWords(words, tagsOf(entry))) : titleOf(entry);
}

// Marks an entry shown before the server has answered for it.
export const SAVING = Symbol('saving');

function kindBadge(kind, key, onKind) {
  return h('button', { type: 'button', class: 'kind', style: { '--hue': kindHue(kind) }, 'data-key': `kind:${key}:${kind}`,
                       title: `Show only ${kind}`, onclick: () => onKind(kind) }, kind || '(no kind)');
}

// A habit's check-in for today, with "Skip today" beside it until it is done, and "Pause" at the
// end of the row.
// While paused, the card says since when and offers "Resume" in place of the check-in, so a
// check-in is never taken for the end of a pause; past days can still be marked in the history.
function habitBlock(entry, today, handlers) {
  const days = doneDays(entry.details);
  const rest = restOf(entry.details);
  const stateOf = dayStates(days, rest);
  const doneToday = days.includes(today);
  const skippedToday = rest.skipped.includes(today);
  const since = pausedSince(entry.details, today);
  const target = targetOf(entry.details);
  const streak = currentStreak(days, today, entry.frequency, target, rest);
  const recent = recentDays(days, today).map(d => ({ ...d, state: stateOf(d.key) }));
  const usable = canCheckIn(entry.details);
  const unusable = usable ? '' : 'The details of this entry are not an object';
  const title = titleOf(entry);
  const label = doneToday ? 'Done today' : 'Mark done';
  const skipLabel = skippedToday ? 'Skipped today' : 'Skip today';
  const pauseButton = h('button', { type: 'button', class: 'quiet pause', 'data-key': `pause:${entry.id}`, disabled: !usable,
                                    title: unusable, 'aria-label': `${since ? 'Resume' : 'Pause'} “${title}”`,
                                    onclick: () => handlers.onSetPaused(entry, !since) }, since ? 'Resume' : 'Pause');
  const marked = state => recent.filter(d => d.state === state).length;
  const daysText = [`Done on ${marked('done')} of the last ${recent.length} days`,
                    marked('skipped') ? `skipped ${marked('skipped')}` : '', marked('paused') ? `paused ${marked('paused')}` : '']
    .filter(Boolean).join(', ');
  return h('div', { class: since ? 'habit paused' : 'habit' },
    h('div', { class: 'habit-row' },
      since ? h('span', { class: 'paused-since' }, `Paused since ${formatShortDay(since)}`) : [
        h('button', { type: 'button', class: doneToday ? 'check done' : 'check', 'aria-pressed': String(doneToday),
                      'aria-label': `${label}: ${title}`, 'data-key': `check:${entry.id}`,
                      disabled: !usable, title: unusable,
                      onclick: () => handlers.onToggleDone(entry, today) },
          icon('check'), label),
        // Once done, a skip would count for nothing: it is offered again only to take one back.
        doneToday && !skippedToday ? null : h('button', { type: 'button', class: skippedToday ? 'quiet skip on' : 'quiet skip', 'aria-pressed': String(skippedToday),
                      'aria-label': `${skipLabel} for “${title}”`, 'data-key': `skip:${entry.id}`, disabled: !usable, title: unusable,
                      onclick: () => handlers.onToggleSkip(entry, today) }, skipLabel)],
      h('span', { class: streak ? 'streak on' : 'streak' }, streakText(streak, entry.frequency)),
      target > 1 && !since ? h('span', { class: 'progress' }, periodProgress(days, today, entry.frequency, target, rest).text) : null,
      pauseButton),
    h('div', { class: 'days', role: 'img', 'aria-label': daysText },
      recent.map(d => h('span', { class: `day${d.state ? ` ${d.state}` : ''}${d.key === today ? ' today' : ''}`,
                                  title: d.state ? `${d.key}: ${d.state}` : d.key }))),
    historyPanel(entry, today, { onToggleDay: day => handlers.onToggleDone(entry, day),
                                 onToggleSkip: day => handlers.onToggleSkip(entry, day),
                                 onSetTarget: n => handlers.onSetTarget(entry, n) }));
}

function detailPreview(details, shownEnd) {
  if (details === null || typeof details !== 'object' || Array.isArray(details)) return null;
  // The pin and a priority show as marks of their own, and an end or a reminder notice that is
  // shown with the date is not repeated here; the reader lists them with the rest.
  const notice = shownEnd !== null && noticeOf(details) !== null;
  const plain = Object.entries(details).filter(([k, v]) => isPlain(v) && v !== '' && v !== null && !(k === 'pinned' && v === true) &&
                                                           !(k === END_DETAIL && shownEnd) && !(k === PRIORITY_DETAIL && levelOf(v)) &&
                                                           !(k === NOTICE_DETAIL && notice));
  if (plain.length === 0) return null;
  return h('dl', { class: 'details' },
    plain.slice(0, DETAIL_PREVIEW).map(([k, v]) => h('div', {}, h('dt', {}, k), h('dd', {}, typeof v === 'string' ? v : valueToText(v)))));
}

// A description shows formatted and cut short after a few lines; one with a checklist shows its
// first items, so each can be ticked, and a long list goes on in the reader; the text around the
// items is cut short as a plain description is. Drawn with the search's words marked, or none.
const CARD_ITEMS = 8;
const cardHandlers = new WeakMap(); // a card's element -> the handlers it was drawn with
function cardDescription(entry, handlers, words = []) {
  if (!entry.description) return null;
  const { nodes, checklist } = descriptionView(entry, {
    place: 'card', textClass: 'card-desc', keyPrefix: 'item', onToggle: handlers.onToggleItem, words,
    limit: CARD_ITEMS, onMore: handlers.onRead, links: handlers.entryLinks ?? null });
  return checklist ? h('div', { class: 'card-checklist' }, nodes) : nodes[0];
}

export function card(entry, { now, today, handlers }) {
  const el = cardElement(entry, { now, today, handlers });
  cardHandlers.set(el, handlers);
  return el;
}

function cardElement(entry, { now, today, handlers }) {
  const when = eventDate(entry);
  const updated = parseInstant(entry.updated_at);
  const created = parseInstant(entry.created_at);
  const title = titleOf(entry);
  const tags = Array.isArray(entry.tags) ? entry.tags : [];
  const done = finishedAt(entry);
  const pinned = !done && isPinned(entry);
  return h('article', { class: done ? 'card finished' : pinned ? 'card pinned' : 'card', 'data-id': entry.id,
                        style: { '--hue': kindHue(entry.template_type) } },
    h('div', { class: 'card-head' },
      kindBadge(entry.template_type, entry.id, handlers.onKind),
      entry.frequency ? h('span', { class: 'freq', title: `Repeats ${entry.frequency}` }, icon('repeat'),
                          h('span', { class: 'freq-text' }, entry.frequency)) : null,
      priorityMark(priorityOf(entry)),
      h('div', { class: 'card-actions' },
        done ? null : pinButton(entry, pinned, title, handlers),
        finishButton(entry, done, title, handlers),
        h('button', { type: 'button', class: 'icon-button', 'aria-label': `Edit “${title}”`, title: 'Edit',
                      'data-key': `edit:${entry.id}`,
                      onclick: () => handlers.onEdit(entry) }, icon('edit')),
        h('button', { type: 'button', class: 'icon-button danger', 'aria-label': `Delete “${title}”`, title: 'Delete',
                      'data-key': `delete:${entry.id}`,
                      onclick: e => handlers.onDelete(entry, e) }, icon('trash')))),
    h('h3', { class: 'card-title' },
      pinned ? h('span', { class: 'pin-mark', role: 'img', 'aria-label': 'Pinned', title: 'Pinned' }, icon('pin')) : null,
      h('button', { type: 'button', class: 'card-read', 'data-key': `read:${entry.id}`, title: 'Read it in full',
                    onclick: () => handlers.onRead(entry) }, title)),
    cardDescription(entry, handlers),
    when ? cardWhen(entry, when, now) : null,
    detailPreview(entry.details, when ? Boolean(eventEnd(entry)) : null),
    isHabit(entry) ? habitBlock(entry, today, handlers) : null,
    tags.length ? h('ul', { class: 'tags', 'aria-label': 'Tags' },
      tags.map(tag => h('li', {}, h('button', { type: 'button', class: 'tag', title: `Show only #${tag}`,
                                               'data-key': `tag:${entry.id}:${tag}`,
                                               onclick: () => handlers.onTag(tag) }, `#${tag}`)))) : null,
    h('p', { class: 'card-meta' },
      entry[SAVING] ? 'Saving…' : done ? agoTime('Finished', entry.details.done_at, done, now)
              : updated ? agoTime('Updated', entry.updated_at, updated, now)
              : created ? agoTime('Added', entry.created_at, created, now)
              : null));
}

// "High", "Medium" or "Low" beside the kind, in words (with a screen reader's "priority"), the
// more urgent the bolder; nothing without a priority.
function priorityMark(level) {
  if (!level) return null;
  const text = priorityText(level);
  return h('span', { class: `priority p${level}`, title: text },
    h('span', { 'aria-hidden': 'true' }, text.split(' ')[0]), h('span', { class: 'visually-hidden' }, text));
}

// The event date, with its end when it has one, marked once the entry is late. An entry that can fall late carries the moment
// it does, so updateCard puts the mark on as the clock passes it, without drawing the card anew.
function cardWhen(entry, when, now) {
  const from = overdueFrom(entry);
  const end = eventEnd(entry);
  return h('p', { class: 'card-when', 'data-late-from': from?.toISOString() }, icon('calendar'),
    h('time', { datetime: entry.event_date, class: end ? 'span' : null }, end ? formatSpan(when, end) : formatDateTime(when)),
    from && now >= from ? overdueMark() : null, noticeMark(entry.details));
}

const overdueMark = () => h('span', { class: 'overdue-mark' }, 'Overdue');

// "Reminder: 1 day before" or "No reminder" after the date of an event with a notice of its own.
function noticeMark(details) {
  const line = noticeLine(details);
  return line ? h('span', { class: 'notice-mark' }, line) : null;
}

// "Added 5 min ago" and the like, which updateCard keeps up with the clock.
function agoTime(what, text, date, now) {
  return h('time', { datetime: text, title: formatDateTime(date), 'data-ago': what }, `${what} ${formatAgo(date, now)}`);
}

// Brings a card's texts that follow the clock up to date with `now`.
function updateCard(el, { now }) {
  for (const time of el.querySelectorAll('time[data-ago]')) {
    const date = parseInstant(time.dateTime);
    const text = date && `${time.dataset.ago} ${formatAgo(date, now)}`;
    if (text && time.textContent !== text) time.textContent = text;
  }
  const when = el.querySelector('.card-when[data-late-from]');
  if (when) {
    const late = now >= new Date(when.dataset.lateFrom);
    const mark = when.querySelector('.overdue-mark');
    if (late && !mark) when.append(overdueMark());
    else if (!late && mark) mark.remove();
  }
  updateLate(el, now);
}

// The "3 days late" texts inside `el`, brought up to date with `now`.
function updateLate(el, now) {
  for (const late of el.querySelectorAll('[data-late]')) {
    const text = lateText(new Date(late.dataset.late), now);
    if (late.textContent !== text) late.textContent = text;
  }
}

// Pinning keeps an entry at the top of its list; details that cannot hold the mark get no button.
// Both states share one data-key, so the focus stays on the button when the card moves.
function pinButton(entry, pinned, title, handlers) {
  if (!canPin(entry.details)) return null;
  return h('button', { type: 'button', class: pinned ? 'icon-button pin on' : 'icon-button pin', 'aria-pressed': String(pinned),
                       'aria-label': `${pinned ? 'Unpin' : 'Pin'} “${title}”`, title: pinned ? 'Unpin' : 'Pin to the top',
                       'data-key': `pin:${entry.id}`, onclick: () => handlers.onTogglePin(entry, !pinned) }, icon('pin'));
}

// Finishing takes an entry out of the lists; a finished one shows among the finished, to restore.
function finishButton(entry, done, title, handlers) {
  if (done) {
    return h('button', { type: 'button', class: 'icon-button', 'aria-label': `Restore “${title}”`, title: 'Restore',
                         'data-key': `restore:${entry.id}`, onclick: () => handlers.onRestore(entry) }, icon('restore'));
  }
  const usable = canFinish(entry.details);
  return h('button', { type: 'button', class: 'icon-button', 'aria-label': `Finish “${title}”`,
                       title: usable ? 'Finish' : 'The details of this entry are not an object',
                       disabled: !usable, 'data-key': `finish:${entry.id}`, onclick: () => handlers.onFinish(entry) }, icon('finish'));
}

// Cards live as long as their entry object: tick when the clock has moved their "ago" texts on,
// clear when the day has changed (today's check-ins, streaks, "yesterday").
export const cards = new ElementCache(card, updateCard);

function empty(title, text, action) {
  return h('div', { class: 'empty' }, h('p', { class: 'empty-title' }, title), h('p', {}, text), action ?? null);
}

// Each view has one heading; screen readers move by headings, and the cards' titles sit below it.
const headings = new Map();
function viewHeading(text) {
  if (!headings.has(text)) headings.set(text, h('h2', { class: 'visually-hidden view-heading' }, text));
  return headings.get(text);
}

function renderCards(container, heading, entries, ctx, emptyView) {
  if (entries.length === 0) {
    container.replaceChildren(viewHeading(heading), emptyView);
    return;
  }
  // Each view has its own list: another view's is dropped whole, rather than card by card while
  // its replacements go in one at a time.
  const list = [...container.children].find(el => el.classList.contains('cards') && el.dataset.list === heading)
    ?? h('div', { class: 'cards', 'data-list': heading });
  const shown = entries.slice(0, ctx.limit);
  const nodes = shown.map(e => cards.get(e, ctx));
  markSelection(nodes, shown, ctx);
  followLinks(nodes, ctx.handlers.entryLinks);
  reconcile(list, nodes);
  reconcile(container, [viewHeading(heading), list, moreButton(ctx.limit, entries.length, ctx.onMore)].filter(Boolean));
  cardMarks.draw(nodes, shown, ctx.words ?? []);
}

// A card is kept while its entry stays the same, but where its links go changes with the other
// entries (one made, renamed, finished): the links of the cards drawn are told again whenever
// the list's links have changed since the card last heard.
const linksDrawnFor = new WeakMap(); // a card's element -> the index its links were drawn with
function followLinks(nodes, links) {
  if (!links) return;
  let index = null;
  for (const el of nodes) {
    if (!el.querySelector('.md-entry-link')) continue;
    index ??= links.index();
    if (linksDrawnFor.get(el) === index) continue;
    if (linksDrawnFor.has(el)) refreshEntryLinks(el, links);
    linksDrawnFor.set(el, index);
  }
}

// ---- Where the search matched ---------------------------------------------------------------
//
// A card is kept between renders whatever the search (cards), so its marks are put on, changed
// and taken off in place: in its title, its description as shown (the start of it, the first
// items of a checklist), its frequency and the details it shows; a tag or a kind that a word is
// found in is marked whole. Where a word is found only where the card does not show (further in
// the description than its first lines, in details it leaves out), a line above its last one
// says so.
function markCard(el, entry, words) {
  const inText = textWords(words, tagsOf(entry));
  if (entry.title) setMarks(el.querySelector('.card-read'), entry.title, inText);
  markDescription(el, entry, inText);
  for (const text of el.querySelectorAll('.freq-text, .details dd')) setMarks(text, text.textContent, inText);
  markChips(el, entry, words);
}

// The description is drawn anew with its marks (its formatting holds them in many pieces), but
// only when there is a mark to put on or take off.
function markDescription(el, entry, words) {
  const shown = el.querySelector(':scope > .card-desc, :scope > .card-checklist');
  if (!shown || (!shown.querySelector('mark') && !foundIn(entry.description, words))) return;
  shown.replaceWith(cardDescription(entry, cardHandlers.get(el), words));
}

function markChips(el, entry, words) {
  for (const chip of el.querySelectorAll('.tag')) markChip(chip, foundIn(chip.textContent, words));
  markChip(el.querySelector('.kind'), foundIn(entry.template_type, words));
}

// Only a change is written: even a class taken off that was not there sets the attribute anew.
function markChip(chip, on) {
  if (chip && chip.classList.contains('match') !== on) chip.classList.toggle('match', on);
}

// The folded texts of the marks that show: a mark in a description's lines cut off does not.
function shownMarks(el) {
  const shown = [];
  for (const m of el.querySelectorAll('mark')) {
    const box = m.closest('.card-desc');
    if (!box || !hiddenByClamp(m, box)) shown.push(fold(m.textContent));
  }
  for (const chip of el.querySelectorAll('.match')) shown.push(fold(chip.textContent));
  return shown;
}

function noteLine(el, text, make, place) {
  let note = el.querySelector('.match-note');
  if (!text) return void note?.remove();
  if (!note) place(note = make());
  if (note.textContent !== text) note.textContent = text;
}

const cardMarks = new Marks({
  mark: markCard,
  note: (el, entry, words) => unseenText(unseenPlaces(entry, words, shownMarks(el))),
  setNote: (el, text) => noteLine(el, text, () => h('p', { class: 'match-note' }),
                                  note => el.querySelector(':scope > .card-meta').before(note)),
});

// A narrower or wider card shows more or less of its description.
let resizing = 0;
globalThis.addEventListener?.('resize', () => {
  clearTimeout(resizing);
  resizing = setTimeout(() => cardMarks.recheck(), 150);
});

// An agenda item marks its title and kind; it shows neither description nor tags, frequency or
// details, and says where a word is found there.
const agendaEntry = new WeakMap(); // an agenda item's element -> its entry
function agendaItem(entry, ...children) {
  const li = h('li', { class: 'agenda-item', 'data-id': entry.id, style: { '--hue': kindHue(entry.template_type) } }, ...children);
  agendaEntry.set(li, entry);
  return li;
}

const agendaMarks = new Marks({
  mark: (li, entry, words) => {
    if (entry.title) setMarks(li.querySelector('.agenda-title'), entry.title, textWords(words, tagsOf(entry)), { wrap: true });
    markChip(li.querySelector('.kind'), foundIn(entry.template_type, words));
  },
  note: (li, entry, words) => unseenText(unseenPlaces(entry, words, [...li.querySelectorAll('mark, .match')].map(m => fold(m.textContent))),
                                         { partly: false }),
  setNote: (li, text) => noteLine(li, text, () => h('span', { class: 'match-note' }),
                                  note => li.querySelector('.agenda-title').after(note)),
});

// While entries are being selected, each card drawn carries a box to select it with; a card is
// kept between renders, and its box with it, so the box is set here rather than in `card`.
function markSelection(nodes, entries, { selection, handlers }) {
  nodes.forEach((el, i) => {
    const entry = entries[i];
    let box = el.querySelector('.select-entry');
    if (!selection?.on) {
      box?.remove();
      el.classList.remove('selected');
      return;
    }
    if (!box) {
      box = h('label', { class: 'select-entry' },
        h('input', { type: 'checkbox', 'data-key': `select:${entry.id}`,
                     onclick: e => handlers.onSelect(entry, e.target.checked, e.shiftKey) }),
        h('span', { class: 'visually-hidden' }, `Select “${titleOf(entry)}”`));
      el.querySelector('.card-head').prepend(box);
    }
    const selected = selection.has(entry.id);
    box.firstChild.checked = selected;
    el.classList.toggle('selected', selected);
  });
}

// The bar over the list while entries are being selected: how many are, selecting all those the
// filters let through (beyond the page drawn), and the actions on them. Drawn once, brought up to
// date by `update`; "Add tag…" and "Remove tag…" ask for the tag in a small form in its place.
export class SelectionBar {
  constructor(box, { onAll, onNone, onDone, onAction }) {
    this.box = box;
    this.onAction = onAction;
    const button = (text, onclick, extra = {}) => h('button', { type: 'button', onclick, ...extra }, text);
    this.count = h('p', { class: 'selection-count', 'aria-live': 'polite' });
    this.all = button('Select all shown', onAll, { 'data-key': 'select-all' });
    this.none = button('Select none', onNone);
    this.finish = button('Finish', () => onAction(this.finished ? 'restore' : 'finish'), { 'data-key': 'bulk-finish' });
    this.pin = button('Pin', () => onAction('pin'));
    this.unpin = button('Unpin', () => onAction('unpin'));
    this.addTag = button('Add tag…', () => this.askTag('addTag'), { 'data-key': 'bulk-addTag' });
    this.removeTag = button('Remove tag…', () => this.askTag('removeTag'), { 'data-key': 'bulk-removeTag' });
    this.remove = button('Delete', () => onAction('delete'), { class: 'danger', 'data-key': 'bulk-delete' });
    this.actions = h('div', { class: 'selection-actions', role: 'group', 'aria-label': 'Act on the selected entries' },
      this.finish, this.pin, this.unpin, this.addTag, this.removeTag, this.remove);
    // Choosing and acting are held together so that a narrow screen can lay them out in one row.
    box.replaceChildren(this.count, h('div', { class: 'selection-tools' }, this.all, this.none, this.actions),
      button('Done', onDone, { class: 'primary', 'data-key': 'select-done' }));
  }

  update({ on, selected, shown, finished }) {
    this.box.hidden = !on;
    if (!on) return void this.closeTag(false);
    this.finished = finished;
    const text = `${selected.toLocaleString('en')} selected`;
    if (this.count.textContent !== text) this.count.textContent = text;
    this.all.textContent = `Select all shown (${shown.toLocaleString('en')})`;
    this.all.disabled = shown === 0 || selected === shown;
    this.none.disabled = selected === 0;
    this.finish.textContent = finished ? 'Restore' : 'Finish';
    this.pin.hidden = this.unpin.hidden = finished;
    for (const b of [this.finish, this.pin, this.unpin, this.addTag, this.removeTag, this.remove]) b.disabled = selected === 0;
    this.selected = selected;
  }

  // The tag to add or remove, typed in a form in the place of the actions; Esc or Cancel closes it.
  askTag(action) {
    this.closeTag(false);
    const adding = action === 'addTag';
    const input = h('input', { id: 'bulk-tag', list: 'tag-options', spellcheck: 'false', autocomplete: 'off',
                               'aria-describedby': 'bulk-tag-error' });
    const error = h('p', { id: 'bulk-tag-error', class: 'field-error', role: 'alert', hidden: true });
    const n = this.selected;
    const form = h('form', { class: 'tag-rename bulk-tag', onsubmit: e => {
      e.preventDefault();
      const { name, error: refusal } = readTagName(input.value);
      if (refusal) {
        error.textContent = refusal;
        error.hidden = false;
        input.setAttribute('aria-invalid', 'true');
        return input.focus();
      }
      this.closeTag(true);
      this.onAction(action, name);
    }, onkeydown: e => { if (e.key === 'Escape') { e.preventDefault(); this.closeTag(true); } } },
      h('label', { for: 'bulk-tag' }, `Tag to ${adding ? 'add to' : 'remove from'} ${n.toLocaleString('en')} ${n === 1 ? 'entry' : 'entries'}`),
      input, h('button', { type: 'submit', class: 'primary' }, adding ? 'Add tag' : 'Remove tag'),
      h('button', { type: 'button', onclick: () => this.closeTag(true) }, 'Cancel'), error);
    this.tagForm = { form, opener: action === 'addTag' ? this.addTag : this.removeTag };
    this.actions.replaceWith(form);
    input.focus();
  }

  closeTag(focus) {
    if (!this.tagForm) return;
    const { form, opener } = this.tagForm;
    this.tagForm = null;
    form.replaceWith(this.actions);
    if (focus) opener.focus();
  }
}

export function renderEntries(container, ctx) {
  const none = ctx.total === 0 && ctx.finished
    ? empty('Nothing finished', 'Entries you finish are kept here, out of the way, to read or restore.')
    : ctx.total === 0
    ? empty('Nothing here yet', 'Type a title above and press Enter, or press “n” for the full form.')
    : empty('No entries match', 'Try other words, or clear the filters.',
            h('button', { type: 'button', onclick: ctx.handlers.onClearFilters }, 'Clear filters'));
  renderCards(container, ctx.finished ? 'Finished entries' : 'Entries', ctx.entries, ctx, none);
}

export function renderHabits(container, ctx) {
  renderCards(container, 'Habits', habitsOf(ctx.entries), ctx,
    empty('No habits here', 'Give an entry a frequency (daily, weekly, monthly) to track it here.'));
}

// The title reads the entry; of a repeating event, along with the occurrence shown, which the
// reader can then skip.
const agendaTitle = (entry, handlers, occurrence = null) =>
  h('button', { type: 'button', class: 'agenda-title', 'data-key': `agenda:${entry.id}`, title: 'Read it in full',
                onclick: () => handlers.onRead(entry, occurrence ? { occurrence } : undefined) }, titleOf(entry));

// "Skip this one" on an occurrence of a repeating event whose details can hold skipped days; the
// agenda then shows the next one, and Undo brings the focus back to its title.
function skipOneButton(entry, occurrence, handlers) {
  if (!occurrence || !canSkip(entry)) return null;
  return h('button', { type: 'button', class: 'icon-button', 'aria-label': `Skip “${titleOf(entry)}” on ${formatShortDay(occurrence)}`,
                       title: 'Skip this one', 'data-key': `skip-one:${entry.id}:${occurrence}`,
                       onclick: () => handlers.onSkipOccurrence(entry, occurrence, true, { focusTo: `agenda:${entry.id}` }) },
    icon('skip'));
}

function agendaDay({ day, today, items }, todayKey, handlers) {
  return h('section', { class: today ? 'day-group today' : 'day-group', 'aria-label': formatDay(day, todayKey) },
    h('h3', {}, formatDay(day, todayKey), today ? h('span', { class: 'pill' }, 'today') : null,
      h('span', { class: 'day-date' }, day)),
    h('ul', {}, items.map(({ entry, when, at, end, dayOnly, repeats, occurrence }) =>
      agendaItem(entry,
        agendaWhen(when, at, end, dayOnly),
        // An event over several days says which, under its title.
        end && spanDays(when, end)
          ? h('div', { class: 'agenda-what' }, agendaTitle(entry, handlers, occurrence),
              h('span', { class: 'agenda-span' }, formatAgendaSpan(when, end)))
          : agendaTitle(entry, handlers, occurrence),
        // A repeating event is shown at its next day, not its first: the mark says why.
        repeats ? h('span', { class: 'freq', title: `Repeats ${entry.frequency}` }, icon('repeat'),
                    h('span', { class: 'visually-hidden' }, `repeats ${entry.frequency}`)) : null,
        kindBadge(entry.template_type, entry.id, handlers.onKind),
        skipOneButton(entry, occurrence, handlers)))));
}

// An item's time: "All day", "09:00", or "09:00–10:30" for an event that ends the same day.
function agendaWhen(when, at, end, dayOnly) {
  if (end && !spanDays(when, end)) return h('time', { class: 'range', datetime: at }, formatAgendaSpan(when, end));
  return h('time', { datetime: at }, dayOnly ? 'All day' : formatTime(when));
}

// A day's group lives as long as that day of the agenda, which is kept while the agenda is; a day
// cut short by the limit is drawn afresh.
const dayGroups = new ElementCache(agendaDay);

// The entries that are late, each with the day it was due (its end's, when it has one), how late it
// is, the card's finish button, so it can be done with right here, and a way to put it off to
// tomorrow (at its own time of day), when today is not the day for it after all, or to a day
// further on from a small menu beside it.
function overdueGroup({ items }, now, handlers) {
  const tomorrow = addDays(dayKey(now), 1);
  return h('div', { class: 'day-group overdue' }, h('ul', {}, items.map(({ entry, when }) => {
    const end = eventEnd(entry);
    const due = end ?? when;
    return agendaItem(entry,
      h('time', { datetime: end ? entry.details[END_DETAIL] : entry.event_date, title: end ? formatSpan(when, end) : formatDateTime(when) },
        dueText(due)),
      h('div', { class: 'late-what' }, agendaTitle(entry, handlers),
        h('span', { class: 'late', 'data-late': due.toISOString() }, lateText(due, now))),
      kindBadge(entry.template_type, entry.id, handlers.onKind),
      h('button', { type: 'button', class: 'icon-button', 'aria-label': `Put “${titleOf(entry)}” off to tomorrow`,
                    title: 'Tomorrow', 'data-key': `put-off:${entry.id}`, onclick: () => handlers.onPutOff(entry, tomorrow) },
        icon('later')),
      laterMenu(entry, handlers),
      finishButton(entry, false, titleOf(entry), handlers));
  })));
}

// "Another day…": in a week, or a day chosen (today or later), at the entry's own time of day. Its
// panel is made as it opens, for the day it is then: the Overdue group of years of use can hold
// many entries, and is kept over midnight. It is made by the click that opens it, before the menu
// shows, so that what is typed or pressed at once goes to that panel, not to one about to be
// replaced. The panel hangs over the rows below it, so the focus moving on out of it (Tab past
// its last control) closes it, rather than leaving it over the control the focus went to.
function laterMenu(entry, handlers) {
  const title = titleOf(entry);
  const menu = h('details', { class: 'menu later-menu' }, h('summary', { 'aria-label': `Put “${title}” off to another day`, title: 'Another day…', 'data-key': `put-off-more:${entry.id}`,
                      onclick: () => {
    if (menu.open) return; // this click closes it
    menu.querySelector('.menu-panel')?.remove();
    menu.append(laterPanel(entry, title, dayKey(new Date()), menu, handlers));
  } }, icon('more')));
  return menu;
}

function laterPanel(entry, title, today, menu, handlers) {
  const error = h('p', { class: 'field-error', role: 'alert', hidden: true });
  const pick = h('input', { type: 'date', min: today, 'aria-label': `Day to put “${title}” off to`, required: true });
  const move = day => { menu.open = false; handlers.onPutOff(entry, day); };
  const week = addDays(today, 7);
  return h('div', { class: 'menu-panel' },
    h('button', { type: 'button', onclick: () => move(week) }, `In a week: ${formatShortDay(week)}`),
    h('form', { class: 'later-pick', novalidate: true, onsubmit: e => {
      e.preventDefault();
      // The day it is as the choice is sent: a panel left open over midnight was made the day before.
      const now = dayKey(new Date());
      pick.min = now;
      const day = pick.value;
      const problem = !parseDayKey(day) ? 'Choose a day.' : day < now ? 'Choose today or a day after it.' : '';
      error.textContent = problem;
      error.hidden = !problem;
      if (problem) pick.setAttribute('aria-invalid', 'true');
      else move(day);
    } },
      h('label', {}, 'On ', pick),
      h('button', { type: 'submit' }, 'Put off')),
    error);
}

// Kept as the days are; its "late" texts follow the clock as the cards' "ago" texts do.
const overdueGroups = new ElementCache(overdueGroup, updateLate);
let lateMinute = 0;

// The first days of `days` holding at most `limit` items; the last one cut if it holds more.
function firstItems(days, limit) {
  const out = [];
  let left = limit;
  for (const d of days) {
    if (left <= 0) break;
    out.push(d.items.length <= left ? d : { ...d, items: d.items.slice(0, left) });
    left -= d.items.length;
  }
  return { days: out, left };
}

// The agenda of a list of entries on a day, kept per list (lists are new arrays whenever an entry
// changes) and kept over a change to an entry that is not on it, before or after.
// It holds until the next entry falls late, too.
export const agendaOf = perList(
  (entries, now, today) => {
    const made = agenda(entries, now);
    const count = days => days.reduce((n, d) => n + d.items.length, 0);
    return { today, ...made, overdueGroup: { items: made.overdue },
             upcomingCount: count(made.upcoming), pastCount: count(made.past) };
  },
  (made, step) => (undatedStep(step) ? made : undefined),
  (made, now, today) => made.today === today && (made.changesAt === null || now < made.changesAt));

// The past is folded away until asked for; it stays shown for the rest of the visit.
let pastShown = false;

export function renderAgenda(container, ctx) {
  const { overdue, overdueGroup: late, upcoming, past, upcomingCount, pastCount } = agendaOf(ctx.entries, ctx.now, ctx.today);
  if (overdue.length + upcomingCount + pastCount === 0) {
    container.replaceChildren(viewHeading('Agenda'),
      empty('Nothing on the agenda', 'Entries with an event date show here, day by day.'));
    return;
  }
  const total = overdue.length + upcomingCount + (pastShown ? pastCount : 0);
  const minute = Math.floor(ctx.now / 60000);
  if (minute !== lateMinute) {
    lateMinute = minute;
    overdueGroups.tick();
  }
  const lateShown = firstItems(overdue.length ? [late] : [], ctx.limit);
  const ahead = firstItems(upcoming, lateShown.left);
  const behind = firstItems(pastShown ? past : [], ahead.left);
  const dayNodes = list => list.map(d => dayGroups.get(d, ctx.today, ctx.handlers));
  const showPast = pastCount && !pastShown
    ? h('button', { type: 'button', class: 'show-past', 'data-key': 'show-past',
                    onclick: () => { pastShown = true; ctx.redraw(); focusPast(container); } },
        `Show past (${pastCount.toLocaleString('en')})`)
    : null;
  const lateNodes = lateShown.days.map(group => overdueGroups.get(group, ctx.now, ctx.handlers));
  const refocus = keepOpenMenu(container, lateNodes[0]);
  // replaceChildren writes a null as the text "null": leave out a list that needs no "Show more".
  container.replaceChildren(...[viewHeading('Agenda'), h('div', { class: 'agenda' },
    showPast,
    lateNodes.map(group => [h('h2', { class: 'agenda-heading', tabindex: '-1' }, 'Overdue'), group]),
    h('h2', { class: 'agenda-heading', tabindex: '-1' }, 'Upcoming'),
    upcoming.length ? dayNodes(ahead.days) : h('p', { class: 'muted' }, 'Nothing ahead.'),
    behind.days.length ? [h('h2', { class: 'agenda-heading' }, 'Past'), dayNodes(behind.days)] : null),
    moreButton(Math.min(ctx.limit, total), total, ctx.onMore)].filter(Boolean));
  refocus?.focus({ preventScroll: true });
  const words = ctx.words ?? [];
  if (!agendaMarks.idle(words)) {
    const items = [...container.querySelectorAll('.agenda-item')];
    agendaMarks.draw(items, items.map(li => agendaEntry.get(li)), words);
  }
}

// The Overdue group is drawn anew when its entries change (another one falls late, a new day,
// a change in another tab): a "…" menu open in it goes into the new group in place of that
// entry's fresh one, so it stays open with the day typed in it, while the entry is as it was.
// Answers the element in it that had the focus, to be given it back once the group is shown.
function keepOpenMenu(container, group) {
  const open = container.querySelector('.day-group.overdue details.later-menu[open]');
  if (!open || !group || group.contains(open)) return null;
  const key = open.querySelector('summary').dataset.key;
  const fresh = group.querySelector(`summary[data-key="${CSS.escape(key)}"]`)?.parentElement;
  if (!fresh || agendaEntry.get(fresh.closest('li')) !== agendaEntry.get(open.closest('li'))) return null;
  const focused = open.contains(document.activeElement) ? document.activeElement : null;
  fresh.replaceWith(open);
  return focused;
}

// The button pressed is gone once the past shows: the focus goes to the heading that takes its
// place, rather than back to the start of the page.
function focusPast(container) {
  (container.querySelector('.agenda-heading') ?? container).focus();
}

// How many dated entries the agenda holds, and how many of them are late, for the count line.
export function datedCount(entries, now, today) {
  const { overdue, upcomingCount, pastCount } = agendaOf(entries, now, today);
  return { dated: overdue.length + upcomingCount + pastCount, overdue: overdue.length };
}

// The habits of a list, and how many of them are done on a day; kept per list and carried over a
// change to one entry.
export const habitsOf = perList(entries => entries.filter(isHabit), (habits, step, list) => carryFilter(habits, step, list, isHabit));

const doneCounts = perList(
  (habits, today) => ({ today, n: habits.reduce((n, e) => n + (doneOn(e.details, today) ? 1 : 0), 0) }),
  ({ today, n }, { old, next }) =>
    ({ today, n: n - (old && doneOn(old.details, today) ? 1 : 0) + (next && doneOn(next.details, today) ? 1 : 0) }),
  (made, today) => made.today === today);
export const doneTodayCount = (habits, today) => doneCounts(habits, today).n;
