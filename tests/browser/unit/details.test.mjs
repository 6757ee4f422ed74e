import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fromRows, parseRawDetails, textToValue, toRows, valueToText } from '../../../static/js/details.js';

test('a row value reads back as the value it shows', () => {
  const cases = [
    ['hello', 'hello'], [5, '5'], [-1.5, '-1.5'], [true, 'true'], [null, 'null'],
    ['42', '"42"'], ['true', '"true"'], ['"quoted"', '"\\"quoted\\""'], [' 5 ', '" 5 "'], ['', ''],
    ['[1, 2]', '[1, 2]'], ['{"a"', '{"a"'],
  ];
  for (const [value, text] of cases) {
    assert.equal(valueToText(value), text, JSON.stringify(value));
    assert.deepEqual(textToValue(text), value, text);
  }
});

test('rows hold plain members; lists and objects are kept aside and put back', () => {
  const details = { goal: '10k', km: 5, done: ['2025-03-01'], extra: { a: 1 } };
  const split = toRows(details);
  assert.deepEqual(split.rows, [{ name: 'goal', value: '10k' }, { name: 'km', value: '5' }]);
  assert.deepEqual(fromRows(split.rows, split.kept).value, details);
  assert.deepEqual(toRows(null), { rows: [], kept: {} });
  assert.equal(toRows([1, 2]), null);
  assert.equal(toRows('text'), null);
});

test('rows refuse a value without a name and a name used twice', () => {
  assert.deepEqual(fromRows([{ name: '', value: '' }, { name: ' a ', value: '1' }]).value, { a: 1 });
  assert.match(fromRows([{ name: '', value: 'x' }]).error, /needs a name/);
  assert.match(fromRows([{ name: 'a', value: '1' }, { name: 'a', value: '2' }]).error, /"a" is used twice/);
  assert.match(fromRows([{ name: 'done', value: '1' }], { done: [] }).error, /"done" is used twice/);
});

test('raw JSON is validated before it is sent', () => {
  assert.deepEqual(parseRawDetails(' [1, {"a": null}] ').value, [1, { a: null }]);
  assert.deepEqual(parseRawDetails('').value, {});
  assert.match(parseRawDetails('{"a": }').error, /^Details are not valid JSON: /);
});
