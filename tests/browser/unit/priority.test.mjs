import { test } from 'node:test';
import assert from 'node:assert/strict';
import { levelOf, priorityOf, priorityText } from '../../../static/js/priority.js';
import { sortEntries } from '../../../static/js/sort.js';

test('a priority is read from what people write in details.priority; anything else is none', () => {
  const cases = [
    ['high', 1], ['High', 1], [' MEDIUM ', 2], ['med', 2], ['low', 3], [1, 1], [3, 3], ['2', 2], ['p1', 1], ['P3', 3],
    [0, 0], [4, 0], [1.5, 0], ['urgent', 0], ['constructor', 0], ['toString', 0], ['__proto__', 0], ['', 0], [null, 0], [true, 0], [['high'], 0], [{ level: 1 }, 0],
  ];
  for (const [value, level] of cases) assert.equal(levelOf(value), level, JSON.stringify(value));
  assert.equal(priorityOf({ details: { priority: 'low' } }), 3);
  for (const details of [null, [], 'high', { other: 'high' }]) assert.equal(priorityOf({ details }), 0, JSON.stringify(details));
  assert.deepEqual([1, 2, 3, 0].map(priorityText), ['High priority', 'Medium priority', 'Low priority', '']);
});

test('sorting by priority puts the most urgent first and keeps the list order within a level', () => {
  const e = (title, priority) => ({ title, details: priority === undefined ? {} : { priority } });
  const list = [e('a'), e('b', 'low'), e('c', 1), e('d', 'odd'), e('e', 'high'), e('f', 'medium')];
  assert.deepEqual(sortEntries(list, 'priority').map(x => x.title), ['c', 'e', 'f', 'b', 'a', 'd']);
});
