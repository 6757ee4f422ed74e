// Long lists shown a page at a time, and updated in place: elements that stand for the same
// thing are kept, so a change costs the elements it touches, not the whole list.
import { h } from './dom.js';

export const PAGE = 30;

// Makes `parent`'s children exactly `nodes`, in order, moving and removing as little as it can:
// an element that stays is not taken out, so it keeps its focus and scroll position.
export function reconcile(parent, nodes) {
  const keep = new Set(nodes);
  let cur = parent.firstChild;
  const dropStale = () => {
    while (cur && !keep.has(cur)) {
      const next = cur.nextSibling;
      cur.remove();
      cur = next;
    }
  };
  for (const node of nodes) {
    dropStale();
    if (node === cur) cur = cur.nextSibling;
    else parent.insertBefore(node, cur);
  }
  dropStale();
}

// Builds an element per item, reusing the one made for the same item object before. The items
// are immutable, so an element made for one stays right for it until `clear`, except for texts
// that change with the clock, such as "5 min ago": after `tick`, `update` brings those up to date
// in each element as it is next asked for, far cheaper than building it anew.
export class ElementCache {
  constructor(build, update = null) {
    this.build = build;
    this.update = update;
    this.ticks = 0;
    this.clear();
  }
  // Forgets every element but that of `keep` (an item, or null), which stays as it is.
  clear(keep = null) {
    const kept = keep && this.made?.get(keep);
    this.made = new WeakMap();
    if (kept) this.made.set(keep, kept);
  }
  forget(item) { this.made.delete(item); }
  tick() { this.ticks += 1; }
  get(item, ...args) {
    let made = this.made.get(item);
    if (!made) {
      this.made.set(item, made = { el: this.build(item, ...args), ticks: this.ticks });
    } else if (made.ticks !== this.ticks) {
      made.ticks = this.ticks;
      this.update?.(made.el, ...args);
    }
    return made.el;
  }
}

// The "Show more" control under a list cut at `shown` of `total`. It loads the next page by
// itself when it scrolls near the screen, and by a click or a key for anyone.
let observer = null;
export function moreButton(shown, total, onMore) {
  if (shown >= total) return null;
  const button = h('button', { type: 'button', class: 'more', 'data-key': 'more', onclick: onMore },
    `Show more (${(total - shown).toLocaleString('en')} more)`);
  if (typeof IntersectionObserver === 'function') {
    observer?.disconnect();
    observer = new IntersectionObserver(seen => {
      if (seen.some(s => s.isIntersecting)) { observer.disconnect(); onMore(); }
    }, { rootMargin: '400px 0px' });
    observer.observe(button);
  }
  return button;
}
