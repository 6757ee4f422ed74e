import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { hasInexactNumber, parseJson } from '../../../static/js/json.js';
import { textToValue, valueToText } from '../../../static/js/details.js';

// Browsers have raw JSON; this Node may have it only behind a flag, so the file runs itself again
// with the flag when it is missing.
const hasRaw = typeof JSON.rawJSON === 'function';

test('numbers a JavaScript number would change are sent back as they were read', { skip: !hasRaw }, () => {
  const text = '{"big":12345678901234567890,"price":12.0,"tiny":1e-7,"neg":-0.0,"plain":5,"half":0.5,"list":[18446744073709551615]}';
  assert.equal(JSON.stringify(parseJson(text)), text);
  assert.equal(parseJson('5'), 5);
  for (const typed of ['12.0', '12345678901234567890', '-0']) {
    const value = textToValue(typed);
    assert.equal(valueToText(value), typed);
    assert.equal(JSON.stringify(value), typed);
  }
});

test('with raw JSON support enabled', { skip: hasRaw }, () => {
  const { NODE_TEST_CONTEXT, ...env } = process.env; // else the child reports to this runner, not on stdout
  const run = spawnSync(process.execPath, ['--harmony-json-parse-with-source', fileURLToPath(import.meta.url)],
                        { encoding: 'utf8', env });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /# fail 0\b/);
});

test('numbers that a JavaScript number would change are found, wherever they stand', () => {
  const cases = [
    ['{"a": 5, "b": [1.5, -2, 0]}', false],
    ['{"t": "2025-03-14T07:05:00.120Z", "s": "a: 05, b"}', false],
    ['{"a": 12.0}', true],
    ['[18446744073709551615]', true],
    ['{"a": {"b": 1e3}}', true],
    ['{"a": -0}', true],
    ['{"a": 1.50 }', true],
    ['12.0', true],
    ['5', false],
    // Around the quick search for numbers that may be inexact: long integers, exponents, -0.
    ['[123456789012345, -123456789012345]', false],
    ['[1234567890123456]', false],
    ['[9007199254740993]', true],
    ['[1E400]', true],
    ['[-0.0, 1]', true],
    ['[0, -1, 10]', false],
  ];
  for (const [text, inexact] of cases) assert.equal(hasInexactNumber(text), inexact, text);
});
