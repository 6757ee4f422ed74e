import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readState, writeState } from '../../../static/js/urlstate.js';

test('the address keeps view and filters, and leaves defaults out', () => {
  assert.deepEqual(readState(''), { view: 'entries', kind: '', tag: '', q: '' });
  assert.deepEqual(readState('?view=nonsense&kind=a'), { view: 'entries', kind: 'a', tag: '', q: '' });
  assert.equal(writeState({ view: 'entries', kind: '', tag: '', q: '' }), '');
  const state = { view: 'agenda', kind: 'to do & more', tag: 'a=b#c', q: 'café ünïcode +1' };
  const text = writeState(state);
  assert.equal(text.startsWith('?view=agenda&kind='), true, text);
  assert.deepEqual(readState(text), state);
});
