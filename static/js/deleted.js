// "Recently deleted": the entries this browser deleted in the last days (trash.js), each with a
// way to bring it back, in a dialog. The list is read afresh each time it opens, so deletes made
// in other tabs show too.
import { Screen, h, kindHue } from './dom.js';
import { formatAgo, parseInstant } from './dates.js';
import { KEEP_DAYS } from './trash.js';

const titleOf = entry => entry.title || '(untitled)';

export class DeletedScreen extends Screen {
  // `list()` gives the items, the latest first; `onRestore(item)` brings one back and answers
  // { back: whether it is among the entries again, text: what to tell of it }; `onForget()` drops
  // them all, for something deleted that should leave no trace in the browser either.
  constructor({ list, onRestore, onForget }) {
    const items = h('ul', { class: 'deleted-list' });
    const status = h('p', { class: 'deleted-status', role: 'status' });
    const forget = h('button', { type: 'button', class: 'deleted-forget', onclick: () => {
      onForget();
      this.draw();
      this.status.textContent = 'Forgotten: this browser keeps no deleted entries now.';
      this.dialog.querySelector('.deleted-close').focus();
    } }, 'Forget them all');
    super(h('dialog', { class: 'deleted', 'aria-labelledby': 'deleted-title' },
      h('div', { class: 'deleted-body' },
        h('div', { class: 'dialog-head' },
          h('h2', { id: 'deleted-title' }, 'Recently deleted'),
          h('button', { type: 'button', class: 'icon-button deleted-close', 'aria-label': 'Close',
                        onclick: () => this.dialog.close() }, '×')),
        h('p', { class: 'hint' }, `Entries deleted in this browser in the last ${KEEP_DAYS} days. ` +
                                  'One brought back is added again as it was, as the newest entry.'),
        status,
        items,
        h('div', { class: 'dialog-actions' }, forget))));
    Object.assign(this, { list, onRestore, items, status, actions: forget.parentElement });
  }

  show() {
    if (this.open) return;
    this.status.textContent = '';
    this.draw();
    this.showModal();
    (this.items.querySelector('button') ?? this.dialog.querySelector('.deleted-close')).focus();
  }

  draw() {
    const now = new Date();
    const items = this.list();
    this.actions.hidden = items.length === 0;
    this.items.replaceChildren(...(items.length ? items.map(item => this.row(item, now))
                                                : [h('li', { class: 'muted' }, 'Nothing deleted lately.')]));
  }

  row(item, now) {
    const { entry } = item;
    const when = parseInstant(item.deleted_at);
    const button = h('button', { type: 'button', 'aria-label': `Restore “${titleOf(entry)}”` }, 'Restore');
    const row = h('li', { style: { '--hue': kindHue(entry.template_type) } },
      h('span', { class: 'kind' }, entry.template_type || '(no kind)'),
      h('span', { class: 'deleted-title' }, titleOf(entry)),
      when ? h('span', { class: 'deleted-when' }, 'Deleted ', h('time', { datetime: item.deleted_at }, formatAgo(when, now))) : null,
      button);
    button.addEventListener('click', async () => {
      button.disabled = true;
      button.textContent = 'Restoring…';
      const { back, text } = await this.onRestore(item);
      this.status.textContent = text;
      this.status.classList.toggle('error', !back);
      if (!back) {
        button.disabled = false;
        button.textContent = 'Restore';
        return button.focus();
      }
      // The focus goes on to the next item, or the one before, or the dialog's close button.
      const next = row.nextElementSibling ?? row.previousElementSibling;
      row.remove();
      if (!this.items.children.length) this.draw();
      (next?.querySelector('button') ?? this.dialog.querySelector('.deleted-close')).focus();
    });
    return row;
  }
}
