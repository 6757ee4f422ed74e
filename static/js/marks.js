// Showing where a search matched: the words found marked with <mark> in what the lists and the
// reader draw, and, on an element kept between renders, marks brought up to date as the search
// changes. Texts go in as text nodes, as everywhere (dom.js); highlight.js finds the places.
import { h } from './dom.js';
import { markPieces, matchRanges, splitMarks } from './highlight.js';
import { linkParts } from './links.js';

const piecesOf = pieces => pieces.map(p => (p.mark ? h('mark', {}, p.text) : p.text));

// The text with the words found in it marked: children for `h`, the text itself when none is.
export function markedText(text, words) {
  const ranges = words.length ? matchRanges(text, words) : [];
  return ranges.length ? piecesOf(markPieces(text, ranges)) : text;
}

// The text with its addresses as links (see reader.js) and the words found marked, inside the
// links as well as between them. A link to the web opens in a new tab, which gets no hold on this
// page (noopener) and is not told where it came from (noreferrer).
export function markedLinks(text, words = []) {
  const ranges = words.length ? matchRanges(String(text), words) : [];
  const parts = linkParts(text);
  return (ranges.length ? splitMarks(parts, ranges) : parts).map(p => {
    const inner = ranges.length ? piecesOf(p.pieces) : p.text;
    return p.href ? h('a', { href: p.href, rel: 'noopener noreferrer', target: p.href.startsWith('mailto:') ? null : '_blank' }, inner)
                  : inner;
  });
}

// Marks the words in `el`, which holds `text` alone (as text, or text and marks), or takes its
// marks off when `words` is empty. Leaves an element with nothing to mark and no marks as it is.
// With `wrap`, the marked text goes in one span: in a flex box (a button), each piece would be an
// item of its own, set apart from the next.
export function setMarks(el, text, words, { wrap = false } = {}) {
  const ranges = words.length ? matchRanges(text, words) : [];
  if (ranges.length === 0 && el.firstElementChild === null) return;
  if (ranges.length === 0) return void el.replaceChildren(text);
  const pieces = piecesOf(markPieces(text, ranges));
  el.replaceChildren(...(wrap ? [h('span', {}, pieces)] : pieces));
}

// Whether a mark is cut off where its box (a description cut short after a few lines) ends.
// Looks at the layout: called for all the elements of a render together, after their changes.
export function hiddenByClamp(mark, box) {
  if (box.scrollHeight <= box.clientHeight + 1) return false;
  return mark.getBoundingClientRect().top >= box.getBoundingClientRect().bottom - 1;
}

// The marks on elements that are kept between renders (cards, agenda items), for the words of the
// search they were last drawn for. `mark(el, item, words)` puts them on (or off, for no words);
// `note(el, item, words)` works out what to say of words found where the element does not show
// (it may look at the layout, and changes nothing); `setNote(el, text)` says it ('' for nothing).
// Only the elements drawn are marked; those marked and not drawn since are brought up to date
// when next drawn, and all have their marks taken off at once when the search is cleared, so
// that with no search a render costs what it did before marks: one test.
export class Marks {
  constructor({ mark, note = () => '', setNote = () => {} }) {
    Object.assign(this, { mark, note, setNote });
    this.drawnFor = new WeakMap(); // element -> the words it is marked for, joined
    this.marked = new Map(); // element -> its item, for those drawn with marks
    this.words = [];
  }

  // Nothing to do: no search, and nothing marked from one before.
  idle(words) {
    return words.length === 0 && this.marked.size === 0;
  }

  draw(els, items, words) {
    if (this.idle(words)) return;
    if (words.length === 0) return this.clear();
    const key = words.join(' ');
    this.words = words;
    const changed = [];
    els.forEach((el, i) => {
      if (this.drawnFor.get(el) === key) return;
      this.mark(el, items[i], words);
      this.drawnFor.set(el, key);
      this.marked.set(el, items[i]);
      changed.push(i);
    });
    // All the changes first, then what they look like, then the notes: one layout, not one each.
    const notes = changed.map(i => this.note(els[i], items[i], words));
    changed.forEach((i, k) => this.setNote(els[i], notes[k]));
  }

  // The notes worked out again for the elements marked for the search and on the page: what shows
  // of a text cut short changes with the width.
  recheck() {
    const key = this.words.join(' ');
    const els = [...this.marked.keys()].filter(el => el.isConnected && this.drawnFor.get(el) === key);
    const notes = els.map(el => this.note(el, this.marked.get(el), this.words));
    els.forEach((el, i) => this.setNote(el, notes[i]));
  }

  clear() {
    this.words = [];
    for (const [el, item] of this.marked) {
      this.mark(el, item, []);
      this.setNote(el, '');
      this.drawnFor.delete(el);
    }
    this.marked.clear();
  }
}
