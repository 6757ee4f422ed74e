// The light formatting people write in notes, read out of a description: headings, lists, quotes,
// code, and bold, italic, struck, code and links inside lines. Pure, no DOM; description.js draws
// what this finds. The description itself is never changed: search, filters and exports keep
// seeing the text as written.
//
// It is read conservatively, so that ordinary text keeps its look: a marker counts only where it
// opens and closes within the same block, hugs the text it marks ("** not bold **" stays as
// typed) and stands outside a word ("snake_case_names", "2*3*4" stay as typed); anything not
// understood shows as the characters it is.
//
// What it answers is a list of blocks:
//   { type: 'paragraph', content }             lines that run together, their breaks kept
//   { type: 'heading', level: 1..3, content }  "# ", "## ", "### "
//   { type: 'list', ordered, start, items }    each item { content, lists }: its text, and the
//                                              lists indented under it
//   { type: 'quote', blocks }                  "> " lines, read as blocks of their own
//   { type: 'code', content }                  between lines of three backticks, as written
//   { type: 'rule' }                           a line of "---"
//   { type: 'check', item, content }           a checklist item, as checklist.js reads it
// and `content` is a list of inline nodes:
//   { type: 'text', text, at }                 `at`: where the text starts in the description
//                                              (-1 for a line break that is not there as such)
//   { type: 'strong' | 'em' | 'del', children }
//   { type: 'code', children }                 text nodes alone
//   { type: 'link', href, children }           only to http:, https: and mailto: addresses
//   { type: 'entrylink', title, from, to, children }
//                                              "[[Title]]" or "[[Title|shown text]]": a link to
//                                              the entry of that title (the title with its
//                                              escapes taken out and its spaces trimmed; `from`
//                                              and `to`: where the title is written), showing
//                                              the title or the text after "|"
// Every text node is a run of the description as it is, so the places a search matched in the
// description mark the same characters here.
import { itemOf } from './checklist.js';
import { linkParts, safeHref } from './links.js';

// How deep quotes and inline markers may nest; deeper ones show as typed.
const MAX_QUOTE_DEPTH = 6;
const MAX_INLINE_DEPTH = 6;
// Descriptions read lately, by text: the page draws the same few again and again.
const MEMO_SIZE = 400;

const FENCE_OPEN = /^ {0,3}```[^`]*$/;
const FENCE_CLOSE = /^ {0,3}```[ \t]*$/;
const HEADING = /^(#{1,3})[ \t]+(?=\S)/;
const RULE = /^ {0,3}-{3,}[ \t]*$/;
const QUOTE = /^ {0,3}>(?=[ >]|$)/;
const BULLET = /^([ \t]*)[-*+][ \t]+(?=\S)/;
const ORDERED = /^([ \t]*)(\d{1,3})[.)][ \t]+(?=\S)/;
const BLANK = /^[ \t]*$/;

// The characters a backslash takes away the meaning of: the markers. A backslash before
// anything else (a path such as C:\Users) stays.
const ESCAPABLE = new Set('*_~`#[]()>-+.!|');
// A combining mark (an accent written as a character of its own) belongs to the letter before it.
const WORD = /[\p{L}\p{N}\p{M}]/u;
const SPACE = /\s/;

const memo = new Map();

// The description's blocks, kept for the next time the same text is drawn.
export function parseMarkup(description) {
  const text = description ?? '';
  let blocks = memo.get(text);
  if (blocks) return blocks;
  blocks = parseBlocks(linesOf(text), { checks: true, depth: 0 });
  if (memo.size >= MEMO_SIZE) memo.delete(memo.keys().next().value);
  memo.set(text, blocks);
  return blocks;
}

// The entry links of a description, in order: { title, from, to } as the entrylink nodes hold
// them. Read afresh (not kept with what parseMarkup keeps): this looks through every description
// of a list once, and would push out the few the page is drawing.
export function entryLinks(description) {
  const text = description ?? '';
  if (!text.includes('[[')) return [];
  const found = [];
  const inline = nodes => {
    for (const n of nodes) {
      if (n.type === 'entrylink') found.push({ title: n.title, from: n.from, to: n.to });
      else if (n.children) inline(n.children);
    }
  };
  const walk = blocks => {
    for (const b of blocks) {
      if (b.type === 'code') continue;
      if (b.content) inline(b.content);
      if (b.blocks) walk(b.blocks);
      for (const item of b.items ?? []) {
        inline(item.content);
        walk(item.lists);
      }
    }
  };
  walk(parseBlocks(linesOf(text), { checks: true, depth: 0 }));
  return found;
}

// The lines of a text, each { text (without its line end), at (where it starts), index }.
function linesOf(text) {
  const lines = [];
  let at = 0, index = 0;
  for (;;) {
    const end = text.indexOf('\n', at);
    const raw = text.slice(at, end < 0 ? text.length : end);
    lines.push({ text: raw.endsWith('\r') ? raw.slice(0, -1) : raw, at, index });
    if (end < 0) return lines;
    at = end + 1;
    index += 1;
  }
}

// A line with its first `n` characters taken off.
const rest = (line, n) => ({ text: line.text.slice(n), at: line.at + n, index: line.index });

// How far a line is indented, a tab counting as four spaces.
function columns(space) {
  let n = 0;
  for (const ch of space) n += ch === '\t' ? 4 - (n % 4) : 1;
  return n;
}

// ---- Blocks ------------------------------------------------------------------------------

// `checks`: whether checklist items are read as such (only where ticking can find their line
// again, so not inside a quote). `depth`: how many quotes this is inside.
function parseBlocks(lines, options) {
  const blocks = [];
  const fences = fenceCloser(lines);
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (BLANK.test(line.text)) {
      i += 1;
      continue;
    }
    const close = FENCE_OPEN.test(line.text) ? fences(i) : -1;
    if (close > i) {
      blocks.push({ type: 'code', content: codeContent(lines.slice(i + 1, close)) });
      i = close + 1;
      continue;
    }
    const item = options.checks ? itemOf(line.text, line.index) : null;
    if (item) {
      blocks.push({ type: 'check', item, content: parseInline([rest(line, line.text.length - item.text.length)]) });
      i += 1;
      continue;
    }
    const heading = HEADING.exec(line.text);
    if (heading) {
      blocks.push({ type: 'heading', level: heading[1].length, content: parseInline([rest(line, heading[0].length)]) });
      i += 1;
      continue;
    }
    if (RULE.test(line.text)) {
      blocks.push({ type: 'rule' });
      i += 1;
      continue;
    }
    if (QUOTE.test(line.text) && options.depth < MAX_QUOTE_DEPTH) {
      const inner = [];
      for (; i < lines.length && QUOTE.test(lines[i].text); i += 1) {
        const l = lines[i];
        const mark = l.text.indexOf('>');
        inner.push(rest(l, mark + (l.text[mark + 1] === ' ' ? 2 : 1)));
      }
      blocks.push({ type: 'quote', blocks: parseBlocks(inner, { checks: false, depth: options.depth + 1 }) });
      continue;
    }
    if (listMarker(line.text)) {
      const [list, next] = parseList(lines, i, options, fences);
      blocks.push(list);
      i = next;
      continue;
    }
    const start = i;
    for (i += 1; i < lines.length && !BLANK.test(lines[i].text) && !interrupts(lines, i, options, fences); i += 1);
    blocks.push({ type: 'paragraph', content: parseInline(lines.slice(start, i)) });
  }
  return blocks;
}

// For a line that opens a fence, the line that closes it (-1 when none does, and the line is
// text). Looks each closing line up once, however many fences the text opens.
function fenceCloser(lines) {
  let closers = null;
  return i => {
    closers ??= lines.flatMap((l, k) => (FENCE_CLOSE.test(l.text) ? [k] : []));
    let lo = 0, hi = closers.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (closers[mid] <= i) lo = mid + 1;
      else hi = mid;
    }
    return lo < closers.length ? closers[lo] : -1;
  };
}

function codeContent(lines) {
  const content = [];
  lines.forEach((l, k) => {
    if (k) content.push({ type: 'text', text: '\n', at: -1 });
    if (l.text) content.push({ type: 'text', text: l.text, at: l.at });
  });
  return content;
}

// Whether line `i` starts a block of its own rather than going on with the paragraph above it.
// A numbered line does only when it counts from 1: "1984. A good year" goes on with the text.
function interrupts(lines, i, options, fences) {
  const text = lines[i].text;
  if (HEADING.test(text) || RULE.test(text) || BULLET.test(text)) return true;
  if (QUOTE.test(text) && options.depth < MAX_QUOTE_DEPTH) return true;
  if (options.checks && itemOf(text, i)) return true;
  if (FENCE_OPEN.test(text) && fences(i) > i) return true;
  const ordered = ORDERED.exec(text);
  return Boolean(ordered) && Number(ordered[2]) === 1;
}

// The marker that starts a list item on a line: { indent, ordered, start, length }, or null.
function listMarker(text) {
  const bullet = BULLET.exec(text);
  if (bullet) return { indent: columns(bullet[1]), ordered: false, start: 1, length: bullet[0].length };
  const ordered = ORDERED.exec(text);
  if (ordered) return { indent: columns(ordered[1]), ordered: true, start: Number(ordered[2]), length: ordered[0].length };
  return null;
}

const newList = marker => ({ type: 'list', ordered: marker.ordered, start: marker.start, items: [] });

// The list that starts at line `i`, and the line after it. An item indented further than the one
// above it starts a list inside that one; a line indented under an item (and no marker of its
// own) goes on with the item's text; blank lines between items keep the list going.
function parseList(lines, i, options, fences) {
  const first = listMarker(lines[i].text);
  const root = newList(first);
  const stack = [{ indent: first.indent, list: root }];
  const texts = new Map(); // item -> its lines
  let last = null;
  while (i < lines.length) {
    const line = lines[i];
    if (BLANK.test(line.text)) {
      let next = i + 1;
      while (next < lines.length && BLANK.test(lines[next].text)) next += 1;
      const marker = next < lines.length && !(options.checks && itemOf(lines[next].text, next)) && listMarker(lines[next].text);
      if (!marker || (marker.indent <= first.indent && marker.ordered !== root.ordered)) break;
      i = next;
      continue;
    }
    if (options.checks && itemOf(line.text, line.index)) break;
    const marker = listMarker(line.text);
    if (!marker) {
      const indent = columns(/^[ \t]*/.exec(line.text)[0]);
      if (!last || indent <= stack[stack.length - 1].indent || startsBlock(lines, i, options, fences)) break;
      texts.get(last).push(rest(line, line.text.length - line.text.trimStart().length));
      i += 1;
      continue;
    }
    while (stack.length > 1 && marker.indent < stack[stack.length - 1].indent) stack.pop();
    let top = stack[stack.length - 1];
    if (marker.indent > top.indent && top.list.items.length) {
      const sub = newList(marker);
      top.list.items[top.list.items.length - 1].lists.push(sub);
      stack.push(top = { indent: marker.indent, list: sub });
    } else if (top.list.ordered !== marker.ordered) {
      if (stack.length === 1) break;
      const sub = newList(marker);
      const parent = stack[stack.length - 2].list;
      parent.items[parent.items.length - 1].lists.push(sub);
      stack[stack.length - 1] = top = { indent: marker.indent, list: sub };
    }
    last = { content: null, lists: [] };
    top.list.items.push(last);
    texts.set(last, [rest(line, marker.length)]);
    i += 1;
  }
  for (const [item, itemLines] of texts) item.content = parseInline(itemLines);
  return [root, i];
}

function startsBlock(lines, i, options, fences) {
  const text = lines[i].text;
  return HEADING.test(text) || RULE.test(text) || (QUOTE.test(text) && options.depth < MAX_QUOTE_DEPTH) ||
         (FENCE_OPEN.test(text) && fences(i) > i);
}

// ---- Inside a block ----------------------------------------------------------------------

// The inline nodes of a block's lines, read as one text with line breaks between them.
function parseInline(lines) {
  const src = lines.map(l => l.text).join('\n');
  const starts = [];
  let at = 0;
  for (const l of lines) {
    starts.push(at);
    at += l.text.length + 1;
  }
  const ctx = { src, lines, starts, autolinks: autolinksIn(src), failed: new Map() };
  return spans(ctx, 0, src.length, 0, true);
}

// The bare web and mail addresses of a text, by where they start: { end, href }. Markers right
// after one close what it is in ("**https://a.example**") rather than belong to it.
function autolinksIn(src) {
  const found = new Map();
  if (!src.includes(':')) return found;
  let at = 0;
  for (const part of linkParts(src)) {
    if (part.href) {
      let text = part.text;
      while (/[*_~]$/.test(text)) text = text.slice(0, -1);
      const href = text === part.text ? part.href : safeHref(text);
      if (href) found.set(at, { end: at + text.length, href });
    }
    at += part.text.length;
  }
  return found;
}

// The description's position of position `p` of the block's text.
function sourceAt(ctx, p) {
  const { starts, lines } = ctx;
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= p) lo = mid;
    else hi = mid - 1;
  }
  return lines[lo].at + (p - starts[lo]);
}

// Text nodes for src[from, to), one per line, a line break between them: a node is always one
// run of the description.
function appendText(ctx, from, to, out) {
  let at = from;
  while (at < to) {
    const nl = ctx.src.indexOf('\n', at);
    const end = nl < 0 || nl >= to ? to : nl;
    if (end > at) out.push({ type: 'text', text: ctx.src.slice(at, end), at: sourceAt(ctx, at) });
    if (end < to) out.push({ type: 'text', text: '\n', at: -1 });
    at = end + 1;
  }
}

function runLength(src, i, to) {
  let j = i;
  while (j < to && src[j] === src[i]) j += 1;
  return j - i;
}

// What a run of markers stands for, or null for a run shown as typed ("***", "~", "__").
function spanKind(ch, length) {
  if (ch === '*') return length === 1 ? 'em' : length === 2 ? 'strong' : null;
  if (ch === '_') return length === 1 ? 'em' : null;
  return length === 2 ? 'del' : null;
}

// A run opens a span when the text right after it is neither a space nor punctuation that ends
// something (so "a lone *, 5*" stays as typed), and the character before it is no letter or digit
// (so "snake_case" and "2*3" stay as typed).
const NO_START = /[\s,.;:!?)\]}]/;
function opens(src, i, length, to) {
  const next = i + length;
  return next < to && !NO_START.test(src[next]) && !(i > 0 && WORD.test(src[i - 1]));
}

// The mirror of `opens` for the run at `j` closing a span whose text starts at `from`.
const NO_END = /[\s([{]/;
function closes(src, j, length, from) {
  return j > from && !NO_END.test(src[j - 1]) && !(j + length < src.length && WORD.test(src[j + length]));
}

// The inline nodes of src[from, to). `links`: whether links may start here (not inside one).
function spans(ctx, from, to, depth, links) {
  const { src } = ctx;
  const out = [];
  let text = from, i = from;
  const take = (node, end) => {
    appendText(ctx, text, i, out);
    out.push(node);
    i = text = end;
  };
  while (i < to) {
    const ch = src[i];
    if (ch === '\\' && i + 1 < to && ESCAPABLE.has(src[i + 1])) {
      appendText(ctx, text, i, out);
      appendText(ctx, i + 1, i + 2, out);
      i = text = i + 2;
      continue;
    }
    if (ch === '`') {
      const length = runLength(src, i, to);
      const close = findRun(ctx, '`', length, i + length, to, () => true);
      if (close > i + length) {
        const code = [];
        appendText(ctx, i + length, close, code);
        take({ type: 'code', children: code }, close + length);
      } else {
        i += length;
      }
      continue;
    }
    const auto = links ? ctx.autolinks.get(i) : undefined;
    if (auto && auto.end <= to) {
      const children = [];
      appendText(ctx, i, auto.end, children);
      take({ type: 'link', href: auto.href, children }, auto.end);
      continue;
    }
    if (ch === '[' && links && src[i + 1] === '[') {
      const link = entryLinkAt(src, i, to);
      if (link) {
        const children = spans(ctx, link.shownFrom, link.shownTo, depth + 1, false);
        take({ type: 'entrylink', title: link.title, from: sourceAt(ctx, i + 2), to: sourceAt(ctx, link.targetEnd), children }, link.end);
        continue;
      }
    }
    if (ch === '[' && links) {
      const link = linkAt(src, i, to);
      if (link) {
        take({ type: 'link', href: link.href, children: spans(ctx, i + 1, link.labelEnd, depth + 1, false) }, link.end);
        continue;
      }
    }
    if (ch === '*' || ch === '_' || ch === '~') {
      const length = runLength(src, i, to);
      const kind = depth < MAX_INLINE_DEPTH ? spanKind(ch, length) : null;
      const start = i + length;
      const close = kind && opens(src, i, length, to)
        ? findRun(ctx, ch, length, start, to, j => closes(src, j, length, start)) : -1;
      if (close >= 0) take({ type: kind, children: spans(ctx, start, close, depth + 1, links) }, close + length);
      else i += length;
      continue;
    }
    i += 1;
  }
  appendText(ctx, text, to, out);
  return out;
}

// Where in src[from, to) the first run of exactly `length` times `ch` is that `ok` takes, -1 when
// there is none. Code, links and escaped characters are stepped over whole: a marker inside them
// closes nothing (inside code a backslash is just a backslash). A search that found nothing is remembered, so a text full of markers that never
// close is still read in one pass.
function findRun(ctx, ch, length, from, to, ok) {
  const key = `${ch}${length}:${to}`;
  const failedFrom = ctx.failed.get(key);
  if (failedFrom !== undefined && from >= failedFrom) return -1;
  const { src } = ctx;
  let j = from;
  while (j < to) {
    const c = src[j];
    if (c === '\\' && ch !== '`' && j + 1 < to && ESCAPABLE.has(src[j + 1])) {
      j += 2;
      continue;
    }
    if (c === ch) {
      const run = runLength(src, j, to);
      if (run === length && ok(j)) return j;
      j += run;
      continue;
    }
    if (ch !== '`') {
      if (c === '`') {
        const run = runLength(src, j, to);
        const close = findRun(ctx, '`', run, j + run, to, () => true);
        j = close > j + run ? close + run : j + run;
        continue;
      }
      const auto = ctx.autolinks.get(j);
      if (auto && auto.end <= to) {
        j = auto.end;
        continue;
      }
      const link = c === '[' ? (src[j + 1] === '[' && entryLinkAt(src, j, to)) || linkAt(src, j, to) : null;
      if (link) {
        j = link.end;
        continue;
      }
    }
    j += 1;
  }
  ctx.failed.set(key, Math.min(from, failedFrom ?? Infinity));
  return -1;
}

// A link to an entry written as [[Title]] or [[Title|shown text]] at `i`, on one line:
// { title, targetEnd, shownFrom, shownTo (the text shown), end }, or null when there is none
// there ("[[" not closed before the line ends or the next "[[", nothing but spaces for a title).
// A backslash before a "]" or a "|" keeps it in the title.
function entryLinkAt(src, i, to) {
  const from = i + 2;
  let bar = -1, j = from;
  for (; j + 1 < to; j += 1) {
    const c = src[j];
    if (c === '\n' || (c === '[' && src[j + 1] === '[')) return null;
    if (c === '\\' && ESCAPABLE.has(src[j + 1])) {
      j += 1;
      continue;
    }
    if (c === '|' && bar < 0) bar = j;
    else if (c === ']' && src[j + 1] === ']') break;
  }
  if (j + 1 >= to) return null;
  const targetEnd = bar < 0 ? j : bar;
  const title = unescaped(src.slice(from, targetEnd)).trim();
  if (!title) return null;
  // Shown without a text of its own: the title as written, less the spaces around it.
  const written = src.slice(from, targetEnd);
  const lead = written.length - written.trimStart().length;
  if (bar >= 0 && src.slice(bar + 1, j).trim()) return { title, targetEnd, shownFrom: bar + 1, shownTo: j, end: j + 2 };
  return { title, targetEnd, shownFrom: from + lead, shownTo: from + written.trimEnd().length, end: j + 2 };
}

// A backslash taken out where it stands before a marker, read left to right as the link itself is
// ("a\\\\|b": the first backslash stays, the second keeps the "|").
function unescaped(text) {
  let out = '';
  for (let k = 0; k < text.length; k += 1) {
    if (text[k] === '\\' && ESCAPABLE.has(text[k + 1])) k += 1;
    out += text[k];
  }
  return out;
}

// A title as it is written inside "[[...]]" so that it reads back as that title: a backslash
// before each bracket and bar, and before a marker that follows a backslash of the title's own;
// a line break as a space (titles match with their runs of spaces as one), and a space after a
// backslash at the end, which would otherwise keep the closing "]" in the title.
export function linkTitleText(title) {
  let out = '';
  const text = title.replace(/\s+/g, ' ');
  for (let k = 0; k < text.length; k += 1) {
    const c = text[k];
    out += '[]|'.includes(c) || (text[k - 1] === '\\' && ESCAPABLE.has(c)) ? `\\${c}` : c;
  }
  return out.endsWith('\\') ? `${out} ` : out;
}

// A link written as [text](address) at `i`: { labelEnd, end, href }, or null when there is none
// there or its address is not one to follow (it then shows as typed).
function linkAt(src, i, to) {
  let j = i + 1;
  for (; j < to && src[j] !== ']'; j += 1) {
    if (src[j] === '[' || src[j] === '\n') return null;
    if (src[j] === '\\') j += 1;
  }
  if (j >= to || j === i + 1 || src[j + 1] !== '(') return null;
  const labelEnd = j;
  let depth = 0;
  for (j = labelEnd + 2; j < to; j += 1) {
    const c = src[j];
    if (SPACE.test(c)) return null;
    if (c === '(') depth += 1;
    else if (c === ')' && depth-- === 0) break;
  }
  if (j >= to) return null;
  const href = safeHref(src.slice(labelEnd + 2, j));
  return href ? { labelEnd, end: j + 1, href } : null;
}
