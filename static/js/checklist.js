// Checklists written in a description: a line that starts with "- [ ] " or "- [x] " ("*" for
// "-", "X" for "x", spaces before it allowed) is an item, ticked or not. The description stays
// plain text: ticking an item changes the one character between its brackets and nothing else,
// so search, filters and exports see the text as it is. Pure, no DOM.

// The mark in three pieces (what comes before the box character, the character, what follows
// up to the item's text), then the text.
const ITEM = /^([ \t]*[-*] \[)([ xX])(\] )(.*)$/;

// A line without the "\r" of a CRLF line end, and that end.
function splitEnd(line) {
  return line.endsWith('\r') ? [line.slice(0, -1), '\r'] : [line, ''];
}

// The item line `index` holds ({ line, indent, checked, text }), or null when it holds none.
export function itemOf(line, index) {
  const m = ITEM.exec(splitEnd(line)[0]);
  if (!m) return null;
  const indent = m[1].length - m[1].trimStart().length;
  return { line: index, indent, checked: m[2] !== ' ', text: m[4] };
}

// The description in pieces, in order: { text } for a run of lines that are not items (joined
// with their line breaks) and { item: { line, indent, checked, text } } for each item, with the
// number of items and of those ticked. `line` counts from 0.
export function parseChecklist(description) {
  const parts = [];
  let run = null, done = 0, total = 0;
  (description ?? '').split('\n').forEach((line, index) => {
    const item = itemOf(line, index);
    if (!item) {
      if (run) run.text += `\n${line}`;
      else parts.push(run = { text: line });
      return;
    }
    run = null;
    parts.push({ item });
    total += 1;
    if (item.checked) done += 1;
  });
  return { parts, done, total };
}

export const progressText = ({ done, total }) => `${done}/${total} done`;

// The description with `item` ticked (or not, as `checked` says), or null when the item is no
// longer in it. The item is looked for where it was, with the same text; failing that, it is the
// one item holding that text, moved by lines added or taken out above it. Anything less sure is
// not guessed at.
export function setItem(description, item, checked) {
  const lines = (description ?? '').split('\n');
  let at = itemOf(lines[item.line] ?? '', item.line)?.text === item.text ? item.line : -1;
  if (at < 0) {
    const same = lines.flatMap((line, i) => (itemOf(line, i)?.text === item.text ? [i] : []));
    if (same.length !== 1) return null;
    [at] = same;
  }
  const [body, end] = splitEnd(lines[at]);
  const m = ITEM.exec(body);
  if ((m[2] !== ' ') !== checked) lines[at] = m[1] + (checked ? 'x' : ' ') + m[3] + m[4] + end;
  return lines.join('\n');
}

// What Enter does at `caret` in a description being typed, when that is at the end of an item
// line: { from, to, insert } to put in place of the text between from and to. The next item is
// started with the same mark and indent; on an item with no text yet, the mark is taken out,
// which ends the list. Null where Enter is just a line break.
export function enterInList(value, caret) {
  const start = value.lastIndexOf('\n', caret - 1) + 1;
  const endAt = value.indexOf('\n', caret);
  const lineEnd = endAt < 0 ? value.length : endAt;
  if (value.slice(caret, lineEnd).replace(/\r$/, '') !== '') return null;
  const m = ITEM.exec(value.slice(start, caret));
  if (!m) return null;
  if (m[4].trim() === '') return { from: start, to: caret, insert: '' };
  return { from: caret, to: caret, insert: `\n${m[1]} ${m[3]}` };
}

// A description `mine`, edited from `was`, with the boxes ticked or cleared meanwhile in `now`
// set in it too, when ticks are all that changed from `was` to `now`; an item the edit took out
// stays out. Otherwise `mine` as it is: a change to the text itself is not merged.
export function carryTicks(was, now, mine) {
  if (was === now || mine === now) return mine;
  const [before, after] = [(was ?? '').split('\n'), (now ?? '').split('\n')];
  const unboxed = line => { const m = ITEM.exec(splitEnd(line)[0]); return m ? m[1] + m[3] + m[4] + splitEnd(line)[1] : line; };
  if (before.length !== after.length || before.some((line, i) => unboxed(line) !== unboxed(after[i]))) return mine;
  let out = mine ?? '';
  after.forEach((line, i) => {
    const [old, item] = [itemOf(before[i], i), itemOf(line, i)];
    if (!item || !old || old.checked === item.checked) return;
    out = setItem(out, item, item.checked) ?? out;
  });
  return out;
}

// The description with every item unticked; the rest of the text as it is.
export function clearTicks(description) {
  return (description ?? '').split('\n').map(line => {
    const [body, end] = splitEnd(line);
    const m = ITEM.exec(body);
    return m && m[2] !== ' ' ? `${m[1]} ${m[3]}${m[4]}${end}` : line;
  }).join('\n');
}
