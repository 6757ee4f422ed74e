// Acting on many entries at once: which entries are selected (a click, a Shift+click over a
// range, all those shown), what each action changes on one entry, the words that say how it went,
// and sending a few requests at a time. Pure, no DOM.
import { canFinish, finish, isFinished, restore } from './done.js';
import { canPin, isPinned, withPinned } from './pin.js';

// The entries selected, by id, while the selection is on. `anchor` is the last box clicked, where
// a Shift+click's range starts.
export class Selection {
  constructor() {
    this.on = false;
    this.stop();
  }

  stop() {
    this.on = false;
    this.ids = new Set();
    this.anchor = null;
  }

  get size() { return this.ids.size; }

  has(id) { return this.ids.has(id); }

  // The box of `id` clicked, now `checked`. With Shift, every entry from the last box clicked to
  // this one, in `order` (the ids as shown), takes the same state; without a last box still
  // shown, just this one does.
  click(id, checked, shift, order) {
    const to = order.indexOf(id);
    const from = shift && this.anchor !== null ? order.indexOf(this.anchor) : -1;
    const range = from >= 0 && to >= 0 ? order.slice(Math.min(from, to), Math.max(from, to) + 1) : [id];
    for (const one of range) {
      if (checked) this.ids.add(one);
      else this.ids.delete(one);
    }
    this.anchor = id;
  }

  selectAll(order) {
    this.ids = new Set(order);
  }

  add(ids) {
    for (const id of ids) this.ids.add(id);
  }

  // Only entries still shown stay selected: what is acted on is always what the list lets through.
  keepShown(order) {
    if (!this.ids.size) return;
    const shown = new Set(order);
    for (const id of this.ids) if (!shown.has(id)) this.ids.delete(id);
    if (this.anchor !== null && !shown.has(this.anchor)) this.anchor = null;
  }
}

// Each action: `changesOf(latest)` gives the members it changes on the latest copy of an entry, or
// null when the entry needs no change (a tag it has already, an entry finished already), and
// `says(what)` how it reads in a summary ("Finished 3 entries").
export const ACTIONS = {
  finish: () => ({
    changesOf: e => (isFinished(e) || !canFinish(e.details) ? null : { details: finish(e.details, new Date()) }),
    says: what => `Finished ${what}`,
  }),
  restore: () => ({
    changesOf: e => (isFinished(e) ? { details: restore(e.details) } : null),
    says: what => `Restored ${what}`,
  }),
  pin: () => pinning(true),
  unpin: () => pinning(false),
  addTag: tag => ({
    changesOf: e => (tagsOf(e).includes(tag) ? null : { tags: [...tagsOf(e), tag] }),
    says: what => `Added #${tag} to ${what}`,
  }),
  removeTag: tag => ({
    changesOf: e => (tagsOf(e).includes(tag) ? { tags: tagsOf(e).filter(t => t !== tag) } : null),
    says: what => `Took #${tag} off ${what}`,
  }),
};

const tagsOf = entry => (Array.isArray(entry.tags) ? entry.tags : []);

function pinning(pinned) {
  return {
    changesOf: e => (!canPin(e.details) || isPinned(e) === pinned ? null : { details: withPinned(e.details, pinned) }),
    says: what => `${pinned ? 'Pinned' : 'Unpinned'} ${what}`,
  };
}

// Counts are written as the page writes them elsewhere: "2,044 entries".
const number = n => n.toLocaleString('en');
export const entriesText = n => `${number(n)} ${n === 1 ? 'entry' : 'entries'}`;

// How an action on `total` entries went: `changed` made, `missed` refused or not sent (with the
// first `reason`), the rest needing no change.
export function summaryText(says, { total, changed, missed, reason }) {
  const unchanged = total - changed - missed;
  const rest = unchanged ? ` ${entriesText(unchanged)} needed no change.` : '';
  if (!missed) return `${says(entriesText(changed))}.${rest}`;
  return `${says(`${number(changed)} of ${entriesText(changed + missed)}`)}; the other ${number(missed)} ` +
    `${missed === 1 ? 'is' : 'are'} as ${missed === 1 ? 'it was' : 'they were'}: ${reason}${rest}`;
}

// How an Undo of changes to `total` entries went; `kept` were changed again meanwhile and stay so.
export function undoText({ total, changed, missed, reason }) {
  const kept = total - changed - missed;
  const keptText = kept ? ` ${entriesText(kept)} changed meanwhile ${kept === 1 ? 'keeps its' : 'keep their'} changes.` : '';
  if (!missed) return `Put back ${entriesText(changed)} as ${changed === 1 ? 'it was' : 'they were'}.${keptText}`;
  return `Put back ${number(changed)} of ${entriesText(changed + missed)}; the other ${number(missed)} ` +
    `${missed === 1 ? 'keeps' : 'keep'} the change: ${reason}${keptText}`;
}

// Runs `one(item)` on every item, at most `atOnce` at a time and in order; once `stopped()` says
// so, no further item is started. Answers how many were started.
export async function fewAtOnce(items, atOnce, one, stopped = () => false) {
  let next = 0;
  const worker = async () => {
    while (next < items.length && !stopped()) await one(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(atOnce, items.length) }, worker));
  return next;
}
