// A description as shown on a card or in the reader: its light formatting (markup.js) drawn as
// headings, lists, quotes, code, bold, italic, struck text and links, its line breaks kept, and
// where it holds a checklist, each item as a checkbox labelled with the item's text, under the
// list's progress ("2/5 done"). Ticking hands the item and the state asked for to `onToggle`;
// the text itself is changed by whoever saves it. Everything is built from nodes (dom.js), so
// whatever the text holds shows as the characters it is; only addresses that pass `safeHref`
// become links. A link to another entry ("[[Title]]") is a button that hands its title to
// `links.onOpen`; `links.target(title)` says which entry it goes to now (null: none has the
// title, and the button offers to make one).
import { h } from './dom.js';
import { progressText } from './checklist.js';
import { matchRanges } from './highlight.js';
import { parseMarkup } from './markup.js';
import { isFinished } from './done.js';

// The checklist of a description: its items' blocks, with how many there are and are ticked.
export function checklistOf(description) {
  const items = parseMarkup(description).filter(b => b.type === 'check');
  return { items, total: items.length, done: items.filter(b => b.item.checked).length };
}

// The nodes of a description, for a card (`place` 'card') or the reader ('reader'), with the
// words of a search (queryWords, folded) marked where the search finds them in the text as
// written. With a checklist, the progress comes first; runs of text between items each go in an
// element of `textClass`, and the items in lists of checkboxes. `keyPrefix` marks the boxes, so
// the focus finds its way back to a box after a redraw. With `limit`, only that many items show,
// and a button that calls `onMore` stands for the rest. Answers the nodes and whether the
// description holds a checklist.
export function descriptionView(entry, { place, textClass, keyPrefix, onToggle, words = [], limit = Infinity, onMore, links = null }) {
  const blocks = parseMarkup(entry.description);
  const marks = words.length ? matchRanges(entry.description, words) : [];
  const list = checklistOf(entry.description);
  const draw = { marks, place, links, entry, keyPrefix };
  if (list.total === 0) return { nodes: [h('div', { class: textClass }, blocks.map(b => blockNode(b, draw)))], checklist: false };

  const nodes = [h('p', { class: 'checklist-progress' }, progressText(list))];
  let run = null, items = null, shown = 0;
  for (const block of blocks) {
    if (block.type !== 'check') {
      items = null;
      if (!run) nodes.push(run = h('div', { class: textClass }));
      run.append(blockNode(block, draw));
      continue;
    }
    if (shown === limit) {
      nodes.push(h('button', { type: 'button', class: 'checklist-more', 'data-key': `${keyPrefix}-more:${entry.id}`,
                               onclick: () => onMore(entry) }, `All ${list.total} items`));
      break;
    }
    shown += 1;
    run = null;
    if (!items) nodes.push(items = h('ul', { class: 'checklist' }));
    const { item } = block;
    items.append(h('li', { class: item.checked ? 'checklist-item done' : 'checklist-item',
                           style: item.indent ? { '--indent': String(Math.min(item.indent, 12)) } : undefined },
      h('label', {},
        h('input', { type: 'checkbox', checked: item.checked, 'data-key': `${keyPrefix}:${entry.id}:${item.line}`,
                     'aria-label': item.text.trim() ? null : 'Empty item',
                     onchange: e => onToggle(entry, item, e.target.checked) }),
        h('span', { class: 'checklist-text' }, inlineNodes(block.content, draw)))));
  }
  return { nodes, checklist: true };
}

// In the reader the description's headings sit below the entry's title (h2); on a card they are
// paragraphs styled as headings, so that a page of cards adds nothing to the headings a screen
// reader moves by.
function blockNode(block, draw) {
  switch (block.type) {
    case 'paragraph':
      return h('p', {}, inlineNodes(block.content, draw));
    case 'heading': {
      const className = `md-heading md-h${block.level}`;
      return h(draw.place === 'reader' ? `h${block.level + 2}` : 'p', { class: className }, inlineNodes(block.content, draw));
    }
    case 'list':
      return h(block.ordered ? 'ol' : 'ul', { class: 'md-list', start: block.ordered && block.start !== 1 ? String(block.start) : null },
        block.items.map(item => h('li', {}, inlineNodes(item.content, draw), item.lists.map(l => blockNode(l, draw)))));
    case 'quote':
      return h('blockquote', { class: 'md-quote' }, block.blocks.map(b => blockNode(b, draw)));
    case 'code':
      return h('pre', { class: 'md-code-block' }, h('code', {}, inlineNodes(block.content, draw)));
    case 'rule':
      return h('hr', { class: 'md-rule' });
  }
  throw new Error(`unknown block ${block.type}`);
}

const SPAN_TAGS = { strong: 'strong', em: 'em', del: 's', code: 'code' };

function inlineNodes(nodes, draw) {
  return nodes.map(node => {
    if (node.type === 'text') return markedRun(node, draw.marks);
    const children = inlineNodes(node.children, draw);
    if (node.type === 'entrylink') return entryLink(node, children, draw);
    // A link to the web opens in a new tab, which gets no hold on this page (noopener) and is not
    // told where it came from (noreferrer).
    if (node.type === 'link') {
      return h('a', { href: node.href, rel: 'noopener noreferrer', target: node.href.startsWith('mailto:') ? null : '_blank' }, children);
    }
    return h(SPAN_TAGS[node.type], { class: node.type === 'code' ? 'md-code' : null }, children);
  });
}

// A link to another entry: a button, so that it opens the entry here rather than leaving the
// page. Its name says where it goes, or that no entry has the title yet and a press makes one; a
// missing entry's link is drawn dashed and marked "+", not told by its colour alone.
function entryLink(node, children, { links, entry, keyPrefix }) {
  if (!links) return h('span', { class: 'md-entry-link-text' }, children);
  const button = h('button', { type: 'button', class: 'md-entry-link', 'data-title': node.title,
                               'data-key': `${keyPrefix}-link:${entry.id}:${node.from}`,
                               onclick: () => links.onOpen(node.title, entry) }, children);
  setLinkState(button, links.target(node.title));
  return button;
}

function setLinkState(button, target) {
  const title = button.dataset.title;
  const shown = button.textContent.trim();
  // The name starts with the text shown, unless the title it names is that text already.
  const named = target ? target.title || title : title;
  const lead = shown === named ? '' : `${shown}, `;
  const label = target
    ? `${lead}Open “${named}”${isFinished(target) ? ' (finished)' : ''}`
    : `${lead}Make “${title}”: no entry has this title yet`;
  button.classList.toggle('missing', !target);
  if (button.getAttribute('aria-label') !== label) button.setAttribute('aria-label', label);
  const tip = target ? `Open “${target.title || title}”` : `No entry is called “${title}” yet: make it`;
  if (button.title !== tip) button.title = tip;
}

// The links to entries inside `root` (drawn by descriptionView) told again where they go, after
// the entries or their titles have changed.
export function refreshEntryLinks(root, links) {
  for (const button of root.querySelectorAll('.md-entry-link')) setLinkState(button, links.target(button.dataset.title));
}

// A run of the description's text, with the parts of it that the search's ranges (sorted, in the
// description's positions) cover marked.
function markedRun({ text, at }, marks) {
  if (marks.length === 0 || at < 0) return text;
  const end = at + text.length;
  let lo = 0, hi = marks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (marks[mid][1] <= at) lo = mid + 1;
    else hi = mid;
  }
  if (lo === marks.length || marks[lo][0] >= end) return text;
  const out = [];
  let from = at;
  for (let k = lo; k < marks.length && marks[k][0] < end; k += 1) {
    const start = Math.max(marks[k][0], at), stop = Math.min(marks[k][1], end);
    if (start > from) out.push(text.slice(from - at, start - at));
    out.push(h('mark', {}, text.slice(start - at, stop - at)));
    from = stop;
  }
  if (from < end) out.push(text.slice(from - at));
  return out;
}
