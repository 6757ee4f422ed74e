import { test } from 'node:test';
import assert from 'node:assert/strict';
import { foldMap, foundIn, joinRanges, markPieces, matchRanges, splitMarks, textWords, unseenPlaces,
         unseenText } from '../../../static/js/highlight.js';
import { fold, matches, queryWords } from '../../../static/js/filter.js';
import { linkParts } from '../../../static/js/links.js';
import { parseChecklist } from '../../../static/js/checklist.js';

// What the marks of `text` cover, as the texts marked.
const marked = (text, q) => matchRanges(text, queryWords(q)).map(([s, e]) => text.slice(s, e));

test('the marks cover what the search finds, in the text as it is written', () => {
  const cases = [
    // [text, query, texts marked, why]
    ['Dentist at noon', 'dentist', ['Dentist'], 'case'],
    ['Call the DENTIST', 'Dentist', ['DENTIST'], 'case, either way'],
    ['Café Léon', 'cafe', ['Café'], 'an accent written as one character'],
    ['Cafe\u0301 bar', 'cafe', ['Cafe\u0301'], 'an accent written as a mark of its own goes with its letter'],
    ['Café', 'é', ['é'], 'an accented word matches its letter'],
    ['Cafe\u0301', 'e', ['e\u0301'], 'a letter and its mark are marked together'],
    ['Café Léon', 'CAFÉ LÉON', ['Café', 'Léon'], 'several words'],
    ['Call the dentist, then the bank', 'bank call', ['Call', 'bank'], 'words in any order'],
    ['Cafeteria', 'cafe fete', ['Cafete'], 'overlapping matches make one mark'],
    ['Cafe', 'ca fe', ['Cafe'], 'touching matches make one mark'],
    ['tea, and more tea', 'tea', ['tea', 'tea'], 'a word found twice is marked twice'],
    ['aaaa', 'aa', ['aaaa'], 'a word found overlapping itself'],
    ['Straße', 'straße', ['Straße'], 'ß as itself'],
    ['STRAẞE', 'straße', ['STRAẞE'], 'capital ẞ folds to ß'],
    ['Straße', 'strasse', [], 'ß is not "ss" to the search, nor to the marks'],
    ['İstanbul', 'istanbul', ['İstanbul'], 'a capital with a dot'],
    ['ΟΔΟΣ ΟΔΟΣ', 'οδος', ['ΟΔΟΣ', 'ΟΔΟΣ'], 'a final sigma, as the search folds it'],
    ['한국어', fold('하'), ['한'], 'a syllable that folds into letters is marked whole'],
    ['🙂 Café', 'cafe', ['Café'], 'after a character of two units'],
    ['\u0301abc', 'abc', ['\u0301abc'], 'a mark before any letter goes with the first'],
    ['Dentist', 'doctor', [], 'nothing found'],
    ['', 'x', [], 'no text'],
    ['Dentist', '', [], 'no words'],
  ];
  for (const [text, q, expected, why] of cases) assert.deepEqual(marked(text, q), expected, `${why}: ${text} / ${q}`);
});

test('a word is marked exactly where the search finds it', () => {
  const texts = ['Café Léon', 'Cafe\u0301 Le\u0301on', 'ΟΔΟΣ', 'Straße STRAẞE', '한국어', 'İİ ıi', 'Ǆemal ǅ ǆ', 'x\u0308\u0301y',
                 'Ⅻ ⅻ', 'ﬁne ﬁ', 'Åström Ångström'];
  for (const text of texts) {
    const folded = fold(text);
    const words = new Set();
    for (let i = 0; i < folded.length; i += 1) for (let n = 1; n <= 3 && i + n <= folded.length; n += 1) words.add(folded.slice(i, i + n));
    for (const w of words) {
      if (/\s/.test(w)) continue;
      const ranges = matchRanges(text, [w]);
      assert.equal(ranges.length > 0, folded.includes(w), `${text} / ${w}`);
      // Each mark holds the word (a final sigma is one only in its place in the text).
      const sigma = t => t.replaceAll('ς', 'σ');
      for (const [s, e] of ranges) assert.ok(sigma(fold(text.slice(s, e))).includes(sigma(w)), `${text} / ${w}: ${text.slice(s, e)}`);
      assert.ok(ranges.every(([s, e]) => s < e && e <= text.length));
    }
  }
});

test('the folded text keeps the character each of its units comes from', () => {
  assert.deepEqual(foldMap('Abc'), { folded: 'abc', from: null, to: null });
  assert.deepEqual(foldMap('Cafe\u0301!'), { folded: 'cafe!', from: [0, 1, 2, 3, 5], to: [1, 2, 3, 5, 6] });
  assert.deepEqual(foldMap('한'), { folded: fold('한'), from: [0, 0, 0], to: [1, 1, 1] });
});

test('ranges are joined where they overlap or touch, and cut into pieces', () => {
  assert.deepEqual(joinRanges([[5, 7], [0, 2], [2, 3], [6, 9]]), [[0, 3], [5, 9]]);
  assert.deepEqual(markPieces('Café Léon', [[0, 4]]), [{ text: 'Café', mark: true }, { text: ' Léon', mark: false }]);
  assert.deepEqual(markPieces('abc', []), [{ text: 'abc', mark: false }]);
  assert.deepEqual(markPieces('', []), [{ text: '', mark: false }]);
  assert.deepEqual(markPieces('abc', [[0, 3]]), [{ text: 'abc', mark: true }]);
});

test('marks in a text with links: each part carries its own, a match across a link end on both sides', () => {
  const text = 'Book at https://dentist.example/book now';
  const parts = splitMarks(linkParts(text), matchRanges(text, queryWords('dentist book')));
  assert.deepEqual(parts.map(p => [p.href ?? null, p.pieces.map(x => (x.mark ? `[${x.text}]` : x.text)).join('')]), [
    [null, '[Book] at '],
    ['https://dentist.example/book', 'https://[dentist].example/[book]'],
    [null, ' now'],
  ]);
  const bracket = '(https://a.example)';
  assert.deepEqual(splitMarks(linkParts(bracket), matchRanges(bracket, queryWords('(https')))
    .map(p => p.pieces.map(x => (x.mark ? `[${x.text}]` : x.text)).join('')), ['[(]', '[https]://a.example', ')']);
});

test('marks on the lines of a checklist: the items\' texts and the text around them, not the boxes', () => {
  const description = 'Shopping for the café\n- [ ] oat milk\n- [x] Café beans\nthen home';
  const { parts } = parseChecklist(description);
  const words = queryWords('cafe milk [x]');
  const shown = parts.map(p => (p.item ? p.item.text : p.text));
  assert.deepEqual(shown.map(t => matchRanges(t, words).map(([s, e]) => t.slice(s, e))),
                   [['café'], ['milk'], ['Café'], []]);
  // "[x]" is in the description (the search finds it), but in no text the card shows.
  const entry = { description };
  assert.ok(matches(entry, { q: '[x]' }));
  assert.deepEqual(unseenPlaces(entry, words, shown.map(fold)), ['description']);
});

test('a "#" word marks the tag it finds, and is looked for in the texts only when it finds none', () => {
  assert.deepEqual(textWords(queryWords('#heal run'), ['health']), ['run']);
  assert.deepEqual(textWords(queryWords('#heal run'), ['work']), ['#heal', 'run']);
  assert.deepEqual(textWords(queryWords('run'), ['health']), ['run']);
  assert.ok(foundIn('#health', queryWords('#HEAL')));
  assert.ok(foundIn('#health', queryWords('alt')), 'a plain word finds tags too, as the search does');
  assert.ok(!foundIn('#health', queryWords('#alt')));
  assert.ok(foundIn('Événement', queryWords('evene')));
});

test('what a card says about words found only where it does not show', () => {
  const entry = { title: 'Check-up', description: 'Long text… the dentist at last', frequency: 'yearly', tags: ['teeth'],
                  details: { clinic: 'Zahnarzt Müller', visits: [{ year: 2026 }] } };
  const shown = ['check-up', 'long text… the'];
  const cases = [
    ['dentist', ['description'], 'Matched further in the description'],
    ['muller', ['details'], 'Matched in details'],
    ['2026', ['details'], 'Matched in details'],
    ['yearly', ['frequency'], 'Matched in the frequency'],
    ['check', [], ''],                         // the title shows it
    ['check muller dentist', ['description', 'details'], 'Matched further in the description and in details'],
    ['dentist yearly muller', ['description', 'frequency', 'details'],
     'Matched further in the description, in the frequency and in details'],
    ['nowhere', [], ''],
    ['#tee', ['tags'], 'Matched in the tags'],   // where the tags do not show (the agenda)
    ['#tee', [], '', ['check-up', '#teeth']],  // where they do (a card)
  ];
  for (const [q, places, text, seen = shown] of cases) {
    assert.deepEqual(unseenPlaces(entry, queryWords(q), seen), places, q);
    assert.equal(unseenText(places), text, q);
  }
  assert.equal(unseenText(['description'], { partly: false }), 'Matched in the description');
  assert.deepEqual(unseenPlaces({ title: 'x', details: null }, ['y'], []), []);
});
