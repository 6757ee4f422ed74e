// A description as shown on a card or in the reader: its text as it is, and where it holds a
// checklist, each item as a checkbox labelled with the item's text, under the list's progress
// ("2/5 done"). Ticking hands the item and the state asked for to `onToggle`; the text itself is
// changed by whoever saves it.
import { h } from './dom.js';
import { parseChecklist, progressText } from './checklist.js';

// `textOf` makes the nodes of a piece of text (links, or the text as it is); `keyPrefix` marks
// the boxes, so the focus finds its way back to a box after a redraw; `textClass` is the class of
// the runs of text between items. With `limit`, only that many items show, and a button that calls
// `onMore` stands for the rest.
export function checklistView(entry, list, { textOf, keyPrefix, textClass, onToggle, limit = Infinity, onMore }) {
  const nodes = [h('p', { class: 'checklist-progress' }, progressText(list))];
  let items = null, shown = 0;
  for (const part of list.parts) {
    if (part.item && shown === limit) {
      nodes.push(h('button', { type: 'button', class: 'checklist-more', 'data-key': `${keyPrefix}-more:${entry.id}`,
                               onclick: () => onMore(entry) }, `All ${list.total} items`));
      break;
    }
    if (part.item) shown += 1;
    if (!part.item) {
      items = null;
      nodes.push(h('p', { class: textClass }, textOf(part.text)));
      continue;
    }
    if (!items) nodes.push(items = h('ul', { class: 'checklist' }));
    const { item } = part;
    items.append(h('li', { class: item.checked ? 'checklist-item done' : 'checklist-item',
                           style: item.indent ? { '--indent': String(Math.min(item.indent, 12)) } : undefined },
      h('label', {},
        h('input', { type: 'checkbox', checked: item.checked, 'data-key': `${keyPrefix}:${entry.id}:${item.line}`,
                     'aria-label': item.text.trim() ? null : 'Empty item',
                     onchange: e => onToggle(entry, item, e.target.checked) }),
        h('span', { class: 'checklist-text' }, textOf(item.text)))));
  }
  return nodes;
}

// The checklist of a description, or null when it holds no item.
export function checklistOf(description) {
  const list = parseChecklist(description);
  return list.total ? list : null;
}
