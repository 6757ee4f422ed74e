import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TAG_COMMA, TAG_EMPTY, readTagName, renameTag } from '../../../static/js/tags.js';

test('a tag renamed in one entry keeps its place, merges with the new name, and tells case apart', () => {
  const cases = [
    [['job'], 'job', 'work', ['work']],
    [['home', 'job', 'later'], 'job', 'work', ['home', 'work', 'later']],       // order kept
    [['job', 'home', 'work'], 'job', 'work', ['home', 'work']],                 // merged, not doubled
    [['work', 'job'], 'job', 'work', ['work']],
    [['Work', 'work'], 'Work', 'work', ['work']],                                // case tells tags apart
    [['Work'], 'work', 'job', ['Work']],                                         // absent: untouched
    [['Work'], 'Work', 'work', ['work']],
    [[], 'job', 'work', []],
  ];
  for (const [tags, from, to, expected] of cases) {
    assert.deepEqual(renameTag(tags, from, to), expected, `${JSON.stringify(tags)} ${from} → ${to}`);
  }
  const untouched = ['home'];
  assert.equal(renameTag(untouched, 'job', 'work'), untouched, 'a list without the tag is not copied');
});

test('the new name is read without "#" and spaces; a comma or nothing is refused', () => {
  const cases = [
    ['work', { name: 'work' }],
    ['  #work ', { name: 'work' }],
    ['# work', { name: 'work' }],
    ['deep work', { name: 'deep work' }],
    ['work,home', { error: TAG_COMMA }],
    ['', { error: TAG_EMPTY }],
    [' # ', { error: TAG_EMPTY }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(readTagName(text), expected, JSON.stringify(text));
});
