import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readState, writeState } from '../../../static/js/urlstate.js';

const DEFAULTS = { view: 'entries', kind: '', tag: '', q: '', overdue: '', finished: '', sort: '', month: '', cal: '', week: '' };

test('the address keeps view, filters, the finished list and the order, and leaves defaults out', () => {
  assert.deepEqual(readState(''), DEFAULTS);
  assert.deepEqual(readState('?view=nonsense&kind=a&sort=size&finished=yes&overdue=on&month=May&cal=day&week=2027-3-8'), { ...DEFAULTS, kind: 'a' });
  assert.equal(writeState(DEFAULTS), '');
  const state = { view: 'agenda', kind: 'to do & more', tag: 'a=b#c', q: 'café ünïcode +1', overdue: '1', finished: '1', sort: 'title', month: '', cal: '', week: '' };
  const text = writeState(state);
  assert.equal(text.startsWith('?view=agenda&kind='), true, text);
  assert.equal(text.endsWith('&overdue=1&finished=1&sort=title'), true, text);
  assert.deepEqual(readState(text), state);
  assert.equal(writeState({ ...state, view: 'calendar', month: '2026-02' }).endsWith('&month=2026-02'), true);
  const week = { ...DEFAULTS, view: 'calendar', cal: 'week', week: '2027-03-08' };
  assert.equal(writeState(week), '?view=calendar&cal=week&week=2027-03-08');
  assert.deepEqual(readState(writeState(week)), week);
});
