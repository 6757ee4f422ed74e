// The entry form, in a dialog: creating and editing. It gathers the fields into a request body,
// checks what the browser can check, and shows every refusal next to what it concerns. A form
// closed with changes not saved (Esc, ×, Cancel) keeps them as a draft, which comes back the next
// time the same form is opened: a new entry, or an edit of the same entry. Drafts are kept in the
// browser's storage too, with what an open form holds when the page goes away, so a reload, a
// closed tab or a crash loses none of them. An event's end and its own reminder notice have fields
// of their own beside its date, and the priority a choice beside the tags; they are kept in the
// details (ends.js, notice.js, priority.js), where the details fields do not show them.
import { h, icon } from './dom.js';
import { addDays, daysBetween, instantFromLocal, parseDayKey, parseInstant, toLocalInputs } from './dates.js';
import { END_DETAIL, endProblem, endTextOf } from './ends.js';
import { fromRows, parseRawDetails, rawText, summary, toRows } from './details.js';
import { rejectionField } from './entries.js';
import { carryTicks, enterInList } from './checklist.js';
import { parseJson } from './json.js';
import { mergeDetails, sameJson } from './store.js';
import { NEVER, NOTICE_CHOICES, NOTICE_DETAIL, choiceOfNotice, noticeOf, noticeOfChoice, noticeText } from './notice.js';
import { LEVELS, PRIORITY_DETAIL, levelOf } from './priority.js';

const FREQUENCIES = ['daily', 'weekly', 'fortnightly', 'monthly', 'yearly'];

// The parts of the form a draft is weighed by, each a list of the snapshot's members it covers.
const DETAILS_PART = ['mode', 'rows', 'json', 'kept'];
const DRAFT_PARTS = [['kind'], ['title'], ['description'], ['tags', 'tagInput'], ['frequency', 'frequencyOther'],
                     ['date', 'time'], ['endDate', 'endTime'], ['remind'], ['priority'], DETAILS_PART];

const DRAFTS_KEY = 'quorvet.drafts'; // { '', a new entry's own key, or entry id: { values, from } }

// A new entry's draft is kept under '', or under a key of its own for a new entry that is begun
// on its own (today's journal, JOURNAL_DRAFT), so that neither comes back in the other's form.
export const JOURNAL_DRAFT = 'new:journal';
const isNewKey = key => key === '' || key.startsWith('new:');

// The key of the draft of a change of one occurrence of a series (a new entry, duplicate.js), one
// per occurrence: such a draft comes back only where that occurrence is changed again, and its
// series skips the day only once the entry is added. `occurrenceOfDraft` reads the key back
// ({ id, day }), or gives null for any other key.
const OCCURRENCE_PREFIX = 'new:occurrence:';
export const occurrenceDraft = (id, day) => `${OCCURRENCE_PREFIX}${day}:${id}`;
export function occurrenceOfDraft(key) {
  const m = key.startsWith(OCCURRENCE_PREFIX) ? /^([^:]+):(.+)$/s.exec(key.slice(OCCURRENCE_PREFIX.length)) : null;
  return m ? { day: m[1], id: m[2] } : null;
}

// The drafts, by form: '' (or a key of its own) for a new entry, else the entry's id. Each change is written at once to
// localStorage, one draft at a time, so drafts that other tabs keep there stay; a draft is read
// from there again when its form opens, so one left or saved in another tab is taken into account.
// Where the storage is refused or full, the drafts live in memory for the visit.
class DraftStore {
  constructor() {
    this.memory = new Map();
    this.stored = true; // whether localStorage holds every draft this page keeps
    const all = this.readAll();
    if (all) for (const [key, draft] of Object.entries(all)) this.memory.set(key, draft);
    else this.stored = false;
  }

  readAll() {
    try {
      const all = parseJson(localStorage.getItem(DRAFTS_KEY) ?? '{}');
      return all !== null && typeof all === 'object' && !Array.isArray(all) ? all : {};
    } catch (err) {
      return err instanceof SyntaxError ? {} : null; // a damaged list starts anew
    }
  }

  // Once the storage is full, drafts live in memory, and each one's older copy there is removed as
  // it changes: that copy must not come back at the next visit in its place, or after it was saved.
  write(key, draft) {
    const all = this.readAll();
    if (!all) { this.stored = false; return; }
    if (!this.stored) draft = null;
    if (draft) all[key] = draft;
    else if (key in all) delete all[key];
    else return;
    try {
      if (Object.keys(all).length) localStorage.setItem(DRAFTS_KEY, JSON.stringify(all));
      else localStorage.removeItem(DRAFTS_KEY);
    } catch {
      if (!draft) return;
      this.stored = false;
      try { delete all[key]; localStorage.setItem(DRAFTS_KEY, JSON.stringify(all)); } catch { /* left as it was */ }
    }
  }

  get(key) {
    if (this.stored) {
      const draft = this.readAll()?.[key];
      if (draft?.values && draft.from) this.memory.set(key, draft);
      else this.memory.delete(key);
    }
    return this.memory.get(key);
  }

  set(key, draft) { this.memory.set(key, draft); this.write(key, draft); }

  delete(key) { this.memory.delete(key); this.write(key, null); }

  keys() { return [...new Set([...this.memory.keys(), ...(this.stored ? Object.keys(this.readAll() ?? {}) : [])])]; }
}

const detailsOf = s => (s.mode === 'json' ? parseRawDetails(s.json) : fromRows(s.rows, s.kept));

// Whether the user changed a part of the form between snapshot `from` and snapshot `values`.
// Details shown the other way (fields or JSON) but holding the same value are not a change.
function partChanged(part, values, from) {
  if (part.every(k => JSON.stringify(values[k]) === JSON.stringify(from[k]))) return false;
  if (part[0] !== 'mode') return true;
  const [a, b] = [detailsOf(values), detailsOf(from)];
  return a.error !== undefined || b.error !== undefined || !sameJson(a.value, b.value);
}

// Details without the member `name`, which a control of its own shows.
function without(details, name) {
  const { [name]: _, ...rest } = details;
  return rest;
}

// `value` (the details as the form gives them, or an error) with member `name` as `change` says:
// `{ keep: true }` leaves it as the details hold it; `{ value }` sets it, or removes it when
// undefined, unless `unlessTyped` and a field of the details was given that name meanwhile.
// Details that are no object cannot take a member: `refusal` says so.
function withMember(value, name, change, refusal) {
  if (value.error || change.keep) return value;
  const details = value.value;
  const isObject = details !== null && typeof details === 'object' && !Array.isArray(details);
  if (change.unlessTyped && isObject && name in details) return value;
  if (change.value === undefined) return { value: isObject ? without(details, name) : details };
  if (details !== null && !isObject) return { error: refusal, field: name };
  return { value: { ...details, [name]: change.value } };
}

export class EntryForm {
  // `onSave(entry or null, body, draftKey)` stores the body (`draftKey` the key of the form's draft,
  // which tells what a new entry was begun as); it resolves when done and throws an ApiError
  // when the server refuses. `onClosed({ saved, draftKept })` hears how the form was left.
  // `onMade(draftKey, entry)` hears of a new entry that a save made though its answer never came,
  // found by a listing (settleDrafts), with the key of the draft it was begun under: onSave never
  // heard that it was added.
  constructor(dialog, { onSave, onClosed = () => {}, onMade = () => {} }) {
    this.dialog = dialog;
    this.form = dialog.querySelector('form');
    this.onSave = onSave;
    this.onClosed = onClosed;
    this.onMade = onMade;
    this.entry = null;
    this.saving = false;
    this.newId = null; // the id a new entry is sent with, kept with its draft
    this.newKey = ''; // the key a new entry's draft is kept under (see JOURNAL_DRAFT)
    this.session = 0; // one more each time the form opens
    this.drafts = new DraftStore();
    this.draftNote = dialog.querySelector('#form-draft');
    this.tags = [];
    this.kept = {};
    const $ = sel => this.form.querySelector(sel);
    this.f = {
      heading: $('#form-heading'), error: $('#form-error'), kind: $('#f-kind'), kindHint: $('#f-kind-hint'),
      title: $('#f-title'), description: $('#f-description'), tagBox: $('#f-tags'), tagInput: $('#f-tag-input'),
      frequency: $('#f-frequency'), frequencyOther: $('#f-frequency-other'), date: $('#f-date'), time: $('#f-time'),
      endBox: $('#f-end'), endDate: $('#f-end-date'), endTime: $('#f-end-time'),
      remindBox: $('#f-remind-box'), remind: $('#f-remind'), priority: $('#f-priority'),
      rows: $('#f-rows'), kept: $('#f-kept'), rowsPane: $('#f-rows-pane'), json: $('#f-json'),
      save: $('button[type=submit]'),
    };
    // The dialog says it closed a moment after it did: a form opened again within that moment
    // takes care of the one before itself (see show), and its late event is then passed over.
    this.shown = false; // from show() until its closing is taken care of
    this.lateCloses = 0;
    this.dialog.addEventListener('close', () => {
      if (this.lateCloses > 0) this.lateCloses -= 1;
      else this.closed();
    });
    // The page may not come back (a reload, a closed tab, a phone that drops a page in the
    // background): what the open form holds is kept as its draft first.
    addEventListener('pagehide', () => this.keepTyping());
    document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') this.keepTyping(); });
    $('#form-draft-discard').addEventListener('click', () => this.discardDraft());
    this.form.addEventListener('submit', e => { e.preventDefault(); this.submit(); });
    this.form.querySelectorAll('[data-close]').forEach(b => b.addEventListener('click', () => this.close()));
    this.f.tagInput.addEventListener('keydown', e => this.onTagKey(e));
    this.f.description.addEventListener('keydown', e => this.onDescriptionKey(e));
    this.f.tagInput.addEventListener('blur', () => this.takeTagInput());
    this.f.frequency.addEventListener('change', () => this.syncFrequency());
    this.f.remind.replaceChildren(...NOTICE_CHOICES.map(([value, text]) => h('option', { value }, text)));
    $('#f-date-clear').addEventListener('click', () => {
      this.f.date.value = this.f.time.value = this.f.endDate.value = this.f.endTime.value = '';
      this.setRemind('');
      this.syncEnd();
    });
    this.f.date.addEventListener('input', () => this.followStart());
    $('#f-end-clear').addEventListener('click', () => {
      this.f.endDate.value = this.f.date.value;
      this.f.endTime.value = '';
      this.f.endTime.focus();
    });
    $('#f-add-row').addEventListener('click', () => this.addRow('', '', true));
    this.form.querySelectorAll('input[name=details-mode]').forEach(r =>
      r.addEventListener('change', () => this.switchMode(r.value)));
  }

  get open() { return this.dialog.open; }

  // Opens for a new entry (`entry` null, optional `prefill`) or to edit `entry`, with the draft
  // left there last time, if any.
  // `write`: the focus goes to the end of the description, to go on writing there. `draft`: the
  // key a new entry's draft is kept under, when not that of any new entry ('').
  show(entry = null, prefill = {}, { write = false, draft: newKey = '' } = {}) {
    if (this.open) return;
    if (this.shown) {
      this.closed(); // still holding the form before, whose draft must be kept first
      this.lateCloses += 1;
    }
    this.shown = true;
    this.newKey = entry ? '' : newKey;
    this.session += 1;
    this.saved = false;
    this.clearErrors();
    this.fill(entry, prefill);
    const draft = this.drafts.get(this.draftKey);
    const restored = draft && this.rebased(draft);
    const back = Boolean(restored) && JSON.stringify(restored) !== JSON.stringify(this.initial);
    if (back) this.restore(restored);
    this.showDraftNote(back);
    // A new entry goes to the server with an id of the page's own, the same for every save of
    // the same draft, so the entry a save made is known even when its answer never came.
    this.newId = entry ? null : (back && draft.id) || (crypto.randomUUID?.() ?? null);
    this.dialog.showModal();
    const field = write ? this.f.description : entry ? this.f.title : (prefill.title && !back ? this.f.description : this.f.title);
    field.focus();
    if (write) field.setSelectionRange(field.value.length, field.value.length);
  }

  // The fields as `entry` holds them (or a new entry's, with `prefill`), and the form's snapshot of them.
  fill(entry, prefill = {}) {
    this.entry = entry;
    const source = entry ?? { template_type: 'note', title: '', description: '', tags: [], frequency: null,
                              event_date: null, details: {}, ...prefill };
    this.f.heading.textContent = entry ? 'Edit entry' : 'New entry';
    this.f.save.textContent = this.saving ? 'Saving…' : this.saveLabel;
    this.f.kind.value = source.template_type;
    // The server keeps the kind an entry was created with; an update cannot change it.
    this.f.kind.readOnly = Boolean(entry);
    this.f.kindHint.hidden = !entry;
    this.f.title.value = source.title;
    this.f.description.value = source.description ?? '';
    this.tags = [...(source.tags ?? [])];
    this.f.tagInput.value = '';
    this.renderTags();
    const freq = source.frequency ?? '';
    const known = freq === '' || FREQUENCIES.includes(freq);
    this.f.frequency.value = known ? freq : 'other';
    this.f.frequencyOther.value = known ? '' : freq;
    this.syncFrequency();
    const local = toLocalInputs(parseInstant(source.event_date));
    this.f.date.value = local.date;
    this.f.time.value = local.time;
    this.initialWhen = { ...local, text: source.event_date ?? null };
    // An end that reads as an instant is shown in its own fields, and left out of the details'.
    const endText = endTextOf(source.details);
    const end = toLocalInputs(parseInstant(endText));
    const owned = Boolean(end.date);
    this.initialEnd = { date: end.date || local.date, time: end.time, text: owned ? endText : null };
    this.f.endDate.value = this.initialEnd.date;
    this.f.endTime.value = this.initialEnd.time;
    this.startDay = local.date;
    this.syncEnd();
    // A notice the reminders read shows in the Remind choice, and is left out of the details' fields.
    // Without a date the choice is not shown and nothing reminds, so the member stays a field of
    // the details, as the card and the reader show it, to be seen and changed there.
    const notice = local.date ? noticeOf(source.details) : null;
    this.initialRemind = { choice: choiceOfNotice(notice), value: notice === null ? undefined : source.details[NOTICE_DETAIL] };
    this.setRemind(this.initialRemind.choice);
    let shown = owned ? without(source.details, END_DETAIL) : source.details;
    if (notice !== null) shown = without(shown, NOTICE_DETAIL);
    // So does a priority the page reads; any other value of that name stays a field of its own.
    const level = shown !== null && typeof shown === 'object' && !Array.isArray(shown) ? levelOf(shown[PRIORITY_DETAIL]) : 0;
    this.initialPriority = { choice: level ? String(level) : '', value: level ? shown[PRIORITY_DETAIL] : undefined };
    this.f.priority.value = this.initialPriority.choice;
    if (level) shown = without(shown, PRIORITY_DETAIL);
    this.loadDetails(shown);
    this.initial = this.snapshot();
  }

  // A form whose save was answered while it holds more than was sent (a new entry's form opened
  // again on that draft meanwhile, or typing after Enter) goes on as an edit of the entry saved:
  // saving again changes it rather than adding it a second time, and what was typed since stays
  // as a change.
  adopt(entry) {
    const typed = this.snapshot();
    this.drafts.delete(this.draftKey);
    this.fill(entry);
    this.restore(typed);
    this.clearErrors();
    this.newId = null;
    this.showDraftNote(false);
  }

  get draftKey() { return this.entry?.id ?? this.newKey ?? ''; }

  // The note that a draft came back, also read out with the dialog as it opens.
  showDraftNote(on) {
    this.draftNote.hidden = !on;
    if (on) this.dialog.setAttribute('aria-describedby', 'form-draft-text');
    else this.dialog.removeAttribute('aria-describedby');
  }

  get saveLabel() { return this.entry ? 'Save changes' : 'Add entry'; }

  close() {
    this.dialog.close();
  }

  get changed() { return JSON.stringify(this.snapshot()) !== JSON.stringify(this.initial); }

  // Whatever way the dialog closed: a form left with changes keeps them as its draft; one saved,
  // or put back as it was, keeps none.
  closed() {
    this.shown = false;
    const draftKept = !this.saved && this.changed;
    if (draftKept) this.keepDraft();
    else this.drafts.delete(this.draftKey);
    this.onClosed({ saved: this.saved, draftKept, entry: this.entry, draftKey: this.draftKey });
  }

  keepTyping() {
    if (this.open && !this.saved && this.changed) this.keepDraft();
  }

  keepDraft() {
    this.drafts.set(this.draftKey, { values: this.snapshot(), from: this.initial, ...(this.newId ? { id: this.newId } : {}) });
  }

  // After each listing (`find(id)` answers an entry or null): drafts of entries no longer there
  // go, and those of changes of occurrences of series no longer there, but the open form's own. A new entry's draft whose save made the entry, though its answer
  // never came (the page was closed, the connection lost), becomes that entry's draft, and a form
  // open on it becomes its edit; either way it is not added a second time.
  settleDrafts(find) {
    for (const key of this.drafts.keys()) {
      const series = isNewKey(key) ? occurrenceOfDraft(key) : null;
      // A draft whose save made its entry goes on as that entry's draft (below), series or not.
      const gone = series ? !find(series.id) && !find(this.drafts.get(key)?.id) : !isNewKey(key) && !find(key);
      if (gone && !(this.open && key === this.draftKey)) this.drafts.delete(key);
    }
    if (this.saving) return; // its answer settles it
    const made = this.open && !this.entry && this.newId && find(this.newId);
    if (made) {
      const key = this.draftKey;
      this.adopt(made);
      return this.onMade(key, made);
    }
    for (const key of this.drafts.keys().filter(isNewKey)) {
      const draft = this.drafts.get(key);
      const entry = draft?.id && !(this.open && !this.entry && key === this.draftKey) && find(draft.id);
      if (entry) {
        this.moveNewDraft(key, draft, entry.id);
        this.onMade(key, entry);
      }
    }
  }

  // A new entry's draft (kept under `key`) whose save made entry `id` becomes that entry's draft,
  // unless it has one.
  moveNewDraft(key, draft, id) {
    this.drafts.delete(key);
    if (!this.drafts.get(id)) this.drafts.set(id, { values: draft.values, from: draft.from });
  }

  // A draft holds the form as it was left and the entry's values it was left against. The parts the
  // user left alone take the entry's values as they are now, so a check-in or a finish made since
  // (on the card, or in another tab) is neither shown stale nor saved back over.
  rebased({ values, from }) {
    const out = { ...this.initial };
    for (const part of DRAFT_PARTS) {
      if (!partChanged(part, values, from)) continue;
      for (const key of part) out[key] = values[key];
      // Items ticked since on a card or in another tab stay ticked in the draft's text.
      if (part[0] === 'description') out.description = carryTicks(from.description, this.initial.description, values.description);
      if (part === DETAILS_PART) Object.assign(out, this.rebasedDetails(values, from));
    }
    return out;
  }

  // Details changed in a draft while the entry's details changed too (a check-in on the card, a
  // finish in another tab) are merged member by member, as a save merges them, and shown the way
  // the draft showed them; the draft's own text stays when there is nothing to merge.
  rebasedDetails(values, from) {
    const [mine, was, now] = [detailsOf(values), detailsOf(from), detailsOf(this.initial)];
    if ([mine, was, now].some(d => d.error !== undefined) || sameJson(was.value, now.value)) return {};
    const merged = mergeDetails(was.value, now.value, mine.value);
    if (merged === mine.value) return {};
    const split = values.mode === 'rows' ? toRows(merged) : null;
    return split ? { rows: split.rows, kept: split.kept } : { mode: 'json', json: rawText(merged) };
  }

  discardDraft() {
    this.drafts.delete(this.draftKey);
    // What comes next is another new entry, not the one a save of the draft may have made.
    if (!this.entry) this.newId = crypto.randomUUID?.() ?? null;
    this.restore(this.initial);
    this.clearErrors();
    this.showDraftNote(false);
    this.f.title.focus();
  }

  // Every value the form holds, as plain data.
  snapshot() {
    return {
      kind: this.f.kind.value, title: this.f.title.value, description: this.f.description.value,
      tags: [...this.tags], tagInput: this.f.tagInput.value,
      frequency: this.f.frequency.value, frequencyOther: this.f.frequencyOther.value,
      date: this.f.date.value, time: this.f.time.value, endDate: this.f.endDate.value, endTime: this.f.endTime.value,
      remind: this.f.remind.value, priority: this.f.priority.value, mode: this.mode, rows: this.readRows(), json: this.f.json.value, kept: this.kept,
    };
  }

  restore(s) {
    this.f.kind.value = s.kind;
    this.f.title.value = s.title;
    this.f.description.value = s.description;
    this.tags = [...s.tags];
    this.f.tagInput.value = s.tagInput;
    this.renderTags();
    this.f.frequency.value = s.frequency;
    this.f.frequencyOther.value = s.frequencyOther;
    this.syncFrequency();
    this.f.date.value = s.date;
    this.f.time.value = s.time;
    this.f.endDate.value = s.endDate ?? s.date;
    this.f.endTime.value = s.endTime ?? '';
    this.startDay = s.date;
    this.setRemind(s.remind ?? '');
    this.f.priority.value = s.priority ?? '';
    this.syncEnd();
    this.kept = s.kept;
    this.f.rows.replaceChildren();
    s.rows.forEach(r => this.addRow(r.name, r.value));
    this.renderKept();
    this.f.json.value = s.json;
    this.setMode(s.mode);
  }

  // Details as rows when they are an object, else straight to raw JSON.
  loadDetails(details) {
    const split = toRows(details);
    this.f.json.value = rawText(details);
    this.setMode(split ? 'rows' : 'json');
    this.kept = split?.kept ?? {};
    this.f.rows.replaceChildren();
    (split?.rows ?? []).forEach(r => this.addRow(r.name, r.value));
    this.renderKept();
  }

  setMode(mode) {
    this.mode = mode;
    this.form.querySelector(`input[name=details-mode][value=${mode}]`).checked = true;
    this.f.rowsPane.hidden = mode !== 'rows';
    this.f.json.hidden = mode !== 'json';
  }

  switchMode(mode) {
    this.showError('details', '');
    if (mode === 'json') {
      const joined = fromRows(this.readRows(), this.kept);
      if (joined.error) { this.setMode('rows'); return this.showError('details', joined.error); }
      this.f.json.value = rawText(joined.value);
      this.setMode('json');
    } else {
      const parsed = parseRawDetails(this.f.json.value);
      const split = parsed.error ? null : toRows(parsed.value);
      if (!split) {
        this.setMode('json');
        return this.showError('details', parsed.error ?? 'Only an object can be edited as fields; these details stay in JSON.');
      }
      this.loadDetails(parsed.value);
    }
  }

  addRow(name, value, focus = false) {
    const n = this.f.rows.children.length + 1;
    const row = h('div', { class: 'detail-row' },
      h('input', { class: 'row-name', value: name, 'aria-label': `Name of field ${n}`, placeholder: 'name', autocomplete: 'off' }),
      h('input', { class: 'row-value', value, 'aria-label': `Value of field ${n}`, placeholder: 'value', autocomplete: 'off' }),
      h('button', { type: 'button', class: 'icon-button', 'aria-label': `Remove field ${n}`,
                    onclick: () => row.remove() }, icon('close')));
    this.f.rows.append(row);
    if (focus) row.querySelector('input').focus();
  }

  readRows() {
    return [...this.f.rows.children].map(row => ({
      name: row.querySelector('.row-name').value, value: row.querySelector('.row-value').value }));
  }

  renderKept() {
    this.f.kept.replaceChildren(...Object.entries(this.kept).map(([name, value]) =>
      h('li', {}, h('strong', {}, name), ` — ${summary(value)}, kept as it is (switch to JSON to change it)`)));
    this.f.kept.hidden = this.f.kept.children.length === 0;
  }

  onTagKey(e) {
    if (e.key === 'Enter' || e.key === ',') {
      e.preventDefault();
      this.takeTagInput();
    } else if (e.key === 'Backspace' && this.f.tagInput.value === '' && this.tags.length) {
      this.tags.pop();
      this.renderTags();
    }
  }

  takeTagInput() {
    const tag = this.f.tagInput.value.replace(/,/g, ' ').trim().replace(/^#/, '');
    this.f.tagInput.value = '';
    if (tag && !this.tags.includes(tag)) {
      this.tags.push(tag);
      this.renderTags();
    }
  }

  renderTags() {
    const chips = this.tags.map((tag, i) => h('span', { class: 'chip' }, `#${tag}`,
      h('button', { type: 'button', 'aria-label': `Remove tag ${tag}`,
                    onclick: () => { this.tags.splice(i, 1); this.renderTags(); this.f.tagInput.focus(); } },
        icon('close'))));
    this.f.tagBox.replaceChildren(...chips, this.f.tagInput);
  }

  syncFrequency() {
    this.f.frequencyOther.hidden = this.f.frequency.value !== 'other';
  }

  // The end's fields show while there is a start. A start moved to another day takes the end's day
  // along by as many days, so the end stays as long after it; one typed anew puts the end on its
  // day. A start emptied while typing keeps the end's fields as they are, hidden (a save without
  // a start keeps no end), for when the day is typed in full again.
  followStart() {
    const day = this.f.date.value;
    if (day) {
      const before = this.startDay, end = this.f.endDate.value;
      this.f.endDate.value = before && parseDayKey(end) ? addDays(end, daysBetween(before, day)) : day;
      this.startDay = day;
    }
    this.syncEnd();
  }

  syncEnd() {
    this.f.endBox.hidden = this.f.remindBox.hidden = !this.f.date.value;
  }

  // Chooses a notice in the Remind choice; one it does not offer (30 minutes, 2 days) gets a
  // choice of its own, so an entry's notice shows as it is.
  setRemind(choice) {
    const select = this.f.remind;
    select.querySelectorAll('option[data-own]').forEach(o => { if (o.value !== choice) o.remove(); });
    if (![...select.options].some(o => o.value === choice)) {
      const notice = noticeOfChoice(choice);
      const option = h('option', { value: choice, 'data-own': '' }, noticeText(notice).replace(/^./, c => c.toUpperCase()));
      const after = [...select.options].find(o => o.value !== '' && o.value !== NEVER && Number(o.value) > notice);
      select.insertBefore(option, after ?? select.querySelector(`option[value=${NEVER}]`));
    }
    select.value = choice;
  }

  frequencyValue() {
    const choice = this.f.frequency.value;
    if (choice === 'other') return this.f.frequencyOther.value.trim() || null;
    return choice || null;
  }

  // The event date as RFC 3339 UTC text; the stored text itself when the user left it alone,
  // so seconds and fractions the inputs cannot show are not lost.
  eventDateValue() {
    const { date, time } = this.f;
    if (date.value === this.initialWhen.date && time.value === this.initialWhen.time) return { value: this.initialWhen.text };
    if (!date.value) return time.value ? { error: 'Pick a day for this time, or clear it.' } : { value: null };
    const text = instantFromLocal(date.value, time.value);
    return text ? { value: text } : { error: 'This is not a date and time.' };
  }

  // The end as its text for the details: null for none (no start, or an end day that is the
  // start's with no time); the stored text itself when the user left the start and the end alone,
  // so an end kept before is not refused by an edit of something else.
  endValue(start) {
    const { date, endDate, endTime } = this.f;
    if (!start) return { value: null };
    const same = endDate.value === this.initialEnd.date && endTime.value === this.initialEnd.time;
    if (same && start === this.initialWhen.text) return { value: this.initialEnd.text };
    let text = this.initialEnd.text;
    if (!same) {
      const day = endDate.value || date.value;
      if (!endTime.value && day === date.value) return { value: null };
      text = instantFromLocal(day, endTime.value);
      if (!text) return { error: 'This is not a date and time.' };
    }
    const problem = endProblem(start, text);
    return problem ? { error: problem } : { value: text };
  }

  // The notice for the details: `{ keep: true }` to leave the member as the details hold it, else
  // `{ value }`, its new value (undefined removes it). A notice the choice showed and the user left
  // alone is put back, unless a field of the details was given that name meanwhile. A start
  // cleared takes the notice along, and without a start the choice is not shown, so not read.
  remindValue(start) {
    const { choice, value } = this.initialRemind;
    const owned = value !== undefined;
    if (!start && this.initialWhen.text !== null) return owned ? { value: undefined } : { keep: true };
    if (this.f.remind.value === choice || !start) return owned ? { value, unlessTyped: true } : { keep: true };
    const notice = noticeOfChoice(this.f.remind.value);
    return { value: notice === null ? undefined : notice === NEVER ? false : notice };
  }

  // The priority for the details, in the terms of withMember: a priority the choice showed and the
  // user left alone is put back as it was written ("p1" stays "p1"); a new choice is written as
  // its word, and None removes it.
  priorityValue() {
    const { choice, value } = this.initialPriority;
    if (this.f.priority.value === choice) return value === undefined ? { keep: true } : { value, unlessTyped: true };
    const level = Number(this.f.priority.value);
    return { value: level ? LEVELS[level - 1] : undefined };
  }

  // The details as the form holds them, with the end as `end` gives it, the notice as `remind`
  // does and the priority as `priority` does; the entry's own value when the user left them alone,
  // so an edit of something else keeps details the fields cannot show as they were (null, say).
  detailsValue(end, remind = { keep: true }, priority = { keep: true }) {
    const withNotice = withMember(this.detailsWithEnd(end), NOTICE_DETAIL, remind,
      'A reminder can be kept only with details that are an object: switch to fields, or choose Default.');
    return withMember(withNotice, PRIORITY_DETAIL, priority,
      'A priority can be kept only with details that are an object: switch to fields, or choose None.');
  }

  detailsWithEnd(end) {
    const own = this.entry && !partChanged(DETAILS_PART, this.snapshot(), this.initial) ? { value: this.entry.details ?? null }
              : this.mode === 'json' ? parseRawDetails(this.f.json.value) : fromRows(this.readRows(), this.kept);
    if (own.error) return own;
    const details = own.value;
    const isObject = details !== null && typeof details === 'object' && !Array.isArray(details);
    if (end !== null) {
      if (details !== null && !isObject) return { error: 'An end can be kept only with details that are an object: switch to fields, or clear the end.' };
      return { value: { ...details, [END_DETAIL]: end } };
    }
    // The fields showed the end kept, and it was cleared; an end they could not show stays as it was.
    return { value: this.initialEnd.text !== null && isObject ? without(details, END_DETAIL) : details };
  }

  body() {
    this.takeTagInput();
    const problems = {};
    // An entry keeps the kind it was created with, even an empty one.
    const kind = this.entry ? this.entry.template_type : this.f.kind.value.trim();
    const title = this.f.title.value.trim();
    if (!kind && !this.entry) problems.template_type = 'Give the entry a kind, such as note or task.';
    if (!title) problems.title = 'A title is needed.';
    const when = this.eventDateValue();
    if (when.error) problems.event_date = when.error;
    const end = when.error ? { value: null } : this.endValue(when.value);
    if (end.error) problems.ends_at = end.error;
    const remind = when.error ? { keep: true } : this.remindValue(when.value);
    const details = this.detailsValue(end.value ?? null, remind, this.priorityValue());
    if (details.error) problems[details.field ?? 'details'] = details.error;
    if (Object.keys(problems).length) return { problems };
    return { body: { template_type: kind, title, description: this.f.description.value, tags: [...this.tags],
                     frequency: this.frequencyValue(), event_date: when.value, details: details.value } };
  }

  // Enter at the end of a checklist item starts the next item; on an item with no text yet, it
  // ends the list. Typed as the browser types, so the change can be undone as any typing.
  onDescriptionKey(e) {
    if (e.key !== 'Enter' || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
    const field = e.target;
    if (field.selectionStart !== field.selectionEnd) return;
    const step = enterInList(field.value, field.selectionStart);
    if (!step) return;
    e.preventDefault();
    field.setSelectionRange(step.from, step.to);
    const typed = step.insert ? document.execCommand('insertText', false, step.insert)
                              : document.execCommand('delete');
    if (!typed) {
      field.setRangeText(step.insert, step.from, step.to, 'end');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }

  // One save at a time: a second Enter while the first is on its way does nothing. The form may
  // be closed while its save is on its way (Esc), and opened again for something else: the
  // answer then belongs to a form no longer shown. A save that worked makes the draft kept at
  // closing needless; one that failed leaves it, to carry on from. A new entry's form opened
  // again on that draft meanwhile waits for the answer (its save button stays busy) and then
  // goes on as an edit of the entry made, or, when the save failed, shows why and can send it again.
  async submit() {
    if (this.saving) return;
    this.clearErrors();
    const { body, problems } = this.body();
    if (problems) {
      for (const [field, text] of Object.entries(problems)) this.showError(field, text);
      this.focusFirstError();
      return;
    }
    const session = this.session, key = this.draftKey;
    const id = this.entry ? null : this.newId;
    const sent = JSON.stringify(this.snapshot());
    if (id) body.id = id; // an id of the page's own, so the entry made is known whatever the answer
    const current = () => session === this.session && this.open;
    // The form opened again on this draft meanwhile.
    const continued = () => !current() && this.open && !this.entry && id !== null && this.newId === id;
    this.saving = true;
    this.f.save.disabled = true;
    this.f.save.textContent = 'Saving…';
    this.form.setAttribute('aria-busy', 'true');
    try {
      const stored = await this.onSave(this.entry, body, key);
      // A new entry the server holds but could not write to disk is answered without it; it is
      // known by the id it was sent with.
      const made = stored ?? (id ? { ...body, status: 'Active', created_at: null, updated_at: null } : null);
      if (current() && made && JSON.stringify(this.snapshot()) !== sent) {
        this.adopt(made); // more was typed while it was on its way: the form goes on with it
      } else if (current()) {
        this.saved = true;
        this.drafts.delete(key);
        this.close();
      } else if (continued()) {
        this.adopt(made);
      } else if (!(this.open && this.draftKey === key)) {
        this.afterSaved(key, id, sent, stored);
      }
    } catch (err) {
      if (err.status === undefined) throw err;
      if (!current() && !continued()) return;
      const field = rejectionField(err.message);
      if (field) this.showError(field, err.message);
      else this.showError(null, err.offline ? 'The server cannot be reached; nothing was saved. Try again in a moment.'
                                            : err.message);
      this.focusFirstError();
    } finally {
      this.saving = false;
      this.f.save.disabled = false;
      this.f.save.textContent = this.saveLabel;
      this.form.removeAttribute('aria-busy');
    }
  }

  // A save answered after its form was closed: the draft kept at closing is needless when it holds
  // what was sent. When more was typed after Enter, it stays, as a draft of the entry as saved:
  // a new entry's goes to the entry made, so it is not added a second time.
  afterSaved(key, id, sent, stored) {
    const draft = this.drafts.get(key);
    if (!draft || (isNewKey(key) && draft.id !== id)) return; // another new entry's, begun since
    if (JSON.stringify(draft.values) === sent) return this.drafts.delete(key);
    if (!isNewKey(key)) return;
    const made = stored?.id ?? id;
    if (made) this.moveNewDraft(key, draft, made);
    else this.drafts.delete(key);
  }

  // The first field with a problem takes the focus, which reads out its error (aria-describedby);
  // a problem with the form as a whole is announced by its alert.
  focusFirstError() {
    const field = this.form.querySelector('[aria-invalid=true]');
    if (field && !field.hidden) field.focus();
  }

  errorSlot(field) {
    return field ? this.form.querySelector(`.field-error[data-for=${field}]`) : this.f.error;
  }

  showError(field, text) {
    const slot = this.errorSlot(field) ?? this.f.error;
    slot.textContent = text;
    slot.hidden = !text;
    if (text) slot.closest('.field')?.querySelector('input:not([type=radio]), textarea, select')?.setAttribute('aria-invalid', 'true');
  }

  clearErrors() {
    this.form.querySelectorAll('.field-error, #form-error').forEach(el => { el.textContent = ''; el.hidden = true; });
    this.form.querySelectorAll('[aria-invalid]').forEach(el => el.removeAttribute('aria-invalid'));
  }
}
