// Importing: a backup, a calendar file, a table or notes made into entries, sent to the server
// one after another, with the progress and then what was done shown in the box above the list.
import * as api from './api.js';
import { h } from './dom.js';
import { importSummary, planImport, readBackup } from './backup.js';
import { planCalendarImport } from './ical.js';
import { planCsvImport } from './csvimport.js';
import { planNotesImport } from './notesimport.js';

// Items are sent one after another, in the order the plan gives (a backup's oldest first, so they
// come back in the file's order), with the progress shown; each stored entry joins the list as it
// is answered. The kinds of file differ only in how the files chosen become that plan: a backup, a
// calendar file and a table are one file read as text, notes one or more files read each alone.
// A file that cannot be read (moved or deleted since it was chosen, say) is said so, not dropped.
const ofText = plan => async ([file], current) => {
  let text;
  try {
    text = await file.text();
  } catch {
    return { error: `“${file.name}” could not be read; nothing was imported.` };
  }
  return plan(text, current);
};
export const backupPlan = ofText((text, current) => {
  const read = readBackup(text);
  return read.error ? read : planImport(read.items, current.map(e => e.id));
});
export const calendarPlan = ofText(planCalendarImport);
export const tablePlan = ofText(planCsvImport);
export const notesPlan = planNotesImport;

// The imports of the page. `summary` is the box above the list, `view` the list (where the focus
// goes from a box closed), `menu` the Backup menu, which closes as an import starts. `change(action)`
// runs one change against the server and answers `NOT_SAVED` when the server could not write it to
// disk; `store`, `toast`, `refreshShortly` and `render` are the page's. Answers `importFiles`, and
// the progress bar and the closing of a box, which work on many entries and the warnings share.
export function wireImports({ summary, view, menu }, { store, change, NOT_SAVED, toast, refreshShortly, render }) {
  let importing = false;
  async function importFiles(files, planOf) {
    menu.open = false;
    // One import at a time, so two never plan against the same entries and add one twice; files
    // chosen meanwhile are not taken, and the user is told so rather than left waiting for them.
    if (importing) {
      toast('An import is still running, so the files just chosen were not imported. Choose them again once it is done.', { alert: true });
      return;
    }
    importing = true;
    let plan;
    try {
      // Planned against the entries as the server holds them now, not as this page last heard:
      // entries an earlier import made without an answer reaching the page are there already.
      plan = await planOf(files, await api.listEntries());
    } catch (err) {
      importing = false;
      if (!(err instanceof api.ApiError)) throw err;
      return showImportSummary(err.offline ? 'The server cannot be reached; nothing was imported.' : err.message, []);
    }
    if (plan.error) {
      importing = false;
      return showImportSummary(plan.error, []);
    }
    const { send, refused, skipped = [] } = plan;
    const progress = showImportProgress(send.length);
    let created = 0, unsure = false;
    try {
      for (const [i, { name, item }] of send.entries()) {
        progress(i);
        try {
          const stored = await change(() => api.createEntry(item));
          if (stored === NOT_SAVED) unsure = true;
          else store.added(stored);
          created += 1;
        } catch (err) {
          if (!(err instanceof api.ApiError)) throw err;
          refused.push({ name, reason: err.offline ? 'the server cannot be reached' : err.message });
        }
      }
    } finally {
      importing = false;
    }
    if (unsure) refreshShortly();
    render();
    showImportSummary(importSummary(created, refused, { already: plan.already, skipped }), [...refused, ...skipped]);
  }

  const showImportProgress = total => showProgress(total, 'Import progress',
    done => `Importing ${done.toLocaleString('en')} of ${total.toLocaleString('en')} entries…`);

  // A bar in the summary box above the list, for work on many entries; answers the function that
  // moves it on (`textOf(done)` says how far it is).
  function showProgress(total, label, textOf) {
    const bar = h('progress', { max: String(total), value: '0', 'aria-label': label });
    const text = h('strong', {}, '');
    summary.replaceChildren(h('div', { class: 'summary-head' }, text), bar);
    summary.hidden = false;
    return done => {
      bar.value = done;
      text.textContent = textOf(done);
    };
  }

  // Hides a box closed by a button of its own; the focus it held goes to the view rather than to
  // nowhere, so the keyboard goes on from there.
  function hideKeepingFocus(box) {
    const hadFocus = box.contains(document.activeElement);
    box.hidden = true;
    if (hadFocus) view.focus({ preventScroll: true });
  }

  function showImportSummary(text, refused) {
    const parts = [
      h('div', { class: 'summary-head' }, h('strong', {}, text),
        h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Close the import summary',
                      onclick: () => hideKeepingFocus(summary) }, '×')),
    ];
    if (refused.length) parts.push(h('ul', {}, refused.map(r => h('li', {}, h('strong', {}, r.name), `: ${r.reason}`))));
    summary.replaceChildren(...parts);
    summary.hidden = false;
  }

  return { importFiles, showProgress, hideKeepingFocus };
}
