// The quick-add line: a line typed over the list, read for what it says (quickparse.js) and added
// as an entry on Enter.
import * as api from './api.js';
import { END_DETAIL } from './ends.js';
import { PRIORITY_DETAIL } from './priority.js';
import { asTyped, readQuickLine, readSummary } from './quickparse.js';
import { SAVING } from './views.js';

// One quick add at a time: Enter pressed again while the first is on its way does nothing. The
// entry shows at once, marked as being saved, under the id the page gives it; the line stays
// until the server has it, so a refusal loses nothing. The line is read for a day, a time, a
// repeat and tags (see quickparse.js); what was read shows under it as it is typed, with a button
// that keeps the line as typed instead. A screen reader is told only what was read, when that
// changes, not the whole line again at every key.
//
// `form` is the quick-add form, whose fields are found in it by their ids. `create(body)` sends a
// new entry, `madeBefore(id)` answers the entry an earlier create of `id` made with no answer
// reaching the page, and `unanswered` holds the ids of such creates; `create` answers `NOT_SAVED`
// when the server could not write the entry to disk. `store`, `nowText`, `render` and
// `noticeIfHidden` (a new entry the view leaves out is named in a message) are the page's.
export function wireQuickAdd(form, { store, create, madeBefore, unanswered, NOT_SAVED, nowText, render, noticeIfHidden }) {
  const $ = id => form.querySelector(`#${id}`);
  let quickSaving = false;
  let quickUnanswered = null; // { id, sent } of the last quick add whose answer never came
  let quickAsTyped = false;

  function quickRead() {
    const line = $('quick-title').value;
    return quickAsTyped ? asTyped(line) : readQuickLine(line);
  }

  function showQuickRead() {
    const line = $('quick-title').value;
    if (!line.trim()) quickAsTyped = false;
    const read = readQuickLine(line);
    const preview = $('quick-preview');
    preview.hidden = !read.read;
    const spoken = [readSummary({ ...read, tags: [] }).replaceAll(' · ', '; '),
                    read.tags.length ? `tagged ${read.tags.join(', ')}` : ''].filter(Boolean).join('; ');
    const said = !read.read ? '' : quickAsTyped ? 'Kept as typed' : `Reads ${spoken}`;
    if ($('quick-said').textContent !== said) $('quick-said').textContent = said;
    if (!read.read) {
      $('quick-read').textContent = ''; // hidden, it still describes the line to a screen reader
      return;
    }
    const text = quickAsTyped ? `Adds “${line.trim()}” as typed` : `Adds “${read.title}”: ${readSummary(read)}`;
    if ($('quick-read').textContent !== text) $('quick-read').textContent = text;
    $('quick-as-typed').setAttribute('aria-pressed', String(quickAsTyped));
  }

  function quickEntry() {
    const read = quickRead();
    return { template_type: $('quick-kind').value.trim() || 'note', title: read.title, tags: read.tags,
             frequency: read.frequency, event_date: read.eventDate,
             details: { ...(read.endsAt ? { [END_DETAIL]: read.endsAt } : {}), ...(read.priority ? { [PRIORITY_DETAIL]: read.priority } : {}) } };
  }

  async function quickAdd(e) {
    e.preventDefault();
    if (quickSaving) return;
    const fields = quickEntry();
    const error = $('quick-error');
    error.hidden = true;
    if (!fields.title) return $('quick-title').focus();
    // The same line sent again after its answer was lost goes with the same id, so that an entry
    // the first one made is not added a second time: the same line as typed, as what is read from
    // it moves with the clock ("at noon" sent again after noon is tomorrow's).
    const line = $('quick-title').value;
    const sent = JSON.stringify([fields.template_type, line.trim(), quickAsTyped]);
    const again = quickUnanswered?.sent === sent;
    const id = again ? quickUnanswered.id : crypto.randomUUID?.();
    const body = { ...(id ? { id } : {}), description: '', ...fields };
    const button = form.querySelector('button[type=submit]');
    let added = null;
    quickSaving = true;
    button.disabled = true;
    button.textContent = 'Adding…';
    form.setAttribute('aria-busy', 'true');
    if (id) {
      store.added({ ...body, status: 'Active', created_at: nowText(), updated_at: null, [SAVING]: true });
      render();
    }
    try {
      const stored = await madeBefore(id) ?? await create(body);
      if (stored !== NOT_SAVED) store.added(stored);
      if (stored !== NOT_SAVED) added = stored;
      if ($('quick-title').value === line) $('quick-title').value = '';
      quickUnanswered = null;
      quickAsTyped = false; // that was for the line just added
    } catch (err) {
      if (id) store.removed(id);
      if (!(err instanceof api.ApiError)) throw err;
      if (id && unanswered.has(id)) quickUnanswered = { id, sent };
      error.textContent = err.offline ? 'The server cannot be reached; nothing was added.' : err.message;
      error.hidden = false;
    } finally {
      quickSaving = false;
      button.disabled = false;
      button.textContent = 'Add';
      form.removeAttribute('aria-busy');
      showQuickRead();
      render();
    }
    if (added) noticeIfHidden(added);
  }

  form.addEventListener('submit', quickAdd);
  $('quick-title').addEventListener('input', showQuickRead);
  $('quick-as-typed').addEventListener('click', () => {
    quickAsTyped = !quickAsTyped;
    showQuickRead();
  });

  // Empties the line once the form opened from it with "More…" has added its entry.
  function emptyLine() {
    $('quick-title').value = '';
    quickAsTyped = false;
    showQuickRead();
  }

  return { quickEntry, showQuickRead, emptyLine };
}
