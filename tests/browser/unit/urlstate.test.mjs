import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readState, writeState } from '../../../static/js/urlstate.js';

test('the address keeps view and filters, and leaves defaults out', () => {
  assert.deepEqual(readState(''), { view: 'entries', kind: '', tag: '', q: '', month: '' });
  assert.deepEqual(readState('?view=nonsense&kind=a&month=May'), { view: 'entries', kind: 'a', tag: '', q: '', month: '' });
  assert.equal(writeState({ view: 'entries', kind: '', tag: '', q: '' }), '');
  const state = { view: 'agenda', kind: 'to do & more', tag: 'a=b#c', q: 'café ünïcode +1', month: '' };
  const text = writeState(state);
  assert.equal(text.startsWith('?view=agenda&kind='), true, text);
  assert.deepEqual(readState(text), state);
  assert.equal(writeState({ ...state, view: 'calendar', month: '2026-02' }).endsWith('&month=2026-02'), true);
});
