// The entry form, in a dialog: creating and editing. It gathers the fields into a request body,
// checks what the browser can check, and shows every refusal next to what it concerns.
import { h, icon } from './dom.js';
import { instantFromLocal, parseInstant, toLocalInputs } from './dates.js';
import { fromRows, parseRawDetails, rawText, summary, toRows } from './details.js';
import { rejectionField } from './entries.js';

const FREQUENCIES = ['daily', 'weekly', 'monthly'];

export class EntryForm {
  // `onSave(entry or null, body)` stores the body; it resolves when done and throws an ApiError
  // when the server refuses.
  constructor(dialog, onSave) {
    this.dialog = dialog;
    this.form = dialog.querySelector('form');
    this.onSave = onSave;
    this.entry = null;
    this.tags = [];
    this.kept = {};
    const $ = sel => this.form.querySelector(sel);
    this.f = {
      heading: $('#form-heading'), error: $('#form-error'), kind: $('#f-kind'), kindHint: $('#f-kind-hint'),
      title: $('#f-title'), description: $('#f-description'), tagBox: $('#f-tags'), tagInput: $('#f-tag-input'),
      frequency: $('#f-frequency'), frequencyOther: $('#f-frequency-other'), date: $('#f-date'), time: $('#f-time'),
      rows: $('#f-rows'), kept: $('#f-kept'), rowsPane: $('#f-rows-pane'), json: $('#f-json'),
      save: $('button[type=submit]'),
    };
    this.form.addEventListener('submit', e => { e.preventDefault(); this.submit(); });
    this.form.querySelectorAll('[data-close]').forEach(b => b.addEventListener('click', () => this.close()));
    this.f.tagInput.addEventListener('keydown', e => this.onTagKey(e));
    this.f.tagInput.addEventListener('blur', () => this.takeTagInput());
    this.f.frequency.addEventListener('change', () => this.syncFrequency());
    $('#f-date-clear').addEventListener('click', () => { this.f.date.value = ''; this.f.time.value = ''; });
    $('#f-add-row').addEventListener('click', () => this.addRow('', '', true));
    this.form.querySelectorAll('input[name=details-mode]').forEach(r =>
      r.addEventListener('change', () => this.switchMode(r.value)));
  }

  get open() { return this.dialog.open; }

  // Opens for a new entry (`entry` null, optional `prefill`) or to edit `entry`.
  show(entry = null, prefill = {}) {
    this.entry = entry;
    const source = entry ?? { template_type: 'note', title: '', description: '', tags: [], frequency: null,
                              event_date: null, details: {}, ...prefill };
    this.clearErrors();
    this.f.heading.textContent = entry ? 'Edit entry' : 'New entry';
    this.f.save.textContent = entry ? 'Save changes' : 'Add entry';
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
    this.loadDetails(source.details);
    this.dialog.showModal();
    (entry ? this.f.title : (prefill.title ? this.f.description : this.f.title)).focus();
  }

  close() {
    this.dialog.close();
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

  detailsValue() {
    return this.mode === 'json' ? parseRawDetails(this.f.json.value) : fromRows(this.readRows(), this.kept);
  }

  body() {
    this.takeTagInput();
    const problems = {};
    const kind = this.f.kind.value.trim();
    const title = this.f.title.value.trim();
    if (!kind) problems.template_type = 'Give the entry a kind, such as note or task.';
    if (!title) problems.title = 'A title is needed.';
    const when = this.eventDateValue();
    if (when.error) problems.event_date = when.error;
    const details = this.detailsValue();
    if (details.error) problems.details = details.error;
    if (Object.keys(problems).length) return { problems };
    return { body: { template_type: kind, title, description: this.f.description.value, tags: [...this.tags],
                     frequency: this.frequencyValue(), event_date: when.value, details: details.value } };
  }

  async submit() {
    this.clearErrors();
    const { body, problems } = this.body();
    if (problems) {
      for (const [field, text] of Object.entries(problems)) this.showError(field, text);
      return;
    }
    this.f.save.disabled = true;
    try {
      await this.onSave(this.entry, body);
      this.close();
    } catch (err) {
      if (err.status === undefined) throw err;
      const field = rejectionField(err.message);
      if (field) this.showError(field, err.message);
      else this.showError(null, err.offline ? 'The server cannot be reached; nothing was saved. Try again in a moment.'
                                            : err.message);
    } finally {
      this.f.save.disabled = false;
    }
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
