import { test } from 'node:test';
import assert from 'node:assert/strict';
import { enterInList, parseChecklist, progressText, setItem } from '../../../static/js/checklist.js';

// What each line of a description reads as: [checked, text, indent] for an item, null for text.
const lines = text => {
  const out = [];
  for (const p of parseChecklist(text).parts) {
    if (p.item) out.push([p.item.checked, p.item.text, p.item.indent]);
    else out.push(...p.text.split('\n').map(() => null));
  }
  return out;
};

test('which lines are checklist items', () => {
  const cases = [
    ['- [ ] tent', [[false, 'tent', 0]]],
    ['* [x] stove', [[true, 'stove', 0]]],
    ['- [X] upper case', [[true, 'upper case', 0]]],
    ['    - [ ] indented\n\t* [ ] tabbed', [[false, 'indented', 4], [false, 'tabbed', 1]]],
    ['- [ ] [draft] see (a) [b]', [[false, '[draft] see (a) [b]', 0]]],
    ['- [ ] ', [[false, '', 0]]],
    ['- [ ] crlf\r\n- [x] end\r', [[false, 'crlf', 0], [true, 'end', 0]]],
    ['Packing:\n- [ ] tent\nnot - [ ] this\n- [ ] rope', [null, [false, 'tent', 0], null, [false, 'rope', 0]]],
    // Not items: no space after the box, another mark in it, no bullet, a bullet glued to the box.
    ['- [ ]tent\n- [-] tent\n[ ] tent\n-[ ] tent\n+ [ ] tent\n- [  ] tent', [null, null, null, null, null, null]],
  ];
  for (const [text, want] of cases) assert.deepEqual(lines(text), want, JSON.stringify(text));
  assert.equal(progressText(parseChecklist('- [x] a\n- [ ] b\n* [X] c\ntext')), '2/3 done');
  assert.deepEqual(parseChecklist('a\nb\n- [ ] c\n\nd').parts[0], { text: 'a\nb' }, 'text runs keep their line breaks');
});

test('setting an item changes its box alone, found by position and text', () => {
  const item = text => parseChecklist(text).parts.find(p => p.item).item;
  const cases = [
    // [description, item from the copy shown, checked, description after]
    ['Bag:\n- [ ] tent\n- [ ] rope', item('Bag:\n- [ ] tent'), true, 'Bag:\n- [x] tent\n- [ ] rope'],
    ['  * [X] tent [2]\r\nrest', item('  * [X] tent [2]'), false, '  * [ ] tent [2]\r\nrest'],
    ['- [x] tent', item('- [ ] tent'), true, '- [x] tent'],                          // already so
    ['new line\nBag:\n- [ ] tent', item('Bag:\n- [ ] tent'), true, 'new line\nBag:\n- [x] tent'], // moved down
    ['Bag:\n- [ ] tarp', item('Bag:\n- [ ] tent'), true, null],                       // text changed
    ['- [ ] tent\n- [ ] x\n- [ ] tent', item('Bag:\n- [ ] tent'), true, null],         // moved, twice there
    ['Bag:\ntent', item('Bag:\n- [ ] tent'), true, null],                              // no longer an item
    ['', item('- [ ] tent'), true, null],
  ];
  for (const [text, it, checked, want] of cases) assert.equal(setItem(text, it, checked), want, JSON.stringify([text, it]));
});

test('Enter at the end of an item starts the next one, and on an empty item ends the list', () => {
  const cases = [
    // [value, caret, { from, to, insert } or null]
    ['- [x] tent', 10, { from: 10, to: 10, insert: '\n- [ ] ' }],
    ['a\n  * [ ] rope\nb', 14, { from: 14, to: 14, insert: '\n  * [ ] ' }],
    ['- [ ] tent\n- [ ] ', 17, { from: 11, to: 17, insert: '' }],
    ['- [ ] tent', 5, null],     // inside the mark
    ['- [ ] tent', 8, null],     // inside the text
    ['plain line', 10, null],
  ];
  for (const [value, caret, want] of cases) assert.deepEqual(enterInList(value, caret), want, JSON.stringify([value, caret]));
});
