// Moving through the list shown from the keyboard: j and k go to the next and the previous
// entry (its title, so Enter reads it), on into the next page at the end of the one drawn; on an
// entry, x, e, p, Delete and s press its finish (or restore), edit, pin, delete and "Skip this
// one" (an occurrence of a repeating event, in the agenda and the calendar) controls, and
// Space, while selecting, its box. The keys press the entry's own controls, so each does just
// what its button does, focus and Undo included, and only where the list offers that button.
//
// The first part is pure: where j or k goes, given the entries shown and where the focus is.

// Where the focus stands among `count` entries: `at` the index of the entry holding it, or else
// `gap` the number of entries before it, or `back` the index of the entry it has left for
// somewhere outside the list. Answers the index j (`step` 1) or k (-1) goes to, 'more' when j
// has passed the last entry drawn and `more` says the list goes on, or null.
export function stepTo({ count, at = null, gap = 0, back = null, more = false }, step) {
  if (back !== null) return back;
  const to = at === null ? (step > 0 ? gap : gap - 1) : at + step;
  if (to >= count) return step > 0 && more ? 'more' : null;
  return to >= 0 ? to : null;
}

// Where the keys carry on from when the focus is outside the list (on the toast's Undo after a
// finish, in the header): back to the entry they were last on, if it is still shown, or else
// from the place it left, so that j goes to the entry that took its place. From the start of the
// list when there is none to carry on from. `last`: { key, index } or null.
export function resumeAt(keys, last) {
  if (!last) return { count: keys.length, gap: 0 };
  const at = keys.indexOf(last.key);
  return at >= 0 ? { count: keys.length, back: at } : { count: keys.length, gap: Math.min(last.index, keys.length) };
}

// ---- In the page -------------------------------------------------------------------------

// The stops in the view, in the order shown: the cards' and the agenda's titles; in the
// calendar its items and each day's "+N more", which opens the day to go on through it.
const STOPS = '.card-read, .agenda-title, .cal-item, .cal-more';
// What holds a stop, scrolled into view whole; the entries among them carry data-id.
const ROW = '.card, .agenda-item, .cal-day li, .cal-more, .wk-bar, .wk-event';
// Fields where a letter is text. A box (a checklist item, a selection box) is not one.
const TYPING = 'textarea, select, [contenteditable], input:not([type=checkbox]):not([type=radio])';
// The controls of an entry each key presses; the first one offered (and usable) is pressed.
const CONTROLS = {
  x: '[data-key^="finish:"], [data-key^="restore:"]',
  e: '[data-key^="edit:"]',
  p: '[data-key^="pin:"]',
  Delete: '[data-key^="delete:"]',
  s: '[data-key^="skip-one:"]',
};

// In the calendar, "Skip this one" of the occurrence an item shows, which sits beside it; null
// for an item that offers none.
function skipOf(item) {
  const button = item.closest('li, .wk-bar')?.querySelector('[data-key^="skip-one:"]');
  return button ? () => button.click() : null;
}

// Wires the keys to the view (#view). `edit(id)` opens the form of an entry that offers no edit
// button (an agenda item); in the calendar, whose items open the form themselves, e presses the
// item. Answers the keydown handler, which says whether the key was one of these.
export function wireListKeys(view, { edit }) {
  const stops = () => [...view.querySelectorAll(STOPS)];
  const stopOf = row => (row.matches(STOPS) ? row : row.querySelector(STOPS));

  // The stop the focus was last in the row of, however it got there, for the keys to carry on
  // from once the focus has left the list. Another list (a view, a filter, a search: the address
  // says which) starts from the top.
  let last = null; // { key, index, list }
  view.addEventListener('focusin', e => {
    const stop = e.target.closest(ROW) && stopOf(e.target.closest(ROW));
    if (stop) last = { key: stop.dataset.key, index: stops().indexOf(stop), list: location.search };
  });

  // The place of `target` among `list`: in the row of one stop, or between two.
  function placeOf(list, target) {
    if (!view.contains(target) || target === view) {
      return resumeAt(list.map(el => el.dataset.key), last?.list === location.search ? last : null);
    }
    const row = target.closest(ROW);
    const at = row ? list.indexOf(stopOf(row)) : -1;
    if (at >= 0) return { count: list.length, at };
    const gap = list.filter(el => el.compareDocumentPosition(target) & Node.DOCUMENT_POSITION_FOLLOWING).length;
    return { count: list.length, gap };
  }

  function go(el) {
    el.focus({ preventScroll: true });
    (el.closest(ROW) ?? el).scrollIntoView({ block: 'nearest' });
  }

  function move(target, step) {
    let list = stops();
    const more = view.querySelector('[data-key="more"]');
    const to = stepTo({ ...placeOf(list, target), more: Boolean(more) }, step);
    if (to === null) return;
    if (to !== 'more') return go(list[to]);
    // The next page is drawn at once; the focus goes on to the first entry it brought.
    const count = list.length;
    more.click();
    list = stops();
    if (list.length > count) go(list[count]);
  }

  return function onKey(e) {
    const target = e.target;
    if (e.ctrlKey || e.metaKey || e.altKey || target.closest?.(`${TYPING}, details.menu[open], dialog`)) return false;
    if (e.key === 'j' || e.key === 'k') {
      e.preventDefault();
      move(target, e.key === 'j' ? 1 : -1);
      return true;
    }
    const entry = view.contains(target) ? target.closest('[data-id]') : null;
    const item = target.closest?.('#view .cal-item');
    if (e.key === ' ' && entry && target === stopOf(entry)) {
      // While selecting, the title's Space selects, as the box's does (Shift for a range).
      const box = entry.querySelector('.select-entry input');
      if (!box) return false;
      e.preventDefault();
      if (!e.repeat) box.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey: e.shiftKey }));
      return true;
    }
    const control = entry && CONTROLS[e.key] && [...entry.querySelectorAll(CONTROLS[e.key])].find(b => !b.disabled);
    const act = control ? () => control.click()
      : e.key === 'e' && entry ? () => edit(entry.dataset.id)
      : e.key === 'e' && item ? () => item.click()
      : e.key === 's' && item ? skipOf(item)
      : null;
    if (!act) return false;
    e.preventDefault();
    if (!e.repeat) act(); // held down, a key acts once
    return true;
  };
}
