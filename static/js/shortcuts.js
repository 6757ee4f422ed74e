// The "?" screen: every keyboard shortcut of the page, and what the search box reads, in a dialog.
import { Screen, h } from './dom.js';

export const SHORTCUTS = [
  { keys: ['?'], what: 'Show this list of shortcuts' },
  { keys: ['/'], what: 'Search' },
  { keys: ['n'], what: 'New entry (the full form); in the calendar, an event on the day in focus' },
  { keys: ['t'], what: 'Today\'s journal: write in it, or start it (an entry of the kind journal, dated today)' },
  { keys: ['a'], what: 'Add an entry in the quick-add line' },
  { keys: ['Enter'], what: 'In the quick-add line: add the entry, with the day, time, repeat and #tags read from what is typed ("Dentist friday 15:30 #health")' },
  { keys: ['Esc'], what: 'Close a dialog or menu; in the search box, clear the search; while selecting entries, stop' },
  { keys: ['Shift+click'], or: ['Shift+Space'], what: 'On an entry\'s box or title while selecting: select (or not) every entry from the last box clicked to this one' },
  { keys: ['j'], or: ['k'], what: 'Go to the next or the previous entry of the list (in the calendar, item); at the end of the page, on into the next' },
  { keys: ['x'], what: 'On an entry: finish it (in the finished list, restore it)' },
  { keys: ['e'], what: 'On an entry, or in one opened to read: edit it' },
  { keys: ['p'], what: 'On an entry that can be pinned: pin or unpin it' },
  { keys: ['Delete'], what: 'On an entry\'s card: delete it (the toast offers Undo)' },
  { keys: ['s'], what: 'On an occurrence of a repeating event in the agenda or the calendar: skip that one (the toast offers Undo)' },
  { keys: ['Space'], what: 'On an entry\'s title while selecting: select it, or not' },
  { keys: ['Enter'], or: [','], what: 'In the tags field: add the tag typed' },
  { keys: ['Backspace'], what: 'In an empty tags field: remove the last tag' },
  { keys: ['Alt+←'], or: ['Alt+→'], what: 'On an entry in the calendar: move it a day earlier or later' },
  { keys: ['Alt+↑'], or: ['Alt+↓'], what: 'On an entry in the calendar: move it a week earlier or later' },
];

// What the search box reads beyond plain words (filter.js parseQuery), in short.
export const SEARCH_TIPS = [
  { example: ['"two words"'], what: 'The words together, in this order' },
  { example: ['-word', '-#tag', '-"two words"'], what: 'Leave out the entries that have it' },
  { example: ['before:2027-03', 'after:2027', 'on:today'], what: 'Dated before, after or on a day, month (2027-03) or year; a repeating event by its first date' },
  { example: ['is:pinned', 'is:overdue', 'is:repeating'], what: 'Pinned, late, or with a frequency' },
  { example: ['priority:high'], what: 'Of that priority (high, medium or low)' },
  { example: ['kind:task'], what: 'Of that kind' },
];

export class ShortcutsScreen extends Screen {
  constructor() {
    super(h('dialog', { class: 'shortcuts', 'aria-labelledby': 'shortcuts-title' },
      h('div', { class: 'shortcuts-body' },
        h('div', { class: 'dialog-head' },
          h('h2', { id: 'shortcuts-title' }, 'Keyboard shortcuts'),
          h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Close', onclick: () => this.dialog.close() }, '×')),
        h('p', { class: 'hint' }, 'Single keys work when you are not typing in a field.'),
        h('dl', { class: 'shortcut-list' }, SHORTCUTS.map(s => h('div', {},
          h('dt', {}, keyText(s.keys), s.or ? [' or ', keyText(s.or)] : null),
          h('dd', {}, s.what)))),
        h('h3', { id: 'search-tips-title' }, 'Search tips'),
        h('p', { class: 'hint' }, 'Every word searched for must be found. Beyond words, the search box reads:'),
        h('dl', { class: 'shortcut-list search-tips' }, SEARCH_TIPS.map(t => h('div', {},
          h('dt', {}, t.example.map((e, i) => [i ? ' ' : '', h('code', {}, e)])),
          h('dd', {}, t.what)))))));
  }

  // `at`: 'search' scrolls to the search tips.
  show(at = '') {
    if (!this.open) this.showModal();
    if (at === 'search') this.dialog.querySelector('#search-tips-title').scrollIntoView({ block: 'start' });
  }
}

const keyText = keys => keys.map(k => h('kbd', {}, k));
