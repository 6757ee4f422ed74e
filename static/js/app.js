// The page: loads the entries, keeps the view and filters in the address, and wires the
// controls to the entries API.
import * as api from './api.js';
import { h, kindHue } from './dom.js';
import { dayKey, parseInstant } from './dates.js';
import { doneDays, isHabit, toggleDone } from './habits.js';
import { filterEntries, kindCounts, kindSuggestions, tagSuggestions } from './filter.js';
import { hasFilters, readState, writeState } from './urlstate.js';
import { restoreBody } from './entries.js';
import { exportFileName, exportText, importSummary, planImport, readBackup } from './backup.js';
import { EntryForm } from './form.js';
import { renderAgenda, renderEntries, renderHabits } from './views.js';

const RETRY_FIRST_MS = 2000;
const RETRY_MAX_MS = 15000;
const UNDO_MS = 10000;
const TOAST_MS = 5000;

const $ = id => document.getElementById(id);
const state = { entries: [], loaded: false, ...readState(location.search) };
let retryDelay = RETRY_FIRST_MS;
let retryTimer = null;
let listingsAsked = 0;

// ---- Loading and the connection ------------------------------------------------------------

async function refresh() {
  clearTimeout(retryTimer);
  const asked = ++listingsAsked;
  try {
    const entries = await api.listEntries();
    if (asked !== listingsAsked) return; // a later listing is on its way
    state.entries = entries;
    state.loaded = true;
    retryDelay = RETRY_FIRST_MS;
    $('connection-warning').hidden = true;
    render();
  } catch (err) {
    if (!(err instanceof api.ApiError)) throw err;
    if (asked === listingsAsked) showConnectionLost(err);
  }
}

function showConnectionLost(err) {
  const seconds = Math.round(retryDelay / 1000);
  $('connection-text').textContent = err.offline
    ? `The server cannot be reached. Trying again in ${seconds} s…`
    : `The list could not be loaded: ${err.message} Trying again in ${seconds} s…`;
  $('connection-warning').hidden = false;
  retryTimer = setTimeout(refresh, retryDelay);
  retryDelay = Math.min(retryDelay * 2, RETRY_MAX_MS);
}

// Runs one change against the server. A 500 means the server holds the change in memory but
// could not write it to disk: the change counts as made, and a warning stays up until a later
// change is saved. Any other refusal is handed back to the caller to show where it belongs.
// The list is loaded again afterwards, unless the caller has more changes to make first.
async function change(action, { reload = true } = {}) {
  try {
    const result = await action();
    $('disk-warning').hidden = true;
    return result;
  } catch (err) {
    if (!(err instanceof api.ApiError) || !err.notSaved) throw err;
    $('disk-text').textContent = err.message;
    $('disk-warning').hidden = false;
    return null;
  } finally {
    if (reload) await refresh();
  }
}

// ---- Address and rendering -----------------------------------------------------------------

function setState(changes, { push = true } = {}) {
  Object.assign(state, changes);
  const query = writeState(state);
  if (query !== location.search) history[push ? 'pushState' : 'replaceState'](null, '', query || location.pathname);
  if ('kind' in changes && state.kind) $('quick-kind').value = state.kind;
  render();
}

const handlers = {
  onEdit: entry => form.show(entry),
  onDelete: entry => removeEntry(entry),
  onToggleDone: (entry, today) => checkIn(entry, today),
  onKind: kind => setState({ kind: state.kind === kind ? '' : kind }),
  onTag: tag => setState({ tag: state.tag === tag ? '' : tag }),
  onClearFilters: () => { $('search').value = ''; setState({ kind: '', tag: '', q: '' }); },
};

function renderFilters() {
  const counts = kindCounts(state.entries);
  if (state.kind && !counts.some(k => k.kind === state.kind)) counts.push({ kind: state.kind, count: 0 });
  const chip = (label, kind, count) => h('button', {
    type: 'button', class: 'chip-filter', 'aria-pressed': String(state.kind === kind), 'data-key': `filter:${kind}`,
    style: kind ? { '--hue': kindHue(kind) } : undefined,
    onclick: () => setState({ kind: state.kind === kind ? '' : kind }) },
    label, h('span', { class: 'count' }, String(count)));
  $('kind-chips').replaceChildren(chip('All', '', state.entries.length),
    ...counts.map(({ kind, count }) => chip(kind || '(no kind)', kind, count)));
  $('active-tag').replaceChildren(state.tag
    ? h('button', { type: 'button', class: 'chip-filter tag-filter', 'aria-pressed': 'true',
                    'aria-label': `Tag ${state.tag}, remove filter`, onclick: () => setState({ tag: '' }) },
        `#${state.tag}`, h('span', { 'aria-hidden': 'true', class: 'x' }, '×'))
    : '');
  if ($('search').value !== state.q) $('search').value = state.q;
  $('kind-options').replaceChildren(...kindSuggestions(state.entries).map(k => h('option', { value: k })));
  $('tag-options').replaceChildren(...tagSuggestions(state.entries).map(t => h('option', { value: t })));
}

// Rendering replaces elements; the focus moves to the new element that stands for the same thing
// (marked by data-key), so keyboard users keep their place.
function render() {
  const focused = document.activeElement?.dataset?.key;
  renderAll();
  if (focused && document.activeElement === document.body) {
    document.querySelector(`[data-key="${CSS.escape(focused)}"]`)?.focus({ preventScroll: true });
  }
}

function renderAll() {
  document.querySelectorAll('[data-view]').forEach(a =>
    a.setAttribute('aria-current', a.dataset.view === state.view ? 'page' : 'false'));
  renderFilters();
  if (!state.loaded) return;
  const now = new Date();
  const shown = filterEntries(state.entries, state);
  const view = $('view');
  view.setAttribute('aria-busy', 'false');
  if (state.view === 'agenda') renderAgenda(view, shown, now, handlers);
  else if (state.view === 'habits') renderHabits(view, shown, now, handlers);
  else renderEntries(view, shown, now, handlers, state.entries.length);
  $('result-count').textContent = countText(shown, now);
}

// "9 entries", "2 of 9 entries"; in the other views what they show: "3 habits, 1 done today".
function countText(shown, now) {
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const of = hasFilters(state) ? `${shown.length} of ` : '';
  if (state.view === 'habits') {
    const habits = shown.filter(isHabit);
    const today = dayKey(now);
    const done = habits.filter(e => doneDays(e.details).includes(today)).length;
    return `${plural(habits.length, 'habit', 'habits')}, ${done} done today`;
  }
  if (state.view === 'agenda') return plural(shown.filter(e => parseInstant(e.event_date)).length, 'dated entry', 'dated entries');
  return of + plural(state.entries.length, 'entry', 'entries');
}

// ---- Toasts --------------------------------------------------------------------------------

let toastTimer = null;
function toast(text, { action, onAction, ms = TOAST_MS, alert = false } = {}) {
  clearTimeout(toastTimer);
  const box = $('toast');
  const close = () => box.replaceChildren();
  box.replaceChildren(h('div', { class: alert ? 'toast alert' : 'toast', role: alert ? 'alert' : null },
    h('span', {}, text),
    action ? h('button', { type: 'button', class: 'toast-action', onclick: () => { close(); onAction(); } }, action) : null,
    h('button', { type: 'button', class: 'toast-close', 'aria-label': 'Dismiss', onclick: close }, '×')));
  toastTimer = setTimeout(close, ms);
}

function failed(what, err) {
  if (!(err instanceof api.ApiError)) throw err;
  toast(err.offline ? `${what}: the server cannot be reached.` : `${what}: ${err.message}`, { alert: true, ms: UNDO_MS });
}

// ---- Changes -------------------------------------------------------------------------------

async function save(entry, body) {
  if (entry) await change(() => api.updateEntry({ ...body, id: entry.id }));
  else await change(() => api.createEntry(body));
}

async function removeEntry(entry) {
  try {
    await change(() => api.deleteEntry(entry.id));
  } catch (err) {
    return failed('Could not delete', err);
  }
  state.entries = state.entries.filter(e => e.id !== entry.id);
  render();
  toast(`Deleted “${entry.title}”.`, { action: 'Undo', ms: UNDO_MS, onAction: () => restore(entry) });
}

async function restore(entry) {
  try {
    await change(() => api.createEntry(restoreBody(entry)));
    toast(`Restored “${entry.title}”.`);
  } catch (err) {
    failed('Could not restore', err);
  }
}

// One check-in at a time per entry: a second click before the first is stored would toggle the
// same day back from the same, stale details.
const checkingIn = new Set();
async function checkIn(entry, today) {
  if (checkingIn.has(entry.id)) return;
  checkingIn.add(entry.id);
  try {
    await change(() => api.updateEntry({ ...entry, details: toggleDone(entry.details, today) }));
  } catch (err) {
    failed('Could not record the check-in', err);
  } finally {
    checkingIn.delete(entry.id);
  }
}

async function quickAdd(e) {
  e.preventDefault();
  const kind = $('quick-kind').value.trim() || 'note';
  const title = $('quick-title').value.trim();
  const error = $('quick-error');
  error.hidden = true;
  if (!title) return $('quick-title').focus();
  const body = { template_type: kind, title, description: '', tags: [], frequency: null, event_date: null, details: {} };
  try {
    await change(() => api.createEntry(body));
    $('quick-title').value = '';
  } catch (err) {
    if (!(err instanceof api.ApiError)) throw err;
    error.textContent = err.offline ? 'The server cannot be reached; nothing was added.' : err.message;
    error.hidden = false;
  }
}

// ---- Backup --------------------------------------------------------------------------------

async function exportAll() {
  $('backup-menu').open = false;
  try {
    const entries = await api.listEntries();
    const url = URL.createObjectURL(new Blob([exportText(entries)], { type: 'application/json' }));
    const link = h('a', { href: url, download: exportFileName(dayKey(new Date())) });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  } catch (err) {
    failed('Could not export', err);
  }
}

async function importFile(file) {
  $('backup-menu').open = false;
  const read = readBackup(await file.text());
  if (read.error) return showImportSummary(read.error, []);
  const { send, refused } = planImport(read.items, state.entries.map(e => e.id));
  let created = 0;
  for (const { name, item } of send) {
    try {
      await change(() => api.createEntry(item), { reload: false });
      created += 1;
    } catch (err) {
      if (!(err instanceof api.ApiError)) throw err;
      refused.push({ name, reason: err.offline ? 'the server cannot be reached' : err.message });
    }
  }
  refresh();
  showImportSummary(importSummary(created, refused), refused);
}

function showImportSummary(text, refused) {
  const box = $('import-summary');
  box.replaceChildren(
    h('div', { class: 'summary-head' }, h('strong', {}, text),
      h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Close the import summary',
                    onclick: () => { box.hidden = true; } }, '×')),
    refused.length ? h('ul', {}, refused.map(r => h('li', {}, h('strong', {}, r.name), `: ${r.reason}`))) : null);
  box.hidden = false;
}

// ---- Wiring --------------------------------------------------------------------------------

const form = new EntryForm($('entry-dialog'), save);

$('quick-add').addEventListener('submit', quickAdd);
$('quick-more').addEventListener('click', () =>
  form.show(null, { template_type: $('quick-kind').value.trim() || 'note', title: $('quick-title').value.trim() }));
$('new-entry').addEventListener('click', () => form.show(null, { template_type: state.kind || 'note' }));
$('search').addEventListener('input', e => setState({ q: e.target.value }, { push: false }));
$('search').addEventListener('keydown', e => {
  if (e.key === 'Escape' && e.target.value) { e.preventDefault(); setState({ q: '' }, { push: false }); }
});
$('export').addEventListener('click', exportAll);
$('import').addEventListener('change', e => {
  const [file] = e.target.files;
  e.target.value = '';
  if (file) importFile(file);
});
// The backup menu closes on a click elsewhere and on Esc, like any menu.
document.addEventListener('click', e => {
  if (!e.target.closest('#backup-menu')) $('backup-menu').open = false;
});
$('backup-menu').addEventListener('keydown', e => {
  if (e.key === 'Escape') { $('backup-menu').open = false; $('backup-menu').querySelector('summary').focus(); }
});
$('disk-dismiss').addEventListener('click', () => { $('disk-warning').hidden = true; });
document.querySelectorAll('[data-view]').forEach(a => a.addEventListener('click', e => {
  e.preventDefault();
  setState({ view: a.dataset.view });
}));
window.addEventListener('popstate', () => {
  Object.assign(state, readState(location.search));
  render();
});

// "/" searches and "n" opens the form, unless the user is typing somewhere.
document.addEventListener('keydown', e => {
  if (e.ctrlKey || e.metaKey || e.altKey || form.open) return;
  const typing = e.target.closest?.('input, textarea, select, [contenteditable]');
  if (typing) return;
  if (e.key === '/') { e.preventDefault(); $('search').focus(); }
  else if (e.key === 'n') { e.preventDefault(); form.show(null, { template_type: state.kind || 'note' }); }
});

// Day-based texts (today, streaks) go stale on a page left open past midnight.
let renderedDay = dayKey(new Date());
setInterval(() => {
  if (dayKey(new Date()) === renderedDay) return;
  renderedDay = dayKey(new Date());
  render();
}, 60000);
if (state.kind) $('quick-kind').value = state.kind;
render();
refresh();
