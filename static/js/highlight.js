// Where the words of a search are found in a text, as ranges of the text as it is, so that they
// can be marked, and what to say when they are found only where a card does not show. Pure, no DOM.
//
// The search looks through folded text (`fold`: lower case, accents dropped), which is not always
// as long as the text it comes from: an accent written as a mark of its own ("e" and U+0301) is
// dropped, a Hangul syllable comes apart into its letters. So each character of the text (a code
// point, with the marks that follow it) is folded on its own, and each unit of the folded text
// remembers the character it came from: a match in the folded text covers whole characters of
// the text, "Café" for "cafe" whichever way the "é" was written.
import { detailTexts, fold, oneSpace } from './entryindex.js';

const ASCII = /^[\x00-\x7f]*$/;

// Characters folded one at a time, kept: a text holds few different ones.
const folds = new Map();
function foldChar(ch) {
  let f = folds.get(ch);
  if (f === undefined) {
    f = fold(ch);
    if (folds.size < 4096) folds.set(ch, f);
  }
  return f;
}

// The text folded as the search folds it, and for each unit of it the start (`from`) and end
// (`to`) in `text` of the character it comes from; both null where they are the same positions
// (text of ASCII alone).
export function foldMap(text, whole = fold(text)) {
  if (ASCII.test(text)) return { folded: whole, from: null, to: null };
  const from = [], to = [];
  let pieces = 0;
  let waiting = -1; // the start of marks that come before any character
  let last = -1; // where in from/to the last character's units begin
  let at = 0;
  for (const ch of text) {
    const end = at + ch.length;
    const f = ch.charCodeAt(0) < 0x80 ? ch.toLowerCase() : foldChar(ch);
    if (f === '') {
      // A mark (or anything else that folds to nothing) belongs to the character before it.
      if (last >= 0) for (let k = last; k < to.length; k += 1) to[k] = end;
      else if (waiting < 0) waiting = at;
    } else {
      const start = waiting >= 0 ? waiting : at;
      waiting = -1;
      last = from.length;
      for (let k = 0; k < f.length; k += 1) { from.push(start); to.push(end); }
      pieces += f.length;
    }
    at = end;
  }
  // Folded whole, a text can differ from its characters folded one by one only where lower case
  // looks at the neighbours (a Greek final sigma), one unit for one: the search's own folding is
  // the one looked through. Should the lengths ever differ, the characters' is.
  if (whole.length === pieces) return { folded: whole, from, to };
  let folded = '';
  for (const ch of text) folded += ch.charCodeAt(0) < 0x80 ? ch.toLowerCase() : foldChar(ch);
  return { folded, from, to };
}

// Ranges [start, end) sorted, those that overlap or touch joined into one.
export function joinRanges(ranges) {
  if (ranges.length < 2) return ranges;
  const sorted = [...ranges].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const out = [sorted[0].slice()];
  for (let i = 1; i < sorted.length; i += 1) {
    const [start, end] = sorted[i];
    const cur = out[out.length - 1];
    if (start <= cur[1]) cur[1] = Math.max(cur[1], end);
    else out.push([start, end]);
  }
  return out;
}

// Where the words (folded, as queryWords answers them) are found in `text`: every place each one
// is, as ranges of `text`, sorted and joined. Empty when none is there.
export function matchRanges(text, words) {
  if (!text || words.length === 0) return [];
  const whole = fold(text);
  const spaced = oneSpace(whole);
  if (!words.some(w => spaced.includes(w))) return [];
  const { folded, from, to } = spacedOnce(foldMap(text, whole), text.length);
  const found = [];
  for (const w of words) {
    if (!w) continue;
    for (let at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + 1)) {
      found.push(from ? [from[at], to[at + w.length - 1]] : [at, at + w.length]);
    }
  }
  return joinRanges(found);
}

// A folded text (as foldMap answers it) with each run of white space as one space, as the search
// looks through it (oneSpace); the space keeps the whole run, so a phrase is marked across it.
function spacedOnce(map, length) {
  const { folded } = map;
  if (oneSpace(folded) === folded) return map;
  const from = map.from ?? Array.from({ length }, (_, i) => i);
  const to = map.to ?? Array.from({ length }, (_, i) => i + 1);
  const out = { folded: '', from: [], to: [] };
  for (let i = 0; i < folded.length; i += 1) {
    const space = /\s/.test(folded[i]);
    if (space && out.folded.endsWith(' ')) {
      out.to[out.to.length - 1] = to[i];
      continue;
    }
    out.folded += space ? ' ' : folded[i];
    out.from.push(from[i]);
    out.to.push(to[i]);
  }
  return out;
}

// The text in pieces, in order, each { text, mark }: the marked ones are those of `ranges`.
export function markPieces(text, ranges) {
  const out = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) out.push({ text: text.slice(at, start), mark: false });
    if (end > start) out.push({ text: text.slice(start, end), mark: true });
    at = Math.max(at, end);
  }
  if (at < text.length || out.length === 0) out.push({ text: text.slice(at), mark: false });
  return out;
}

// Parts that follow one another through a text (links and the text between them, say: each
// { text, ... }) with the ranges of that text cut to each: each part as it was, with its `pieces`.
// A match across the end of a link is marked on both sides of it.
export function splitMarks(parts, ranges) {
  let offset = 0, r = 0;
  return parts.map(part => {
    const start = offset, end = offset + part.text.length;
    offset = end;
    while (r < ranges.length && ranges[r][1] <= start) r += 1;
    const own = [];
    for (let k = r; k < ranges.length && ranges[k][0] < end; k += 1) {
      own.push([Math.max(ranges[k][0], start) - start, Math.min(ranges[k][1], end) - start]);
    }
    return { ...part, pieces: markPieces(part.text, own) };
  });
}

// The words a search looks for in an entry's texts, given its tags: a "#" word looks for a tag,
// and marks the tag it finds; one that finds none (the search takes "#word" in a text too) is
// looked for in the texts.
export function textWords(words, tags = []) {
  if (!words.some(w => w.startsWith('#'))) return words;
  const tagTexts = tags.map(t => fold(`#${t}`));
  return words.filter(w => !w.startsWith('#') || !tagTexts.some(t => t.includes(w)));
}

// Whether any of the words is in `text` (a tag as "#tag", a kind), as the search finds it.
export function foundIn(text, words) {
  if (!text || words.length === 0) return false;
  const folded = oneSpace(fold(text));
  return words.some(w => folded.includes(w));
}

// Where in an entry the words not seen in `shown` (the folded texts a card or an item shows) are
// found, of the places that a view can leave out, in this order: 'description', 'tags',
// 'frequency', 'details'. A word seen is left out, and so is one found in none of them (in the
// kind, say, which every view shows).
const PLACES = ['description', 'tags', 'frequency', 'details'];
export function unseenPlaces(entry, words, shown) {
  const places = new Set();
  let tags = null, details = null;
  for (const w of words) {
    if (shown.some(text => text.includes(w))) continue;
    if (entry.description && oneSpace(fold(entry.description)).includes(w)) places.add('description');
    tags ??= (Array.isArray(entry.tags) ? entry.tags : []).map(t => fold(`#${t}`));
    if (tags.some(t => t.includes(w))) places.add('tags');
    if (entry.frequency && oneSpace(fold(entry.frequency)).includes(w)) places.add('frequency');
    details ??= fold(detailTexts(entry.details).map(oneSpace).join('\n'));
    if (details.includes(w)) places.add('details');
  }
  return PLACES.filter(p => places.has(p));
}

// What a card says when words are found only where it does not show: "Matched in details",
// "Matched further in the description and in details". `partly` says whether the view shows the
// start of the description (a card) or none of it (an agenda item).
export function unseenText(places, { partly = true } = {}) {
  if (places.length === 0) return '';
  const said = { description: partly ? 'further in the description' : 'in the description',
                 tags: 'in the tags', frequency: 'in the frequency', details: 'in details' };
  const parts = places.map(p => said[p]);
  const last = parts.pop();
  return `Matched ${parts.length ? `${parts.join(', ')} and ${last}` : last}`;
}
