// The page: loads the entries, keeps the view and filters in the address, and wires the
// controls to the entries API. Changes are applied to the local copy from the server's answers;
// the whole list is asked for again only when the page comes back into view, another tab says it
// changed something, or an answer leaves the local copy in doubt.
import * as api from './api.js';
import { h, kindHue } from './dom.js';
import { dayKey, daysBetween, eventDayKey, formatAgo, formatMonth, formatShortDay, formatTime, instantFromLocal, parseInstant,
         shiftInstant, shiftMinutes, weekStart } from './dates.js';
import { eventDate, eventDay } from './entryindex.js';
import { isHabit, pauseFrom, resumeOn, setSkipped, shiftSkipped, toggleDone, toggleSkipped, withTarget } from './habits.js';
import { filterEntries, kindCounts, kindSuggestions, parseQuery, prepareSearch, tagSuggestions } from './filter.js';
import { hasFilters, readState, writeState } from './urlstate.js';
import { EDITABLE, updateBody } from './entries.js';
import { exportFileName, exportText } from './backup.js';
import { csvText, icsCalendar, markdownText } from './export.js';
import { backupPlan, calendarPlan, notesPlan, tablePlan, wireImports } from './imports.js';
import { readTagName, renameTag } from './tags.js';
import { finish, restore, splitFinished } from './done.js';
import { pinnedFirst, withPinned } from './pin.js';
import { Reader } from './reader.js';
import { backlinkIndex, danglingLinks, linkIndex, linkTarget, linkedFrom, prepareLinks, rewriteLinks, titleKey } from './entrylinks.js';
import { ShortcutsScreen } from './shortcuts.js';
import { wireListKeys } from './keys.js';
import { sortEntries } from './sort.js';
import { EntryForm, JOURNAL_DRAFT, occurrenceDraft, occurrenceOfDraft } from './form.js';
import { setItem } from './checklist.js';
import { copyOf, occurrenceCopy } from './duplicate.js';
import { wireQuickAdd } from './quickadd.js';
import { DeletedEntries, KEEP_MAX } from './trash.js';
import { DeletedScreen } from './deleted.js';
import { BackupNotes, NOTES_KEY, backupDue } from './backupreminder.js';
import { EntryStore, mergeEdit, sameJson, undoEdit } from './store.js';
import { PAGE } from './list.js';
import { calendarCount, monthOf, openDay, renderCalendar } from './calendar.js';
import { renderWeek, weekCount, weekOf } from './week.js';
import { applyWeekStart, chooseWeekStart, weekStartChosen } from './weekstart.js';
import { canSkip, movedOccurrence, recurrenceOf } from './recur.js';
import { END_DETAIL, endTextOf, eventEnd, lastDay, shiftEnd } from './ends.js';
import { isOverdue, overdueCount } from './overdue.js';
import { wireReminderControls } from './reminders.js';
import { journalPrefill, todaysJournal } from './journal.js';
import { SERVER_NOT_RUNNING, registerShell } from './shell.js';
import { SelectionBar, agendaOf, cards, datedCount, doneTodayCount, habitsOf, renderAgenda, renderEntries,
         renderHabits, titleOf } from './views.js';
import { ACTIONS, Selection, entriesText, fewAtOnce, summaryText, undoText } from './selection.js';

const RETRY_FIRST_MS = 2000;
const RETRY_MAX_MS = 15000;
const UNDO_MS = 10000;
const TOAST_MS = 5000;
const SEARCH_DELAY_MS = 120;

// The day weeks start on, as chosen under the calendar (weekstart.js), set before anything is
// drawn; after a reload for a choice, the first render with the list gives its field the focus back.
let weekStartRefocus = applyWeekStart();
const TAG_SUGGESTIONS = 200;
const MANY_AT_ONCE = 4;    // edits of many entries (a tag renamed, a selection) on their way together
const PROGRESS_FROM = 20;  // work on this many entries shows its progress
const CHANNEL = 'quorvet-entries';

const $ = id => document.getElementById(id);
const store = new EntryStore();
const state = { loaded: false, limit: PAGE, ...readState(location.search) };
let retryDelay = RETRY_FIRST_MS;
let retryTimer = null;
let listingsAsked = 0;
let changesMade = 0; // answers to this page's changes applied so far

// ---- Loading, the connection and other tabs ------------------------------------------------

async function refresh() {
  clearTimeout(retryTimer);
  const asked = ++listingsAsked;
  const changesBefore = changesMade;
  try {
    const entries = await api.listEntries();
    if (asked !== listingsAsked) return; // a later listing is on its way
    // A change answered while the listing was on its way may be missing from it: ask again.
    if (changesMade !== changesBefore) return void refresh();
    store.load(entries);
    form.settleDrafts(id => store.get(id));
    state.loaded = true;
    state.loadError = null;
    retryDelay = RETRY_FIRST_MS;
    $('connection-warning').hidden = true;
    render();
    showBackupReminder();
    // Worked out while the browser is idle, so the first switch to the agenda does not wait for it.
    if (typeof requestIdleCallback === 'function') {
      requestIdleCallback(() => { const now = new Date(); agendaOf(shownEntries(), now, dayKey(now)); });
      prepareLinksWhenIdle(store.visible());
    }
    prepareSearch(store.all);
  } catch (err) {
    if (!(err instanceof api.ApiError)) throw err;
    if (asked === listingsAsked) showConnectionLost(err);
  }
}

function showConnectionLost(err) {
  const seconds = Math.round(retryDelay / 1000);
  const text = err.offline
    ? `${SERVER_NOT_RUNNING} Trying again in ${seconds} s…`
    : `The list could not be loaded: ${err.message} Trying again in ${seconds} s…`;
  $('connection-text').textContent = text;
  $('connection-warning').hidden = false;
  if (!state.loaded) {
    state.loadError = text;
    render();
  }
  retryTimer = setTimeout(refresh, retryDelay);
  retryDelay = Math.min(retryDelay * 2, RETRY_MAX_MS);
}

// Other tabs of this page hear of every change at once and load the list again, so none of
// them builds a change on an old copy. Several notices close together make one listing.
const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(CHANNEL) : null;
let refreshSoon = null;
function refreshShortly() {
  clearTimeout(refreshSoon);
  refreshSoon = setTimeout(refresh, 50);
}
let announceSoon = null;
function announce() {
  if (announceSoon) return;
  announceSoon = setTimeout(() => { announceSoon = null; channel?.postMessage('changed'); }, 100);
}
if (channel) channel.onmessage = () => { if (state.loaded) refreshShortly(); };
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && state.loaded) refreshShortly();
});
window.addEventListener('pageshow', e => { if (e.persisted) refreshShortly(); });

// Runs one change against the server. A 500 means the server holds the change in memory but
// could not write it to disk: the change counts as made, a warning stays up until a later
// change is saved, and the list is loaded again since the answer is not there to apply. Any
// other refusal is handed back to the caller to show where it belongs.
const NOT_SAVED = Symbol('not saved');
async function change(action) {
  try {
    const result = await action();
    $('disk-warning').hidden = true;
    return result;
  } catch (err) {
    if (err instanceof api.ApiError && err.offline) refreshShortly(); // brings up the connection warning
    if (!(err instanceof api.ApiError) || !err.notSaved) throw err;
    $('disk-text').textContent = err.message;
    $('disk-warning').hidden = false;
    refreshShortly();
    return NOT_SAVED;
  } finally {
    changesMade += 1;
    announce();
  }
}

const nowText = () => new Date().toISOString();

// ---- Address and rendering -----------------------------------------------------------------

function setState(changes, { push = true } = {}) {
  Object.assign(state, changes, { limit: PAGE });
  const query = writeState(state);
  if (query !== location.search) history[push ? 'pushState' : 'replaceState'](null, '', query || location.pathname);
  if ('kind' in changes && state.kind) $('quick-kind').value = state.kind;
  render();
}

// The entries of the list chosen: the open ones, or the finished ones.
const chosenList = () => splitFinished(store.visible())[state.finished ? 'finished' : 'open'];

// Links between entries go by title, through an index of the entries shown (finished ones too),
// worked out once per list (entrylinks.js). A link is followed in the reader; one to a title no
// entry has opens the form for a note of that title.
const links = () => linkIndex(store.visible());
const backlinks = () => backlinkIndex(store.visible());
const linkedEntry = title => {
  const id = linkTarget(links(), title);
  return id === null ? null : store.get(id);
};
const entryLinks = { index: links, target: linkedEntry, onOpen: title => followLink(title) };

function followLink(title) {
  const target = linkedEntry(title);
  if (!target) return makeLinked(title);
  if (reader.open) reader.go(target);
  else reader.show(target, searchWords());
}

const makeLinked = title => showForm(null, { template_type: 'note', title });

// The descriptions read for their links a slice at a time while the browser is idle, so that the
// first "Linked from" in a long list waits for none of them.
function prepareLinksWhenIdle(list, start = 0) {
  requestIdleCallback(deadline => {
    const next = prepareLinks(list, start, () => deadline.timeRemaining() > 2);
    if (next < list.length && list === store.visible()) prepareLinksWhenIdle(list, next);
  });
}

const handlers = {
  entryLinks,
  weekStartChosen,
  onWeekStart: weekday => chooseWeekStart(weekday, () => {
    cards.clear();
    return render();
  }),
  onEdit: entry => showForm(store.get(entry.id) ?? entry),
  onDuplicate: entry => showForm(null, copyOf(store.get(entry.id) ?? entry)),
  onDelete: (entry, event) => removeEntry(entry, event),
  onToggleDone: (entry, day) => checkIn(entry, day),
  onToggleSkip: (entry, day) => skipDay(entry, day),
  onSetPaused: (entry, paused) => setPaused(entry, paused),
  onSetTarget: (entry, target) => setTarget(entry, target),
  onKind: kind => setState({ kind: state.kind === kind ? '' : kind }),
  onTag: tag => setState({ tag: state.tag === tag ? '' : tag }),
  onClearFilters: () => { $('search').value = ''; setState({ kind: '', tag: '', q: '', overdue: '' }); },
  onRead: (entry, options) => reader.show(store.get(entry.id) ?? entry, searchWords(), options),
  onSkipOccurrence: (entry, day, skip, options) => skipOccurrence(entry, day, skip, options),
  onFinish: entry => setFinished(entry, true),
  onRestore: entry => setFinished(entry, false),
  onTogglePin: (entry, pinned) => setPinned(entry, pinned),
  onToggleItem: (entry, item, checked) => toggleItem(entry, item, checked),
  // On a day, or at a time of it ("09:00": the week's hours).
  onAddOn: (day, time = '') => showForm(null, { template_type: 'event', event_date: instantFromLocal(day, time) }),
  onMove: (entry, fromDay, toDay, options) => moveEntry(entry, fromDay, toDay, options),
  // Put off from the agenda's Overdue group, the entry goes to its new day in the agenda, and the
  // focus with it. One with an end was due at its end, which is what goes to that day, its start along.
  onPutOff: (entry, day) => {
    const end = eventEnd(entry);
    const due = end ? lastDay(eventDate(entry), end) : eventDay(entry).key;
    return moveEntry(entry, due, day, { focusTo: `agenda:${entry.id}` });
  },
  onSelect: (entry, checked, shift) => { selection.click(entry.id, checked, shift, shownIds()); render(); },
};

// Worked out again only when the entries or the filters change. After a change to the entries
// alone, the counts and suggestions (which go through every entry) wait until the browser is idle,
// so what the user did shows first.
let filtersDrawn = '', filtersVersion = -1, filtersSoon = null;
// Counts are written as the "Show past" and "Show more" buttons write them: "2,044".
const number = n => n.toLocaleString('en');

function renderFilters() {
  const key = `${state.kind}|${state.tag}|${state.finished}`;
  if (key === filtersDrawn && store.version === filtersVersion) return;
  if (key === filtersDrawn && filtersVersion !== -1 && typeof requestIdleCallback === 'function') {
    filtersSoon ??= requestIdleCallback(() => { filtersSoon = null; drawFilters(); }, { timeout: 300 });
    return;
  }
  drawFilters();
}

function drawFilters() {
  filtersDrawn = `${state.kind}|${state.tag}|${state.finished}`;
  // Drawn before the list arrived, the chips would say "All 0" until the browser is next idle:
  // the first draw with the list is made at once, later ones may wait for idle time.
  filtersVersion = state.loaded ? store.version : -1;
  const entries = chosenList();
  const finishedButton = $('show-finished');
  finishedButton.setAttribute('aria-pressed', String(Boolean(state.finished)));
  finishedButton.querySelector('.count').textContent = number(splitFinished(store.visible()).finished.length);
  const counts = kindCounts(entries);
  const suggestions = kindSuggestions(entries, counts);
  const chips = state.kind && !counts.some(k => k.kind === state.kind) ? [...counts, { kind: state.kind, count: 0 }] : counts;
  const chip = (label, kind, count) => h('button', {
    type: 'button', class: 'chip-filter', 'aria-pressed': String(state.kind === kind), 'data-key': `filter:${kind}`,
    style: kind ? { '--hue': kindHue(kind) } : undefined,
    onclick: () => setState({ kind: state.kind === kind ? '' : kind }) },
    label, h('span', { class: 'count' }, number(count)));
  $('kind-chips').replaceChildren(chip('All', '', entries.length),
    ...chips.map(({ kind, count }) => chip(kind || '(no kind)', kind, count)));
  drawTagFilter();
  fillOptions($('kind-options'), suggestions);
  fillOptions($('tag-options'), tagSuggestions(entries, TAG_SUGGESTIONS));
}

// The active tag's chip, and beside it the way to rename the tag. Drawn anew only when the tag
// changes, so a redraw for a change to the entries does not take away a new name being typed.
function drawTagFilter() {
  const box = $('active-tag');
  if (box.dataset.tag === state.tag) return;
  box.dataset.tag = state.tag;
  const tag = state.tag;
  box.replaceChildren(...(tag ? [
    h('button', { type: 'button', class: 'chip-filter tag-filter', 'aria-pressed': 'true', 'data-key': 'tag-filter',
                  'aria-label': `Tag ${tag}, remove filter`, onclick: () => setState({ tag: '' }) },
      `#${tag}`, h('span', { 'aria-hidden': 'true', class: 'x' }, '×')),
    renameTagButton(tag),
    h('button', { type: 'button', class: 'quiet rename-tag', 'data-key': 'untag-all', onclick: () => untagEverywhere(tag) },
      `Remove #${tag} everywhere`),
  ] : []));
}

function fillOptions(list, values) {
  const text = values.join('\n');
  if (list.dataset.values === text) return;
  list.dataset.values = text;
  list.replaceChildren(...values.map(v => h('option', { value: v })));
}

// The search as the filter reads it (parseQuery), read once per query: the views mark its words
// and phrases where they are found.
let queryFor = '', query = parseQuery('');
function searchQuery() {
  if (state.q !== queryFor) [queryFor, query] = [state.q, parseQuery(state.q)];
  return query;
}
const searchWords = () => searchQuery().terms;

// What the search box says of a key whose value does not read ("before:soon"). A note, and a
// note changed (it quotes what is typed), comes once typing has paused, so a date half typed is
// not announced at every key; one no longer true goes at once.
const SEARCH_NOTE_DELAY_MS = 700;
let noteWaiting = null; // { text, timer }
function drawSearchNote() {
  const note = $('search-note');
  const text = searchQuery().notes.join(' ');
  if (noteWaiting?.text === text) return;
  clearTimeout(noteWaiting?.timer);
  noteWaiting = null;
  if (note.textContent === text) return;
  if (!text) {
    note.textContent = text;
    return;
  }
  noteWaiting = { text, timer: setTimeout(() => { noteWaiting = null; note.textContent = text; }, SEARCH_NOTE_DELAY_MS) };
}

// Only the late ones, when asked for, as they are this minute; nothing finished is late.
let shownKey = '', shownCache = [];
function shownEntries() {
  const now = new Date();
  const late = state.overdue && !state.finished;
  const clock = late || searchQuery().clock; // being late, or a search for it or for "today"
  const key = `${store.version}|${state.kind}|${state.tag}|${state.q}|${state.finished}|${state.sort}|${clock ? Math.floor(now / 60000) : ''}`;
  if (key !== shownKey) {
    shownKey = key;
    shownCache = sortEntries(filterEntries(chosenList(), state, now), state.sort);
    if (late) shownCache = shownCache.filter(e => isOverdue(e, now));
  }
  return shownCache;
}

// The entries and the habits views show the pinned entries first; the agenda and the calendar
// keep to the dates, and nothing in the finished list counts as pinned.
function listedEntries() {
  const shown = shownEntries();
  return !state.finished && (state.view === 'entries' || state.view === 'habits') ? pinnedFirst(shown) : shown;
}

// Rendering keeps the elements that still stand for the same thing. When one had the focus and
// was replaced, the focus moves to its successor (marked by the same data-key), so keyboard users
// keep their place.
//
// Taking out an element that has the focus makes the browser send it blur and change events
// there and then, so a change typed into a field of a card redrawn (the target of a habit) is
// handled in the middle of a render. A render asked for meanwhile waits until this one is done,
// rather than moving the elements this one is still putting in place.
let rendering = false, renderAgain = false;
function render() {
  if (rendering) {
    renderAgain = true;
    return;
  }
  rendering = true;
  try {
    const focused = document.activeElement?.dataset?.key;
    renderAll();
    if (weekStartRefocus && state.loaded) {
      weekStartRefocus = false;
      focusKey('week-start');
    }
    if (reader.open) reader.follow(store.get(reader.entry.id), searchWords());
    if (focused && document.activeElement === document.body) focusKey(focused);
  } finally {
    rendering = false;
  }
  if (renderAgain) {
    renderAgain = false;
    render();
  }
}

// The element is scrolled into view when it is off screen; that is looked at with the next frame,
// whose layout is made anyway, rather than by forcing one right after the page has changed.
function focusKey(key) {
  const el = document.querySelector(`[data-key="${CSS.escape(key)}"]`);
  if (!el) return false;
  el.focus({ preventScroll: true });
  requestAnimationFrame(() => {
    if (document.activeElement === el && isOffScreen(el)) el.scrollIntoView({ block: 'nearest' });
  });
  return true;
}

const isOffScreen = el => {
  const r = el.getBoundingClientRect();
  return r.bottom < 0 || r.top > innerHeight;
};

const VIEW_RENDERERS = { entries: renderEntries, agenda: renderAgenda, habits: renderHabits,
                         calendar: (...args) => (state.cal === 'week' ? renderWeek : renderCalendar)(...args) };

function renderAll() {
  document.querySelectorAll('[data-view]').forEach(a =>
    a.setAttribute('aria-current', a.dataset.view === state.view ? 'page' : 'false'));
  renderFilters();
  drawSearchNote();
  const view = $('view');
  if (!state.loaded) {
    view.replaceChildren(h('p', { class: state.loadError ? 'load-error' : 'muted loading' }, state.loadError ?? 'Loading…'));
    return;
  }
  const now = new Date();
  const shown = listedEntries();
  view.setAttribute('aria-busy', 'false');
  const ctx = { entries: shown, total: chosenList().length, finished: Boolean(state.finished), now, today: dayKey(now),
                handlers, limit: state.limit, onMore: showMore, redraw: render, selection: showSelection(),
                month: state.month, week: state.week, onCalendar: changes => setState(changes), words: searchWords() };
  VIEW_RENDERERS[state.view](view, ctx);
  const count = countText(shown, ctx);
  if ($('result-count').textContent !== count) $('result-count').textContent = count;
  drawOverdueFilter(ctx);
}

// How many open entries are late follows the clock, so it is counted at every render; the list of
// finished ones has none.
function drawOverdueFilter({ now }) {
  const button = $('show-overdue');
  button.hidden = Boolean(state.finished);
  button.setAttribute('aria-pressed', String(Boolean(state.overdue)));
  const late = state.finished ? '' : number(overdueCount(splitFinished(store.visible()).open, now));
  const count = button.querySelector('.count');
  if (count.textContent !== late) count.textContent = late;
}

// The next page of the view. With the focus on "Show more" (pressed, or reached with Tab, which
// scrolls it into view and so brings the page by itself), the focus goes on to the first entry
// brought, as a reader goes on. Kept on the next "Show more", it would be scrolled to, bring the
// page after, and so on until every entry was drawn.
function showMore() {
  const from = state.limit;
  const onMore = document.activeElement?.dataset?.key === 'more';
  state.limit += PAGE;
  render();
  const first = onMore && $('view').querySelectorAll('[data-key^="read:"], [data-key^="agenda:"]')[from];
  if (first) focusKey(first.dataset.key);
}

// Printed, a list holds every entry it would show, not only the pages drawn so far: paper has
// no "Show more". The pages drawn before come back after.
let limitBeforePrint = null;
addEventListener('beforeprint', () => {
  if (!state.loaded || limitBeforePrint !== null) return;
  limitBeforePrint = state.limit;
  state.limit = Infinity;
  render();
});
addEventListener('afterprint', () => {
  if (limitBeforePrint === null) return;
  state.limit = limitBeforePrint;
  limitBeforePrint = null;
  render();
});

// "9 entries", "2 of 9 entries"; in the other views what they show: "3 habits, 1 done today".
function countText(shown, { total, now, today }) {
  const plural = (n, one, many) => `${number(n)} ${n === 1 ? one : many}`;
  if (state.view === 'habits') {
    const habits = habitsOf(shown);
    const done = doneTodayCount(habits, today);
    return `${plural(habits.length, 'habit', 'habits')}, ${number(done)} done today`;
  }
  if (state.view === 'agenda') {
    const { dated, overdue } = datedCount(shown, now, today);
    return plural(dated, 'dated entry', 'dated entries') + (overdue ? `, ${number(overdue)} overdue` : '');
  }
  if (state.view === 'calendar' && state.cal === 'week') {
    const week = weekOf(state.week, today);
    const when = week === weekOf('', today) ? 'this week' : `in the week of ${formatShortDay(week)}`;
    return `${plural(weekCount(shown, state.week, today), 'dated entry', 'dated entries')} ${when}`;
  }
  if (state.view === 'calendar') {
    const month = monthOf(state.month, today);
    const when = month === monthOf('', today) ? 'this month' : `in ${formatMonth(month)}`;
    return `${plural(calendarCount(shown, state.month, today), 'dated entry', 'dated entries')} ${when}`;
  }
  const of = hasFilters(state) ? `${number(shown.length)} of ` : '';
  return of + (state.finished ? plural(total, 'finished entry', 'finished entries') : plural(total, 'entry', 'entries'));
}

// ---- Toasts --------------------------------------------------------------------------------

// Messages stack at the bottom. A plain message replaces the one before; a message with an
// action (Undo) stays for its own time, so several deletes can each be undone.
function toast(text, { action, onAction, ms = TOAST_MS, alert = false, onExpire } = {}) {
  const box = $('toast');
  if (!action) box.querySelectorAll('.toast.plain').forEach(el => el.dispatchEvent(new Event('dismiss')));
  let timer = null;
  const el = h('div', { class: `toast${alert ? ' alert' : ''}${action ? '' : ' plain'}`, role: alert ? 'alert' : null },
    h('span', {}, text),
    action ? h('button', { type: 'button', class: 'toast-action', onclick: () => { close(); onAction(); } }, action) : null,
    h('button', { type: 'button', class: 'toast-close', 'aria-label': 'Dismiss', onclick: () => { close(); onExpire?.(); } }, '×'));
  function close() {
    clearTimeout(timer);
    const hadFocus = el.contains(document.activeElement);
    el.remove();
    if (hadFocus) $('view').focus({ preventScroll: true });
  }
  el.addEventListener('dismiss', close);
  timer = setTimeout(() => { close(); onExpire?.(); }, ms);
  box.append(el);
  return { close, action: el.querySelector('.toast-action') };
}

function failed(what, err) {
  toast(failureText(what, err), { alert: true, ms: UNDO_MS });
}

function failureText(what, err) {
  if (!(err instanceof api.ApiError)) throw err;
  return err.offline ? `${what}: the server cannot be reached.` : `${what}: ${err.message}`;
}

// ---- Changes -------------------------------------------------------------------------------

// New entries whose create was sent but never answered (the connection broke): the server may
// have made them.
const unanswered = new Set();

// An edit carries the members the user changed onto the latest copy of the entry, and can be
// taken back for a while; a new entry is added as the server stored it, and answered (null when
// the server could not write it).
async function save(opened, body, { undoable = true, noticeHidden = true } = {}) {
  if (opened) {
    // A change of the entry on its way (a move, a rename, a check-in) is waited for and built on,
    // and one that comes while this is on its way waits for it: else whichever reached the
    // server last would take back the other's members.
    await changesSettled(opened.id);
    const before = store.get(opened.id) ?? opened;
    const merged = mergeEdit(opened, before, body);
    const sent = change(() => api.updateEntry({ ...merged, id: opened.id }));
    changing.set(opened.id, sent.then(() => true, () => false));
    try {
      await sent;
    } finally {
      changing.delete(opened.id);
    }
    const updated = store.updated(opened.id, merged, nowText());
    render();
    if (updated && undoable) offerUndoEdit(before, updated);
    if (updated && undoable) offerLinkUpdate(before.title, updated.title);
    return updated;
  }
  // Sent again after a create that got no answer: an entry that one made is changed to what the
  // form holds now rather than added a second time.
  const made = await madeBefore(body.id);
  if (made) {
    const { id, ...fields } = body;
    return save(made, fields, { undoable: false });
  }
  const stored = await create(body);
  if (stored !== NOT_SAVED) store.added(stored);
  render();
  if (stored !== NOT_SAVED && noticeHidden) noticeIfHidden(stored);
  return stored === NOT_SAVED ? null : stored;
}

// A new entry the view does not show (the search leaves it out, the agenda lists only dated
// entries, it sorts onto a page not drawn yet...) is named in a message that opens it, so that
// it is not taken for lost.
function noticeIfHidden(entry) {
  const id = CSS.escape(entry.id);
  if (reader.open || $('view').querySelector(`[data-id="${id}"], [data-key^="cal:${id}:"]`)) return;
  const note = toast(`Added “${titleOf(entry)}”, not shown here: ${hiddenReason(entry)}.`,
                     { action: 'Open', onAction: () => reader.show(store.get(entry.id) ?? entry, searchWords()) });
  note.action.setAttribute('aria-label', `Open “${titleOf(entry)}”`);
}

function hiddenReason(entry) {
  if (state.finished) return 'the list shows finished entries';
  if (filterEntries([entry], state).length === 0) return state.q ? 'the search leaves it out' : 'the filters leave it out';
  if (state.overdue && !isOverdue(entry, new Date())) return 'the list shows overdue entries';
  if (state.view === 'habits' && !isHabit(entry)) return 'it has no frequency';
  if ((state.view === 'agenda' || state.view === 'calendar') && !eventDate(entry)) return 'it has no date';
  if (state.view === 'agenda') return agendaPast(entry) ? 'it is among the past days' : 'it is further down the list';
  if (state.view === 'calendar') {
    return $('view').querySelector(`[data-key="cal-more:${eventDay(entry).key}"]`)
      ? 'its day holds more than fit' : `its day is in another ${state.cal === 'week' ? 'week' : 'month'}`;
  }
  return 'it is further down the list';
}

// Whether the agenda lists the entry among its past days, folded away; otherwise it is on a page
// of the agenda not drawn yet.
function agendaPast(entry) {
  const now = new Date();
  return agendaOf(listedEntries(), now, dayKey(now)).past.some(day => day.items.some(item => item.entry.id === entry.id));
}

// A saved edit that changed something offers Undo: the members it changed get back their values
// from before it (detail by detail), unless changed again since; the rest stays as it is by then.
function offerUndoEdit(before, after) {
  if (EDITABLE.every(key => sameJson(before[key], after[key]))) return;
  const undo = async () => {
    const latest = store.get(after.id);
    if (!latest) return;
    const body = undoEdit(before, after, latest);
    try {
      await change(() => api.updateEntry({ ...body, id: after.id }));
    } catch (err) {
      return failed('Could not undo the edit', err);
    }
    store.updated(after.id, body, nowText());
    render();
  };
  toast(`Saved “${titleOf(after)}”.`, { action: 'Undo', ms: UNDO_MS, onAction: undo });
}

// A rename leaves the links to the old title going nowhere (unless another entry has that title):
// a second message offers to write them as links to the new one, through the same path as a tag
// renamed everywhere, with Undo.
function offerLinkUpdate(from, to) {
  if (!from || !to || titleKey(from) === titleKey(to)) return;
  const ids = danglingLinks(links(), backlinks(), from);
  if (!ids.length) return;
  toast(`${entriesText(ids.length)} ${ids.length === 1 ? 'links' : 'link'} to the old title “${from}”.`,
        { action: 'Update links', ms: UNDO_MS, onAction: () => updateLinks(ids, from, to) });
}

async function updateLinks(ids, from, to) {
  if (changingMany) return void toast('Another change of many entries is on its way: try again when it is done.', { alert: true });
  const { changed, missed, reason } = await changeManyWithProgress(ids, latest => {
    const description = rewriteLinks(latest.description ?? '', from, to);
    return description === (latest.description ?? '') ? null : { description };
  }, n => `Updating links: ${number(n)} of ${entriesText(ids.length)}…`, 'Link update progress');
  const text = missed
    ? `Updated the links to “${to}” in ${number(changed.length)} of ${entriesText(changed.length + missed)}; the other ${number(missed)} still link to “${from}”: ${reason}`
    : `Updated the links to “${to}” in ${entriesText(changed.length)}.`;
  toast(text, changed.length ? { action: 'Undo', ms: UNDO_MS, alert: missed > 0, onAction: () => undoLinkUpdate(changed, from) }
                             : { alert: missed > 0, ms: UNDO_MS });
}

async function undoLinkUpdate(changed, from) {
  if (changingMany) return void toast('Another change of many entries is on its way: try Undo again when it is done.', { alert: true });
  const { changed: back, missed, reason } = await undoMany(changed,
    n => `Putting the links back: ${number(n)} of ${entriesText(changed.length)}…`, 'Link update progress');
  toast(missed ? `Put the links to “${from}” back in ${number(back.length)} of ${entriesText(back.length + missed)}: ${reason}`
               : `Put the links to “${from}” back in ${entriesText(back.length)}.`, { alert: missed > 0, ms: missed ? UNDO_MS : TOAST_MS });
}

// Creates an entry; a create whose answer never came is remembered by the id it was sent with.
async function create(body) {
  try {
    const stored = await change(() => api.createEntry(body));
    unanswered.delete(body.id);
    return stored;
  } catch (err) {
    if (body.id && err instanceof api.ApiError && err.offline) unanswered.add(body.id);
    throw err;
  }
}

// The entry made by an earlier create of `id` whose answer never came, now in the store; null when
// there was no such create or it made nothing.
async function madeBefore(id) {
  if (!unanswered.has(id)) return null;
  const made = (await api.listEntries()).find(e => e.id === id);
  if (!made) return null;
  unanswered.delete(id);
  store.added(made);
  return made;
}

// A delete hides the entry at once and is sent when its Undo has run out, or when the page is
// closed. So every delete can be undone, and an undone one keeps its creation time. The second
// click of a double click is ignored: it would land on the card that slid into the place.
const pendingDeletes = new Map(); // id -> its toast, shared by the entries deleted together
function removeEntry(entry, event) {
  if (event?.detail > 1 || pendingDeletes.has(entry.id)) return;
  removeEntries([entry.id], `Deleted “${titleOf(entry)}”.`, () => focusKey(`edit:${entry.id}`))
    .action.focus(); // the card and its button are gone; Undo is the sensible next step
}

// Deletes entries together, with one toast and one Undo for them all. `onUndone` follows an Undo.
// More than Recently deleted keeps are told of while the Undo still can take them all back.
function removeEntries(ids, text, onUndone) {
  ids = ids.filter(id => !pendingDeletes.has(id));
  if (ids.length > KEEP_MAX) text += ` Only the latest ${number(KEEP_MAX)} of them will stay in Recently deleted.`;
  for (const id of ids) store.hide(id);
  render();
  const note = toast(text, { action: 'Undo', ms: UNDO_MS,
                             onAction: () => undoDelete(ids, onUndone), onExpire: () => sendDeletes(ids) });
  for (const id of ids) pendingDeletes.set(id, note);
  return note;
}

function undoDelete(ids, onUndone) {
  const back = ids.filter(id => pendingDeletes.delete(id));
  if (!back.length) return;
  for (const id of back) store.unhide(id);
  render();
  onUndone?.(back);
}

// The deletes of `ids` still waiting, sent a few at a time; while the page is being closed, all at
// once, as nothing runs after. An entry the server would not delete shows again; the toast says
// how many were deleted and why the others were not. The entries go into "Recently deleted"
// before their deletes are sent: a page being closed may not live to hear the answers.
async function sendDeletes(ids, { keepalive = false } = {}) {
  const mine = ids.filter(id => pendingDeletes.has(id));
  if (!mine.length) return;
  for (const id of mine) {
    pendingDeletes.get(id).close();
    pendingDeletes.delete(id);
  }
  deletedEntries.add(mine.map(id => store.get(id)).filter(Boolean));
  let missed = 0, firstError = null;
  await fewAtOnce(mine, keepalive ? mine.length : MANY_AT_ONCE, async id => {
    try {
      await change(() => api.deleteEntry(id, { keepalive }));
      store.removed(id);
    } catch (err) {
      if (!(err instanceof api.ApiError)) throw err;
      deletedEntries.forget(id);
      store.unhide(id);
      missed += 1;
      firstError ??= err;
      if (err.status === 404) refreshShortly();
    }
  });
  render();
  if (!missed) return;
  if (mine.length === 1) return failed('Could not delete', firstError);
  toast(summaryText(what => `Deleted ${what}`, { total: mine.length, changed: mine.length - missed, missed,
                                                 reason: firstError.message }), { alert: true, ms: UNDO_MS });
}

// An entry deleted in this browser is added again with its id and all it held, as the newest
// entry: the server gives each new entry the time it is added. One already back (restored in
// another tab, or made by a restore whose answer was lost) is not added twice.
const deletedEntries = new DeletedEntries();
async function restoreDeleted({ entry }) {
  const title = titleOf(entry);
  try {
    if (!store.get(entry.id) && !await madeBefore(entry.id)) {
      const stored = await create({ ...updateBody(entry), id: entry.id, updated_at: entry.updated_at ?? null });
      if (stored !== NOT_SAVED) store.added(stored);
    }
  } catch (err) {
    return { back: false, text: failureText(`Could not restore “${title}”`, err) };
  }
  deletedEntries.forget(entry.id);
  render();
  return { back: true, text: `Restored “${title}”.` };
}

window.addEventListener('pagehide', () => sendDeletes([...pendingDeletes.keys()], { keepalive: true }));

// A change to some members of an entry (its details, its date), one at a time per entry and built
// on the latest copy of it: a second click before the first is stored would work from the same,
// stale copy. `makeChanges(latest)` gives the members that change; every other member is sent as
// it is. It shows at once and is taken back if the server refuses it. Answers whether the server
// took it.
const changing = new Map(); // id -> the change on its way

// Resolves once no change of entry `id` is on its way: what waits builds on what came before it.
async function changesSettled(id) {
  while (changing.has(id)) await changing.get(id);
}
function changeEntry(entry, makeChanges, failure) {
  const latest = store.get(entry.id);
  if (!latest || changing.has(entry.id)) return Promise.resolve(false);
  const body = updateBody({ ...latest, ...makeChanges(latest) });
  const shown = store.updated(entry.id, body, nowText());
  render();
  const sent = (async () => {
    try {
      await change(() => api.updateEntry({ ...body, id: entry.id }));
      return true;
    } catch (err) {
      if (store.get(entry.id) === shown) store.replaced(latest);
      render();
      failed(failure, err);
      if (err.status === 404) refreshShortly();
      return false;
    } finally {
      changing.delete(entry.id);
    }
  })();
  changing.set(entry.id, sent);
  return sent;
}

const changeDetails = (entry, makeDetails, failure) =>
  changeEntry(entry, latest => ({ details: makeDetails(latest.details) }), failure);

const checkIn = (entry, day) => changeDetails(entry, d => toggleDone(d, day), 'Could not record the check-in');
const skipDay = (entry, day) => changeDetails(entry, d => toggleSkipped(d, day), 'Could not record the skipped day');

// Pausing (or resuming) a habit changes `details.paused` alone, from today, with an Undo that
// puts the pauses back as they were. The focus stays on the button, which turns from one into
// the other.
async function setPaused(entry, paused) {
  await changesSettled(entry.id);
  const before = store.get(entry.id)?.details?.paused;
  const today = dayKey(new Date());
  const sent = changeDetails(entry, d => (paused ? pauseFrom(d, today) : resumeOn(d, today)),
                             paused ? 'Could not pause' : 'Could not resume');
  const undo = async () => {
    if (!await sent) return;
    await changesSettled(entry.id); // a check-in made meanwhile, say
    await changeDetails(entry, d => {
      const { paused: _, ...rest } = d ?? {};
      return before === undefined ? rest : { ...rest, paused: before };
    }, 'Could not undo');
    focusKey(`pause:${entry.id}`);
  };
  const note = toast(`${paused ? 'Paused' : 'Resumed'} “${titleOf(entry)}”.`, { action: 'Undo', ms: UNDO_MS, onAction: undo });
  if (!await sent) note.close();
}
// Skipping one occurrence of a repeating event (or bringing a skipped one back) changes that day
// of `details.skipped` alone, through the same path as a check-in, with an Undo that turns it
// back. Skipped where it was shown, the occurrence is gone from there, and so is the button
// pressed: the focus goes to Undo, which brings it back to `focusTo`. From the reader, which
// shows the change in place, the focus stays there.
async function skipOccurrence(entry, day, skip, { focusTo = null, inReader = false } = {}) {
  await changesSettled(entry.id);
  const latest = store.get(entry.id);
  if (!latest || !canSkip(latest)) return;
  const title = titleOf(latest);
  const sent = changeDetails(latest, d => setSkipped(d, day, skip), `Could not ${skip ? 'skip' : 'bring back'} “${title}” on ${formatShortDay(day)}`);
  const undo = async () => {
    if (!await sent) return;
    await changesSettled(entry.id);
    await changeDetails(entry, d => setSkipped(d, day, !skip), 'Could not undo');
    if (focusTo) focusKey(focusTo);
  };
  const text = skip ? `Skipped “${title}” on ${formatShortDay(day)}.` : `“${title}” is back on ${formatShortDay(day)}.`;
  const note = toast(text, { action: 'Undo', ms: UNDO_MS, onAction: undo });
  const at = document.activeElement;
  if (!inReader && (!at || at === document.body || !at.isConnected)) note.action.focus();
  if (!await sent) note.close();
}

// One occurrence of a repeating event changed on its own: the form opens on a new entry made
// from the series as that occurrence is (duplicate.js), whose draft is kept apart from any other
// new entry's. Only once it is added does the series skip the day (skipChangedOccurrence).
function changeOccurrence(entry, day) {
  const series = store.get(entry.id);
  const prefill = series && canSkip(series) ? occurrenceCopy(series, day) : null;
  if (prefill) showForm(null, prefill, { draft: occurrenceDraft(series.id, day) });
}

// The new entry `made` of a changed occurrence is added: its series skips the day, and one toast
// says so, whose Undo deletes the new entry (kept in Recently deleted if it was changed since) and
// brings the day back. Answers whether the series skips it; when it cannot (the series is gone
// or no longer repeats), the new entry stays as any other.
async function skipChangedOccurrence({ id, day }, made) {
  await changesSettled(id);
  const series = store.get(id);
  if (!series || !canSkip(series)) return false;
  const title = titleOf(series), when = formatShortDay(day);
  const sent = changeDetails(series, d => setSkipped(d, day, true), `Could not skip “${title}” on ${when}`);
  const undo = async () => {
    await changesSettled(made.id);
    const latest = store.get(made.id);
    if (latest && !pendingDeletes.has(made.id)) {
      try {
        await change(() => api.deleteEntry(made.id));
      } catch (err) {
        return failed(`Could not take back the change of “${title}”`, err);
      }
      if (latest.updated_at) deletedEntries.add([latest]);
      store.removed(made.id);
      render();
    }
    if (await sent) {
      await changesSettled(id);
      await changeDetails(series, d => setSkipped(d, day, false), 'Could not undo');
    }
    focusKey(`cal:${id}:${day}`) || focusKey(`agenda:${id}`);
  };
  const note = toast(`Changed “${title}” on ${when}: it is an entry of its own now, which the series skips.`,
                     { action: 'Undo', ms: UNDO_MS, onAction: undo });
  if (!await sent) note.close();
  return true;
}

// Where the focus goes for an entry the view shows: its item in the calendar or the agenda, or
// its card; null when it shows nowhere here.
function focusKeyOf(id) {
  const q = CSS.escape(id);
  return $('view').querySelector(`[data-key^="cal:${q}:"], [data-key="agenda:${q}"], [data-key="read:${q}"]`)?.dataset.key ?? null;
}

const setTarget = (entry, target) => changeDetails(entry, d => withTarget(d, target), 'Could not set the target');

// A checklist item ticked (or not) shows so at once. The saves of an entry's ticks go one at a
// time: each asks the server for the entry as it is now and sets the boxes of the ticks not yet
// sent in that copy's description, found by position and text, so quick ticks all land and a
// change made meanwhile elsewhere (another member, another line, by another tab or not) stays.
// A tick whose item is no longer there is said, not guessed at. A refused save takes the boxes
// back to the entry as last stored.
const tickRuns = new Map(); // id -> { ticks: [{ item, checked }] not yet sent, stored, shown }
function toggleItem(entry, item, checked) {
  const id = entry.id;
  const latest = store.get(id);
  const description = latest && setItem(latest.description, item, checked);
  if (description === null) return itemGone();
  let run = tickRuns.get(id);
  const sending = Boolean(run);
  if (!run) tickRuns.set(id, run = { ticks: [], stored: latest, shown: null });
  run.ticks.push({ item, checked });
  run.shown = store.updated(id, { ...updateBody(latest), description }, nowText());
  render();
  if (!sending) sendTicks(id, run);
}

function itemGone() {
  toast('This item is no longer in the entry as it is now: the list is shown again.', { alert: true });
  refreshShortly();
}

// The ticks set in a description, and whether one of them no longer has its item there.
function withTicks(description, ticks) {
  let gone = false;
  for (const { item, checked } of ticks) {
    const next = setItem(description, item, checked);
    if (next === null) gone = true;
    else description = next;
  }
  return { description, gone };
}

async function sendTicks(id, run) {
  // After a change of the entry on its way (a move, a rename): the listing read next would not
  // have it yet, and the ticks sent on that copy would take it back. Others wait for the ticks.
  await changesSettled(id);
  let sent;
  changing.set(id, new Promise(resolve => { sent = resolve; }));
  try {
    while (run.ticks.length) {
      const ticks = run.ticks.splice(0);
      let body;
      try {
        const latest = (await api.listEntries()).find(e => e.id === id);
        if (!latest) return itemGone(); // deleted elsewhere
        const { description, gone } = withTicks(latest.description ?? '', ticks);
        if (gone) itemGone();
        body = { ...updateBody(latest), description };
        await change(() => api.updateEntry({ ...body, id }));
      } catch (err) {
        // A copy of its own: the card drawn for the stored copy holds the box as it was clicked.
        if (store.get(id) === run.shown) store.replaced({ ...run.stored });
        render();
        failed('Could not save the checklist', err);
        if (err.status === 404 || err.offline) refreshShortly();
        return;
      }
      // The entry as saved, with the ticks made while it was on its way shown on it.
      const { description } = withTicks(body.description, run.ticks);
      run.stored = store.updated(id, body, nowText()) ?? run.stored;
      run.shown = run.ticks.length && store.get(id) === run.stored
        ? store.updated(id, { ...body, description }, nowText()) : store.get(id);
      render();
    }
  } finally {
    tickRuns.delete(id);
    changing.delete(id);
    sent(true);
  }
}

// Pinning (or unpinning) changes `details.pinned` alone, through the same path as a check-in,
// after any change of the entry already on its way. The card moves at once; the focus follows
// its button by the data-key the two share.
async function setPinned(entry, pinned) {
  await changesSettled(entry.id);
  return changeDetails(entry, d => withPinned(d, pinned), pinned ? 'Could not pin' : 'Could not unpin');
}

// Finishing (or restoring) moves the entry to the other list at once, with an Undo that puts its
// finishing time back as it was.
async function setFinished(entry, done) {
  const before = store.get(entry.id)?.details?.done_at;
  const sent = changeDetails(entry, d => (done ? finish(d, new Date()) : restore(d)),
                             done ? 'Could not finish' : 'Could not restore');
  const undo = async () => {
    if (!await sent) return;
    await changesSettled(entry.id);
    await changeDetails(entry, d => (before === undefined ? restore(d) : { ...d, done_at: before }), 'Could not undo');
    // Back on its card, or in the agenda, which lists it by its title.
    focusKey(`read:${entry.id}`) || focusKey(`agenda:${entry.id}`);
  };
  const note = toast(`${done ? 'Finished' : 'Restored'} “${titleOf(entry)}”.`, { action: 'Undo', ms: UNDO_MS, onAction: undo });
  // The card and the button pressed are gone from this list: Undo is the sensible next step.
  const at = document.activeElement;
  if (!at || at === document.body || !at.isConnected) note.action.focus();
  if (!await sent) note.close();
}

// An event moved to another day (dragged in the calendar, or moved there with Alt and an arrow
// key) changes its date alone, and its end (ends.js) by as many days, through the same path as a
// check-in: a timed one keeps its local time, a day without a time stays one, and a repeating one
// moves its whole series by as many days as the occurrence moved. Undo puts the date and the end
// back, unless the entry was changed meanwhile.
// Moves made quickly one after another (Alt+Right pressed three times) wait for each other.
// `focus`: the item keeps the focus on its new day (shown in its month if it left the grid);
// `minutes`: it moves that much on the clock too (let go at another hour of the week's grid).
async function moveEntry(entry, fromDay, toDay, { focus = false, focusTo = null, minutes = 0 } = {}) {
  await changesSettled(entry.id);
  const latest = store.get(entry.id);
  const days = daysBetween(fromDay, toDay);
  const shifted = latest && (days || minutes) ? shiftInstant(latest.event_date, days) : null;
  const moved = shifted && minutes ? shiftMinutes(shifted, minutes) : shifted;
  if (!moved) return;
  const before = latest.event_date;
  const endBefore = endTextOf(latest.details);
  const skippedBefore = latest.details?.skipped;
  // The skipped occurrences of a series go along as its start moved (a move across midnight on
  // the clock included), each to its place in the moved series, so the same occurrences stay skipped.
  const rule = recurrenceOf(latest.frequency);
  const [fromKey, toKey] = [eventDay(latest).key, eventDayKey(parseInstant(moved))];
  const dayShift = rule ? daysBetween(fromKey, toKey) : 0;
  const movedDetails = shiftSkipped(shiftEnd(latest.details, days, minutes), dayShift, day => movedOccurrence(fromKey, toKey, rule, day));
  const title = titleOf(latest);
  const sent = changeEntry(latest, () => ({ event_date: moved, details: movedDetails }), `Could not move “${title}”`);
  if (focus) followTo(`cal:${entry.id}:${toDay}`, toDay);
  if (focusTo) focusKey(focusTo);
  const saved = updateBody({ ...latest, event_date: moved, details: movedDetails });
  const undo = async () => {
    if (!await sent) return;
    await changesSettled(entry.id);
    const now = store.get(entry.id);
    const same = now && parseInstant(now.event_date)?.getTime() === parseInstant(moved).getTime() &&
      sameJson({ ...updateBody(now), event_date: null }, { ...saved, event_date: null });
    if (!same) return void toast(`“${title}” was changed meanwhile, so its date stays as it is now.`);
    const details = { ...now.details };
    if (endBefore !== null) details[END_DETAIL] = endBefore;
    if (skippedBefore !== undefined) details.skipped = skippedBefore;
    const back = endBefore === null && skippedBefore === undefined ? {} : { details };
    await changeEntry(now, () => ({ event_date: before, ...back }), `Could not move “${title}” back`);
    if (focus) followTo(`cal:${entry.id}:${fromDay}`, fromDay);
  };
  const day = minutes ? `${formatShortDay(toDay)}, ${formatTime(parseInstant(moved))}` : formatShortDay(toDay);
  const later = `${Math.abs(days)} ${Math.abs(days) === 1 ? 'day' : 'days'} ${days > 0 ? 'later' : 'earlier'}`;
  const every = [days ? later : '', minutes ? 'at that time' : ''].filter(Boolean).join(' ');
  const text = recurrenceOf(latest.frequency)
    ? `Moved the series of “${title}” to ${day}, every occurrence ${every}.`
    : `Moved “${title}” to ${day}.`;
  const note = toast(text, { action: 'Undo', ms: UNDO_MS, onAction: undo });
  sent.then(ok => { if (!ok) note.close(); });
}

// The focus on the element of `key`, in the calendar's month (or week) of `day` if the one shown lacks it.
function followTo(key, day) {
  if (state.view !== 'calendar') return;
  if (state.cal === 'week') {
    const week = weekStart(day);
    if (!focusKey(key)) setState({ week: week === weekOf('', dayKey(new Date())) ? '' : week });
    focusKey(key);
    // On a phone the week shows a few days at a time, and the day moved to may be off its side.
    requestAnimationFrame(() => {
      const el = document.activeElement;
      if (el?.dataset.key === key) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    });
    return;
  }
  if (!document.querySelector(`td[data-day="${CSS.escape(day)}"]`)) setState({ month: day.slice(0, -3) });
  if (focusKey(key)) return;
  openDay(day); // too full to show the item among the few it shows
  render();
  focusKey(key);
}

// The quick-add line (quickadd.js).
const quick = wireQuickAdd($('quick-add'), { store, create, madeBefore, unanswered, NOT_SAVED, nowText, render, noticeIfHidden });

// ---- Renaming a tag ------------------------------------------------------------------------

// "Rename #tag…" beside the active tag's chip opens a small form in its place: the name, Save and
// Cancel (or Esc), with the focus in the field and, once closed, back on the chip.
function renameTagButton(tag) {
  return h('button', { type: 'button', class: 'quiet rename-tag', onclick: () => openTagRename(tag) }, `Rename #${tag}…`);
}

function openTagRename(tag) {
  const opener = $('active-tag').querySelector('.rename-tag');
  if (!opener) return;
  const input = h('input', { id: 'rename-tag-name', value: tag, list: 'tag-options', spellcheck: 'false', autocomplete: 'off',
                             'aria-describedby': 'rename-tag-error' });
  const error = h('p', { id: 'rename-tag-error', class: 'field-error', role: 'alert', hidden: true });
  const save = h('button', { type: 'submit', class: 'primary' }, 'Save');
  const form = h('form', { class: 'tag-rename', onsubmit: submit,
                           onkeydown: e => { if (e.key === 'Escape') { e.preventDefault(); close(); } } },
    h('label', { for: 'rename-tag-name' }, `New name for #${tag}`), input, save,
    h('button', { type: 'button', onclick: () => close() }, 'Cancel'), error);
  opener.replaceWith(form);
  input.focus();
  input.select();

  function close() {
    if (!form.isConnected) return;
    form.replaceWith(renameTagButton(tag));
    focusKey('tag-filter');
  }
  function refuse(text) {
    error.textContent = text;
    error.hidden = false;
    input.setAttribute('aria-invalid', 'true');
    input.focus();
  }
  async function submit(e) {
    e.preventDefault();
    if (save.disabled) return;
    const { name, error: refusal } = readTagName(input.value);
    if (refusal) return refuse(refusal);
    if (name === tag) return close();
    if (changingMany) return refuse('Another change of many entries is on its way: try again when it is done.');
    save.disabled = true;
    save.textContent = 'Saving…';
    form.setAttribute('aria-busy', 'true');
    await renameTagEverywhere(tag, name);
    close(); // still open when the filter stayed on the old tag
  }
}

// Edits of many entries (a tag renamed, the entries selected), one entry at a time, each edit
// built on the latest copy of its entry: `changesOf(latest)` gives the members that change, or
// null to leave the entry as it is. A few edits are on their way at once (the server makes
// changes that come in together durable together), never more, so thousands of entries neither
// wait for each answer in turn nor flood the server. After a failure the rest would share (the
// server gone, or unable to write its file) nothing more is sent, so the entries not sent keep
// what they had. Answers the entries changed ({ id, before, after }: the copy the edit was built
// on and the body sent), how many were not (refused or not sent) and the first reason.
let changingMany = false;
async function changeMany(ids, changesOf, progress) {
  const changed = [];
  let done = 0, failed = 0, stopped = false, reason = '';
  const one = async id => {
    await changesSettled(id);
    const latest = store.get(id);
    const changes = latest && changesOf(latest);
    if (!changes) return;
    const body = updateBody({ ...latest, ...changes });
    const sent = (async () => {
      try {
        const saved = await change(() => api.updateEntry({ ...body, id }));
        // Not written to the file, but made in the server's memory: it counts as changed (and
        // can be undone), and nothing more is sent while the file cannot be written.
        store.updated(id, body, nowText());
        changed.push({ id, before: latest, after: body });
        if (saved === NOT_SAVED) {
          reason ||= $('disk-text').textContent;
          stopped = true;
        }
      } catch (err) {
        if (!(err instanceof api.ApiError)) throw err;
        failed += 1;
        reason ||= err.message;
        stopped ||= err.offline;
        if (err.status === 404) refreshShortly();
      } finally {
        changing.delete(id);
      }
    })();
    changing.set(id, sent);
    await sent;
  };
  changingMany = true;
  let started;
  try {
    started = await fewAtOnce(ids, MANY_AT_ONCE, async id => { await one(id); progress?.(++done); }, () => stopped);
  } finally {
    changingMany = false;
  }
  return { changed, missed: failed + ids.length - started, reason };
}

// Work on many entries shows its progress above the list, gone once the work is done.
async function changeManyWithProgress(ids, changesOf, textOf, label = 'Progress') {
  const progress = ids.length >= PROGRESS_FROM ? showProgress(ids.length, label, textOf) : null;
  progress?.(0);
  try {
    return await changeMany(ids, changesOf, progress);
  } finally {
    if (progress) $('import-summary').hidden = true;
    render();
  }
}

// Takes back the edits `changed` (as changeMany answers them) on the entries as they are now:
// each member and detail they changed gets its value from before, unless changed again since.
function undoMany(changed, textOf, label) {
  const byId = new Map(changed.map(c => [c.id, c]));
  return changeManyWithProgress([...byId.keys()], latest => {
    const { before, after } = byId.get(latest.id);
    const body = undoEdit(before, after, latest);
    return sameJson(updateBody({ ...latest, ...body }), updateBody(latest)) ? null : body;
  }, textOf, label);
}

// Renames the tag on every entry carrying it, finished ones too; an entry that carries the new name
// already is left with it once. The toast says how it went and offers Undo; the filter follows
// the tag to its new name, or stays on the old one while some entries still carry it.
async function renameTagEverywhere(from, to) {
  const ids = store.visible().filter(e => (e.tags ?? []).includes(from)).map(e => e.id);
  if (!ids.length) return void toast(`No entry carries #${from}.`);
  const { changed, missed, reason } = await changeManyWithProgress(ids, latest => {
    const tags = renameTag(latest.tags ?? [], from, to);
    return tags === latest.tags ? null : { tags };
  }, n => `Renaming #${from} to #${to}: ${number(n)} of ${number(ids.length)} entries…`, 'Rename progress');
  const text = missed
    ? `Renamed #${from} to #${to} on ${number(changed.length)} of ${entriesText(changed.length + missed)}; the other ${number(missed)} keep #${from}: ${reason}`
    : `Renamed #${from} to #${to} on ${entriesText(changed.length)}.`;
  toast(text, changed.length ? { action: 'Undo', ms: UNDO_MS, alert: missed > 0, onAction: () => undoRename(from, to, changed) }
                             : { alert: true, ms: UNDO_MS });
  if (!missed && state.tag === from) setState({ tag: to });
  const at = document.activeElement;
  if (!at || at === document.body || !at.isConnected) focusKey('tag-filter');
}

// What an Undo of a change of tags says of the entries whose tags were changed meanwhile, which
// keep them as they are now.
const keptTagsText = kept => (kept ? ` ${entriesText(kept)} changed meanwhile kept ${kept === 1 ? 'its' : 'their'} tags.` : '');

// Undo puts the old tag lists back on the entries that still carry the list the rename gave
// them; an entry whose tags were changed meanwhile keeps them as they are now.
async function undoRename(from, to, changed) {
  if (changingMany) return void toast('Another change of many entries is on its way: try Undo again when it is done.', { alert: true });
  const { changed: back, missed, reason } = await undoMany(changed,
    n => `Putting #${from} back: ${number(n)} of ${number(changed.length)} entries…`, 'Rename progress');
  const keptText = keptTagsText(changed.length - back.length - missed);
  const text = missed
    ? `Put #${from} back on ${number(back.length)} of ${entriesText(back.length + missed)}; the other ${number(missed)} keep #${to}: ${reason}${keptText}`
    : `Put #${from} back on ${entriesText(back.length)}.${keptText}`;
  toast(text, { alert: missed > 0, ms: missed ? UNDO_MS : TOAST_MS });
  if (!missed && back.length && state.tag === to) setState({ tag: from });
}

// A tag taken off every entry carrying it, finished ones too; the filter on it goes with it.
// Undo puts it back on the entries still as the removal left them.
async function untagEverywhere(tag) {
  if (changingMany) return void toast('Another change of many entries is on its way: try again when it is done.', { alert: true });
  const ids = store.visible().filter(e => (e.tags ?? []).includes(tag)).map(e => e.id);
  if (!ids.length) return void toast(`No entry carries #${tag}.`);
  const { changed, missed, reason } = await changeManyWithProgress(ids, latest => {
    const tags = latest.tags ?? [];
    return tags.includes(tag) ? { tags: tags.filter(t => t !== tag) } : null;
  }, n => `Removing #${tag}: ${number(n)} of ${number(ids.length)} entries…`, 'Removal progress');
  const text = missed
    ? `Removed #${tag} from ${number(changed.length)} of ${entriesText(changed.length + missed)}; the other ${number(missed)} keep it: ${reason}`
    : `Removed #${tag} from ${entriesText(changed.length)}.`;
  const note = toast(text, changed.length ? { action: 'Undo', ms: UNDO_MS, alert: missed > 0, onAction: () => undoUntag(tag, changed) }
                                          : { alert: true, ms: UNDO_MS });
  if (!missed && state.tag === tag) setState({ tag: '' });
  // The button pressed went with the filter: the focus goes to Undo, as after a delete.
  const at = document.activeElement;
  if (!at || at === document.body || !at.isConnected) note.action ? note.action.focus() : $('view').focus();
}

async function undoUntag(tag, changed) {
  if (changingMany) return void toast('Another change of many entries is on its way: try Undo again when it is done.', { alert: true });
  const { changed: back, missed, reason } = await undoMany(changed,
    n => `Putting #${tag} back: ${number(n)} of ${number(changed.length)} entries…`, 'Removal progress');
  const keptText = keptTagsText(changed.length - back.length - missed);
  toast(missed ? `Put #${tag} back on ${number(back.length)} of ${entriesText(back.length + missed)}: ${reason}${keptText}`
               : `Put #${tag} back on ${entriesText(back.length)}.${keptText}`, { alert: missed > 0, ms: missed ? UNDO_MS : TOAST_MS });
}

// ---- Acting on the entries selected --------------------------------------------------------

// "Select" puts a box on every card of the entries and habits lists; the bar over the list acts
// on the entries selected, through the same paths as the tag rename (edits) and the delete (Undo
// first, sent after it). The selection ends on Esc, "Done" or a switch to another view.
const selection = new Selection();
const selectionBar = new SelectionBar($('selection-bar'), {
  onAll: () => { selection.selectAll(shownIds()); render(); },
  onNone: () => { selection.selectAll([]); render(); },
  onDone: () => leaveSelection(),
  onAction: (action, tag) => actOnSelected(action, tag),
});

// The ids of every entry the view lets through, in its order, beyond the page drawn too.
const shownIds = () => entriesInView().map(e => e.id);

function showSelection() {
  const selectable = state.view === 'entries' || state.view === 'habits';
  if (!selectable && selection.on) selection.stop();
  $('select-mode').hidden = !selectable;
  $('select-mode').setAttribute('aria-pressed', String(selection.on));
  const ids = selection.on ? shownIds() : [];
  selection.keepShown(ids);
  selectionBar.update({ on: selection.on, selected: selection.size, shown: ids.length, finished: Boolean(state.finished) });
  return selection;
}

function leaveSelection() {
  selection.stop();
  render();
  $('select-mode').focus();
}

async function actOnSelected(action, tag) {
  const ids = shownIds().filter(id => selection.has(id));
  if (!ids.length) return;
  if (action === 'delete') {
    // Brought back by Undo, they are selected again while the selection is still on.
    const note = removeEntries(ids, `Deleted ${entriesText(ids.length)}.`, back => { if (selection.on) selection.add(back); render(); });
    return keepFocusNear(note);
  }
  if (changingMany) return void toast('Another change of many entries is on its way: try again when it is done.', { alert: true });
  const { changesOf, says } = ACTIONS[action](tag);
  const { changed, missed, reason } = await changeManyWithProgress(ids, changesOf,
    n => `${says(`${number(n)} of ${entriesText(ids.length)}`)}…`);
  keepFocusNear(toast(summaryText(says, { total: ids.length, changed: changed.length, missed, reason }),
    changed.length ? { action: 'Undo', ms: UNDO_MS, alert: missed > 0, onAction: () => undoSelected(changed) }
                   : { alert: missed > 0, ms: missed ? UNDO_MS : TOAST_MS }));
}

// The button pressed is disabled once the entries it acted on have left the list (and with them
// the selection): the focus goes to the toast's Undo, or to "Done" when it has none.
function keepFocusNear(note) {
  const at = document.activeElement;
  if (at && at !== document.body && at.isConnected && !at.disabled) return;
  if (note.action) note.action.focus();
  else focusKey('select-done');
}

async function undoSelected(changed) {
  if (changingMany) return void toast('Another change of many entries is on its way: try Undo again when it is done.', { alert: true });
  const { changed: back, missed, reason } = await undoMany(changed,
    n => `Putting back ${number(n)} of ${entriesText(changed.length)}…`);
  toast(undoText({ total: changed.length, changed: back.length, missed, reason }),
        { alert: missed > 0, ms: missed ? UNDO_MS : TOAST_MS });
}

// ---- Backup --------------------------------------------------------------------------------

function download(text, type, extension) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = h('a', { href: url, download: exportFileName(dayKey(new Date()), extension) });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

async function exportAll() {
  $('backup-menu').open = false;
  try {
    download(exportText(await api.listEntries()), 'application/json', 'json');
    backupNotes.backedUp();
    showBackupReminder();
  } catch (err) {
    failed('Could not export', err);
  }
}

// The offer of a backup (see backupreminder.js), and what the Backup menu says of the last one.
const backupNotes = new BackupNotes();
function showBackupReminder() {
  const notes = backupNotes.read();
  const due = state.loaded ? backupDue(store.all, notes, deletedEntries.list()[0]?.deleted_at ?? null) : null;
  const banner = $('backup-reminder');
  if (due) {
    const text = due.last
      ? `The last backup from this browser was ${number(daysBetween(dayKey(parseInstant(due.last)), dayKey(new Date())))} days ago, and ${store.all.length === 1 ? 'your entry has' : 'your entries have'} changed since.`
      : `No backup of your ${number(store.all.length)} ${store.all.length === 1 ? 'entry' : 'entries'} has been downloaded from this browser yet.`;
    // Written only when it changes: the banner is a status, read out anew at every change.
    if ($('backup-reminder-text').textContent !== text) $('backup-reminder-text').textContent = text;
  }
  if (due && banner.hidden) banner.hidden = false;
  else if (!due && !banner.hidden) hideKeepingFocus(banner);
  $('backup-last').textContent = notes.last ? `Last backup from this browser: ${formatAgo(parseInstant(notes.last), new Date())}.`
                                            : 'No backup downloaded from this browser yet.';
  $('backup-remind').checked = !notes.off;
}

// What the view shows, after the filters and the search, in its order: the habits in the habits
// view, the dated entries in the agenda.
function entriesInView() {
  const shown = listedEntries();
  if (state.view === 'habits') return habitsOf(shown);
  if (state.view === 'agenda') return shown.filter(eventDate);
  return shown;
}

function exportShown(format) {
  $('export-menu').open = false;
  if (format === 'csv') download(csvText(entriesInView()), 'text/csv;charset=utf-8', 'csv');
  else if (format === 'md') download(markdownText(entriesInView(), new Date()), 'text/markdown;charset=utf-8', 'md');
  else download(icsCalendar(entriesInView(), new Date()), 'text/calendar;charset=utf-8', 'ics');
}

// Imports (imports.js), and the box above the list that shows their progress and what they did,
// which work on many entries shows its progress in too.
const { importFiles, showProgress, hideKeepingFocus } = wireImports(
  { summary: $('import-summary'), view: $('view'), menu: $('backup-menu') },
  { store, change, NOT_SAVED, toast, refreshShortly, render });

// ---- Wiring --------------------------------------------------------------------------------

// After the form, the focus goes back where the user was, or to the entry just saved. Where the
// user was is kept by its data-key: a save redraws the view, and with it the element the form
// was opened from (a day's item in the calendar, say).
let formOpener = null;
// The quick-add line a form was opened from with "More…": once that form adds its entry, the line
// (if still as it was) is done with, as after Enter, and not left to be added a second time.
let quickMoreLine = null;

function showForm(entry, prefill, options) {
  if (form.open) return;
  quickMoreLine = null;
  formOpener = document.activeElement?.dataset?.key ?? null;
  form.show(entry, prefill, options);
}

// Today's journal opens to be written in: the entry when there is one, else a new one for today.
function openJournal() {
  const today = dayKey(new Date());
  const entry = todaysJournal(store.visible(), today);
  if (entry) showForm(entry, {}, { write: true });
  else showForm(null, journalPrefill(today), { draft: JOURNAL_DRAFT });
}

const form = new EntryForm($('entry-dialog'), {
  onSave: async (opened, body, draftKey) => {
    const occurrence = opened ? null : occurrenceOfDraft(draftKey);
    const opener = formOpener;
    const saved = await save(opened, body, { noticeHidden: !occurrence });
    if (!opened && saved && quickMoreLine !== null && $('quick-title').value === quickMoreLine) {
      quick.emptyLine();
    }
    // The occurrence it replaces has left the view: the focus goes to the new entry after the
    // form, unless another form has been opened meanwhile.
    if (occurrence && await skipChangedOccurrence(occurrence, saved ?? body)) {
      if (formOpener === opener) formOpener = focusKeyOf(body.id) ?? opener;
    } else if (occurrence) noticeIfHidden(saved ?? body);
    return saved;
  },
  // A change of one occurrence added though its answer was lost (the connection dropped, the page
  // was closed) is found by a later listing: only then does its series skip the day.
  onMade: (draftKey, made) => {
    const occurrence = occurrenceOfDraft(draftKey);
    if (occurrence) skipChangedOccurrence(occurrence, made);
  },
  onClosed: ({ draftKept, entry, draftKey }) => {
    if (draftKept) toast(entry ? `Your changes to “${titleOf(entry)}” are kept: open it again to carry on.`
                         : draftKey === JOURNAL_DRAFT ? 'Your journal is kept as a draft: press Journal to carry on.'
                         : occurrenceOfDraft(draftKey) ? changeKeptText(occurrenceOfDraft(draftKey))
                         : 'Your new entry is kept as a draft: press New to carry on.');
    const at = document.activeElement;
    if (!at || at === document.body || !at.isConnected || $('entry-dialog').contains(at)) {
      if (!((formOpener && focusKey(formOpener)) || (entry && focusKey(`edit:${entry.id}`)))) $('new-entry').focus();
    }
  },
});

function changeKeptText({ id, day }) {
  const series = store.get(id);
  return `Your change of ${series ? `“${titleOf(series)}”` : 'the event'} on ${formatShortDay(day)} is kept as a draft: `
       + 'choose “Change this one…” on that day again to carry on.';
}

// The reader hands on to the form or to finishing; closed, it puts the focus back on the entry,
// where a render may have replaced the element it was opened from.
const reader = new Reader({
  onEdit: entry => showForm(store.get(entry.id) ?? entry),
  onDuplicate: entry => showForm(null, copyOf(store.get(entry.id) ?? entry)),
  onToggleItem: (entry, item, checked) => toggleItem(entry, item, checked),
  onSkip: (entry, day, skip) => skipOccurrence(entry, day, skip, { inReader: true }),
  onChangeOne: (entry, day) => changeOccurrence(entry, day),
  onFinish: entry => setFinished(entry, true),
  onRestore: entry => setFinished(entry, false),
  onMake: title => makeLinked(title),
  links: { index: links, backlinks, target: linkedEntry,
           linkedFrom: entry => linkedFrom(backlinks(), entry, links()).map(id => store.get(id)).filter(Boolean) },
  find: id => store.get(id),
  onClosed: entry => {
    const at = document.activeElement;
    if (!at || at === document.body || !at.isConnected) focusKey(`read:${entry.id}`);
  },
});
const shortcuts = new ShortcutsScreen();
const listKey = wireListKeys($('view'), { edit: id => { if (store.get(id)) handlers.onEdit(store.get(id)); } });
const deletedScreen = new DeletedScreen({ list: () => deletedEntries.list(), onRestore: restoreDeleted,
                                         onForget: () => deletedEntries.clear() });

$('quick-more').addEventListener('click', () => {
  if (form.open) return;
  showForm(null, quick.quickEntry());
  quickMoreLine = $('quick-title').value;
});
$('new-entry').addEventListener('click', () => showForm(null, { template_type: state.kind || 'note' }));
let searchTimer = null;
$('search').addEventListener('input', e => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => setState({ q: e.target.value }, { push: false }), SEARCH_DELAY_MS);
});
$('search').addEventListener('keydown', e => {
  if (e.key === 'Escape' && e.target.value) {
    e.preventDefault();
    clearTimeout(searchTimer);
    e.target.value = '';
    setState({ q: '' }, { push: false });
  }
});
$('export').addEventListener('click', exportAll);
$('backup-now').addEventListener('click', exportAll);
$('backup-later').addEventListener('click', () => {
  backupNotes.putOff();
  showBackupReminder();
});
$('backup-off').addEventListener('click', () => {
  backupNotes.change({ off: true });
  showBackupReminder();
  toast('Backup reminders are off. The Backup menu turns them on again.');
});
$('backup-remind').addEventListener('change', e => {
  backupNotes.change({ off: !e.target.checked, later: null });
  showBackupReminder();
});
for (const [input, planOf] of [['import', backupPlan], ['import-ics', calendarPlan], ['import-csv', tablePlan],
                               ['import-notes', notesPlan]]) {
  $(input).addEventListener('change', e => {
    const files = [...e.target.files];
    e.target.value = '';
    if (files.length) importFiles(files, planOf);
  });
}
// The header's height, for what stays in sight under it (app.css: --top-height), and the room the
// selection bar takes below it while it shows (--selection-height), so that what the keyboard
// brings into view is not left under either.
const header = document.querySelector('header.top');
const sticky = new ResizeObserver(() => {
  const bar = $('selection-bar').offsetHeight;
  document.documentElement.style.setProperty('--top-height', `${header.offsetHeight}px`);
  document.documentElement.style.setProperty('--selection-height', `${bar ? bar + 6 : 0}px`);
});
sticky.observe(header);
sticky.observe($('selection-bar'));

// The menus close on a click elsewhere and on Esc, like any menu: the header's, and those the views
// draw (an overdue entry's "Another day…").
document.addEventListener('click', e => {
  for (const menu of document.querySelectorAll('details.menu[open]')) if (!menu.contains(e.target)) menu.open = false;
});
document.addEventListener('keydown', e => {
  const menu = e.key === 'Escape' && e.target.closest?.('details.menu[open]');
  if (menu) { menu.open = false; menu.querySelector('summary').focus(); }
});
// A menu the focus moves on out of closes too, rather than stay open over what the focus went to.
document.addEventListener('focusout', e => {
  const menu = e.target.closest?.('details.menu[open]');
  if (menu && e.relatedTarget && !menu.contains(e.relatedTarget)) menu.open = false;
});
// A reminder clicked opens its event in the reader, in place of another entry read there; the
// habits' reminder opens the habits.
wireReminderControls({ toggle: $('reminders-on'), lead: $('remind-before'), dayTime: $('day-time'), dayBefore: $('day-before'),
                       time: $('habit-time'), error: $('reminders-error') },
                     () => store.visible(), id => {
                       const entry = id && store.get(id);
                       if (entry && reader.open && reader.entry.id !== id) reader.dialog.close();
                       if (entry) reader.show(entry, searchWords());
                       else if (!id) {
                         $('search').value = ''; // every habit it names in sight
                         setState({ view: 'habits', cal: '', month: '', week: '', finished: '', overdue: '', kind: '', tag: '', q: '' });
                       }
                     });
$('export-csv').addEventListener('click', () => exportShown('csv'));
$('export-ics').addEventListener('click', () => exportShown('ics'));
$('export-md').addEventListener('click', () => exportShown('md'));
$('sort').addEventListener('change', e => setState({ sort: e.target.value }));
// Nothing finished is late: the finished list is shown whole.
$('show-finished').addEventListener('click', () => setState({ finished: state.finished ? '' : '1', overdue: '' }));
$('show-overdue').addEventListener('click', () => setState({ overdue: state.overdue ? '' : '1' }));
$('select-mode').addEventListener('click', () => (selection.on ? leaveSelection() : (selection.on = true, render())));
$('show-shortcuts').addEventListener('click', () => shortcuts.show());
$('today-journal').addEventListener('click', openJournal);
$('search-tips').addEventListener('click', () => shortcuts.show('search'));
// Closed, the dialog gives the focus back to the menu it was opened from.
$('show-deleted').addEventListener('click', () => {
  $('backup-menu').open = false;
  $('backup-menu').querySelector('summary').focus();
  deletedScreen.show();
});
$('disk-dismiss').addEventListener('click', () => hideKeepingFocus($('disk-warning')));
// The server still holds the changes it could not write: the backup file takes them from there.
$('disk-backup').addEventListener('click', exportAll);
// The calendar opens as it was last left in this visit, by month or by week; the month or week
// shown is kept only while it stays open.
let calendarLayout = state.cal;
document.querySelectorAll('[data-view]').forEach(a => a.addEventListener('click', e => {
  e.preventDefault();
  const calendar = a.dataset.view === 'calendar';
  if (state.view === 'calendar') calendarLayout = state.cal;
  setState({ view: a.dataset.view, cal: calendar ? calendarLayout : '', month: calendar ? state.month : '',
             week: calendar ? state.week : '' });
}));
// The search box is set from the address only when the address changes by itself; a render
// never touches it, so nothing typed is overwritten while its search waits to run.
window.addEventListener('popstate', () => {
  Object.assign(state, readState(location.search), { limit: PAGE });
  $('search').value = state.q;
  $('sort').value = state.sort;
  render();
});

// "/" searches, "a" goes to the quick-add line, "n" opens the form, "t" today's journal, "?" lists the shortcuts (shortcuts.js), j, k and the keys on
// an entry move through the list and act on it (keys.js), and Esc ends the selection, unless the
// user is typing somewhere or a dialog is open.
document.addEventListener('keydown', e => {
  if (e.ctrlKey || e.metaKey || e.altKey || form.open || reader.open || shortcuts.open || deletedScreen.open) return;
  if (e.key === 'Escape' && selection.on && !e.defaultPrevented &&
      !e.target.closest?.('details.menu, input:not([type=checkbox]), textarea, select')) return leaveSelection();
  if (listKey(e)) return;
  const typing = e.target.closest?.('input, textarea, select, [contenteditable]');
  if (typing) return;
  if (e.key === '/') { e.preventDefault(); $('search').focus(); }
  else if (e.key === 'a') { e.preventDefault(); $('quick-title').focus(); }
  else if (e.key === 'n') {
    e.preventDefault();
    // From within a day of the calendar, the new entry is an event on that day.
    const day = e.target.closest?.('#view [data-day]')?.dataset.day;
    if (day) handlers.onAddOn(day);
    else showForm(null, { template_type: state.kind || 'note' });
  }
  else if (e.key === '?') { e.preventDefault(); shortcuts.show(); }
  else if (e.key === 't') { e.preventDefault(); openJournal(); }
});

// Texts that follow the clock are brought up to date each minute: "5 min ago" in place, and at a
// new day every card anew (today, streaks, "yesterday"), so none offers to check in a day gone.
// A card whose field holds something typed and not yet taken stays as it is, as drawn anew it
// would lose what was typed; it is drawn for the new day at the first minute after.
let cardsDay = dayKey(new Date());
let heldCard = null; // the entry whose card was kept over the day's change
setInterval(() => {
  const at = document.activeElement;
  const typing = at?.matches('#view input') && at.value !== at.defaultValue;
  const holding = typing ? store.get(at.closest('[data-id]')?.dataset.id ?? '') : null;
  if (typing && !holding) return;
  const today = dayKey(new Date());
  if (today !== cardsDay) {
    cardsDay = today;
    cards.clear(holding);
    heldCard = holding;
  } else {
    if (heldCard && heldCard !== holding) {
      cards.forget(heldCard);
      heldCard = null;
    }
    cards.tick();
  }
  render();
  showBackupReminder();
  quick.showQuickRead(); // "at 9:00" is tomorrow's once 9:00 has gone
}, 60000);
// Another tab made a backup, put the reminder off or turned it off.
addEventListener('storage', e => { if (e.key === NOTES_KEY || e.key === null) showBackupReminder(); });
if (state.kind) $('quick-kind').value = state.kind;
$('search').value = state.q;
$('sort').value = state.sort;
render();
refresh();
registerShell();
