// The search box's query language: how a query is read, and which entries it lets through.
process.env.TZ = 'America/New_York';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filterEntries, parseQuery, queryWords } from '../../../static/js/filter.js';
import { matchRanges } from '../../../static/js/highlight.js';

test('a query is read into texts to find, texts to leave out, operators and notes', () => {
  const cases = [
    // query, texts to find, texts left out, operators, notes
    ['Café  run', ['cafe', 'run'], [], 0, 0],
    ['"Two   words" more', ['two words', 'more'], [], 0, 0],
    ['"unclosed phrase', ['unclosed phrase'], [], 0, 0],
    ['\u201csmart quotes\u201d', ['smart quotes'], [], 0, 0],
    ['"" "   " # -# -"', [], [], 0, 0],                 // nothing yet
    ['-milk -#work -"night shift"', [], ['milk', '#work', 'night shift'], 0, 0],
    ['-5 kg - e-mail well-known 2027-03-15 --x -_a', ['-5', 'kg', '-', 'e-mail', 'well-known', '2027-03-15', '--x', '-_a'], [], 0, 0],
    ['re: 12:30 https://a.example :x', ['re:', '12:30', 'https://a.example', ':x'], [], 0, 0],
    ['before:2027 after:2027-03 on:2027-03-15 on:today', [], [], 4, 0],
    ['is:pinned is:overdue is:repeating priority:high priority:P1 kind:Task', [], [], 6, 0],
    ['-is:pinned -before:2027', [], [], 2, 0],
    ['before:soon', ['before:soon'], [], 0, 1],
    ['before:2027-13 after:2027-02-30 on:27 on: is:late priority:urgent kind:', ['before:2027-13', 'after:2027-02-30', 'on:27', 'on:', 'is:late', 'priority:urgent', 'kind:'], [], 0, 7],
    ['before:soon before:later', ['before:soon', 'before:later'], [], 0, 2],
    ['-before:soon', [], ['before:soon'], 0, 1],
  ];
  for (const [q, terms, exclude, operators, notes] of cases) {
    const query = parseQuery(q);
    assert.deepEqual(query.terms, terms, q);
    assert.deepEqual(query.exclude, exclude, q);
    assert.equal(query.operators.length, operators, q);
    assert.equal(query.notes.length, notes, q);
    assert.deepEqual(queryWords(q), terms, `${q}: what is found is what is marked`);
  }
  assert.deepEqual(parseQuery('before:soon').notes,
                   ['before: takes a date like 2027-03-15, 2027-03 or 2027 (or today); \u201cbefore:soon\u201d is searched for as text.']);
  assert.deepEqual(parseQuery('is:late').notes, ['is: takes pinned, overdue or repeating; \u201cis:late\u201d is searched for as text.']);
  assert.equal(parseQuery('is:overdue').clock, true);
  assert.equal(parseQuery('on:today').clock, true);
  assert.equal(parseQuery('on:2027 is:pinned').clock, false);
});

// Midnight UTC is a day without a time; a timed one is on its local day (here New York's).
const entry = (title, fields = {}) => ({ template_type: 'task', title, description: '', tags: [], frequency: null,
                                         event_date: null, details: {}, ...fields });
const entries = [
  entry('Buy oat milk', { description: 'Two words here', tags: ['home'], event_date: '2027-02-28T00:00:00Z' }),
  entry('Night shift', { tags: ['work'], event_date: '2027-03-01T00:00:00Z', details: { pinned: true, priority: 'HIGH' } }),
  entry('Late call', { event_date: '2027-04-01T02:30:00Z', details: { priority: 3 } }), // 31 March, 22:30 local
  entry('Gym', { template_type: 'Habit', frequency: 'weekly', event_date: '2026-12-31T00:00:00Z' }),
  entry('Note on e-mail', { template_type: 'note', description: 'words two, -5 kg', details: { priority: 'p2' } }),
];
const titles = (q, now = new Date('2027-03-15T12:00:00Z')) => filterEntries(entries, { q }, now).map(e => e.title);

test('each part of a query narrows the entries as it says', () => {
  const cases = [
    ['', ['Buy oat milk', 'Night shift', 'Late call', 'Gym', 'Note on e-mail']],
    ['"two words"', ['Buy oat milk']],
    ['"TWO    words', ['Buy oat milk']],
    ['two words', ['Buy oat milk', 'Note on e-mail']],
    ['"words two" -"oat milk"', ['Note on e-mail']],
    ['-milk -#work', ['Late call', 'Gym', 'Note on e-mail']],
    ['-#wo', ['Buy oat milk', 'Late call', 'Gym', 'Note on e-mail']],
    ['-5', ['Note on e-mail']],
    ['e-mail', ['Note on e-mail']],
    ['before:2027', ['Gym']],
    ['before:2027-03', ['Buy oat milk', 'Gym']],
    ['before:2027-03-01', ['Buy oat milk', 'Gym']],
    ['after:2027-02', ['Night shift', 'Late call']],
    ['after:2027-03', []],                              // the late call is on 31 March, where it is
    ['on:2027-03', ['Night shift', 'Late call']],
    ['on:2027-03-31', ['Late call']],
    ['on:2026', ['Gym']],                                 // a repeating event by its first date
    ['on:today', []],
    ['before:today', ['Buy oat milk', 'Night shift', 'Gym']],
    ['-before:2027', ['Buy oat milk', 'Night shift', 'Late call', 'Note on e-mail']], // undated ones too
    ['is:pinned', ['Night shift']],
    ['is:repeating', ['Gym']],
    ['is:overdue', ['Buy oat milk', 'Night shift']],     // the late call's day is still to come
    ['-is:overdue -is:repeating', ['Late call', 'Note on e-mail']],
    ['priority:high', ['Night shift']],
    ['priority:medium', ['Note on e-mail']],
    ['priority:3', ['Late call']],
    ['kind:HABIT', ['Gym']],
    ['kind:habi', []],                                   // a kind whole, as the kind filter takes it
    ['kind:note words', ['Note on e-mail']],
    ['before:soon', []],                                 // text now, found nowhere
    ['is:pinned #work shift', ['Night shift']],
  ];
  for (const [q, expected] of cases) assert.deepEqual(titles(q), expected, q);
  assert.deepEqual(titles('on:today', new Date('2027-03-01T15:00:00Z')), ['Night shift']);
  assert.deepEqual(titles('is:overdue', new Date('2027-04-01T04:00:00Z')), ['Buy oat milk', 'Night shift', 'Late call']);
});

test('a phrase is marked whole, and what is left out or an operator is not marked', () => {
  const marked = (text, q) => matchRanges(text, queryWords(q)).map(([s, e]) => text.slice(s, e));
  assert.deepEqual(marked('Two words, then two more words', '"two words"'), ['Two words']);
  assert.deepEqual(marked('Café au lait, cafe noir', '"cafe au" -noir is:pinned before:2027'), ['Café au']);
  assert.deepEqual(marked('before:soon', 'before:soon'), ['before:soon']);
});

test('a phrase finds its words however much white space is between them in the entry, and is marked across it', () => {
  const spaced = [
    entry('Buy oat  milk'),
    entry('List', { description: 'Remember the oat\nmilk and the\t\u00a0bread' }),
    entry('Buy oat', { description: 'milk' }), // the title's end and the description's start are not together
  ];
  assert.deepEqual(filterEntries(spaced, { q: '"oat milk"' }).map(e => e.title), ['Buy oat  milk', 'List']);
  assert.deepEqual(filterEntries(spaced, { q: '-"the bread"' }).map(e => e.title), ['Buy oat  milk', 'Buy oat']);
  const text = 'Remember the Oat\n  milk';
  assert.deepEqual(matchRanges(text, queryWords('"oat milk"')).map(([s, e]) => text.slice(s, e)), ['Oat\n  milk']);
  const accented = 'Un café\n crème';
  assert.deepEqual(matchRanges(accented, queryWords('"cafe creme"')).map(([s, e]) => accented.slice(s, e)), ['café\n crème']);
});
