import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finish, isFinished, restore, splitFinished } from '../../../static/js/done.js';
import { linkParts } from '../../../static/js/links.js';
import { sortEntries } from '../../../static/js/sort.js';

test('finishing marks the details with the time and keeps every other member; restoring takes the mark away', () => {
  const details = { done: ['2025-01-01'], n: 1 };
  const finished = finish(details, new Date('2025-03-10T08:00:00Z'));
  assert.deepEqual(finished, { done: ['2025-01-01'], n: 1, done_at: '2025-03-10T08:00:00.000Z' });
  assert.deepEqual(restore(finished), details);
  assert.deepEqual(finish(null, new Date(0)), { done_at: '1970-01-01T00:00:00.000Z' });
  assert.throws(() => finish([1, 2], new Date()), TypeError);

  const open = { id: 'a', details: {} }, done = { id: 'b', details: finished }, odd = { id: 'c', details: [1] };
  assert.deepEqual([open, done, odd].map(isFinished), [false, true, false]);
  const list = [open, done, odd];
  assert.deepEqual(splitFinished(list), { open: [open, odd], finished: [done] });
  const none = [open, odd];
  assert.equal(splitFinished(none).open, none, 'with nothing finished the list itself is the open list');
});

test('only http, https and mailto addresses become links, without the punctuation after them', () => {
  const cases = [
    ['see https://example.org/a.', [{ text: 'see ' }, { text: 'https://example.org/a', href: 'https://example.org/a' }, { text: '.' }]],
    ['javascript:alert(1) data:text/html,x vbscript:x', [{ text: 'javascript:alert(1) data:text/html,x vbscript:x' }]],
    ['(https://w.example/Thing_(idea))', [{ text: '(' }, { text: 'https://w.example/Thing_(idea)', href: 'https://w.example/Thing_(idea)' }, { text: ')' }]],
    ['mail mailto:me@example.org, now', [{ text: 'mail ' }, { text: 'mailto:me@example.org', href: 'mailto:me@example.org' }, { text: ', now' }]],
    ['https:// and http:/x', [{ text: 'https:// and http:/x' }]],
  ];
  for (const [text, parts] of cases) assert.deepEqual(linkParts(text), parts, text);
});

test('sorting by event date, last change or title; ties and the default keep the list order', () => {
  const e = (id, fields) => ({ id, title: id, event_date: null, created_at: '2025-01-01T00:00:00Z', updated_at: null, ...fields });
  const list = [
    e('b', { title: 'banana', event_date: '2025-05-01T00:00:00Z', updated_at: '2025-02-01T00:00:00Z' }),
    e('a', { title: 'Äpfel', created_at: '2025-03-01T00:00:00Z' }),
    e('c', { title: 'apple', event_date: '2024-05-01T10:00:00Z' }),
    e('d', { title: 'cherry' }),
  ];
  const ids = order => sortEntries(list, order).map(x => x.id);
  assert.deepEqual(ids('due'), ['c', 'b', 'a', 'd']);
  assert.deepEqual(ids('updated'), ['a', 'b', 'c', 'd']);
  assert.deepEqual(ids('title'), ['a', 'c', 'b', 'd'], 'Äpfel sorts as apfel, before apple');
  assert.equal(sortEntries(list, ''), list);
});

test('sorting by event date follows the local calendar day, a day without a time first in its day', t => {
  const zone = process.env.TZ;
  t.after(() => { process.env.TZ = zone; });
  const e = (id, event_date) => ({ id, title: id, event_date, created_at: '2025-01-01T00:00:00Z', updated_at: null });
  const cases = [
    // West of UTC a day without a time (midnight UTC) is the evening before in local time.
    ['America/New_York', [e('14th all day', '2025-03-14T00:00:00Z'), e('13th 21:00', '2025-03-14T01:00:00Z'),
                          e('14th 08:00', '2025-03-14T12:00:00Z'), e('13th all day', '2025-03-13T00:00:00Z')],
     ['13th all day', '13th 21:00', '14th all day', '14th 08:00']],
    // East of it, the morning of the day itself.
    ['Asia/Tokyo', [e('14th 10:00', '2025-03-14T01:00:00Z'), e('14th 08:00', '2025-03-13T23:00:00Z'),
                    e('14th all day', '2025-03-14T00:00:00Z'), e('13th 23:30', '2025-03-13T14:30:00Z')],
     ['13th 23:30', '14th all day', '14th 08:00', '14th 10:00']],
  ];
  for (const [tz, list, order] of cases) {
    process.env.TZ = tz;
    assert.deepEqual(sortEntries(list, 'due').map(x => x.id), order, tz);
  }
});
