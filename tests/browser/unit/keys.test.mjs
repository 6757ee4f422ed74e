import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resumeAt, stepTo } from '../../../static/js/keys.js';

test('j and k go to the neighbouring entry, from an entry or from between two, and stop at the ends', () => {
  const cases = [
    // place, step, answer
    [{ count: 3, at: 0 }, 1, 1],
    [{ count: 3, at: 1 }, -1, 0],
    [{ count: 3, at: 0 }, -1, null],
    [{ count: 3, at: 2 }, 1, null],
    [{ count: 3, at: 2, more: true }, 1, 'more'],
    [{ count: 3, at: 0, more: true }, -1, null],
    [{ count: 3, gap: 0 }, 1, 0],           // from above the list: the first
    [{ count: 3, gap: 0 }, -1, null],
    [{ count: 3, gap: 2 }, 1, 2],           // between the second and the third
    [{ count: 3, gap: 2 }, -1, 1],
    [{ count: 3, gap: 3 }, -1, 2],          // from below the list ("Show more"): the last
    [{ count: 3, gap: 3, more: true }, 1, 'more'],
    [{ count: 0, gap: 0 }, 1, null],
    [{ count: 0, gap: 0, more: true }, -1, null],
  ];
  for (const [place, step, answer] of cases) assert.equal(stepTo(place, step), answer, `${JSON.stringify(place)} ${step}`);
});

test('away from the list, the keys go back to the entry they were last on, or on from the place it left', () => {
  const keys = ['read:a', 'read:b', 'read:c'];
  assert.deepEqual(resumeAt(keys, null), { count: 3, gap: 0 });
  for (const index of [1, 0]) {
    const back = resumeAt(keys, { key: 'read:b', index });
    assert.deepEqual([stepTo(back, 1), stepTo(back, -1)], [1, 1], 'by its key, wherever it is now');
  }
  // "b" finished: j goes to "c", which took its place, and k to "a".
  const left = resumeAt(['read:a', 'read:c'], { key: 'read:b', index: 1 });
  assert.deepEqual([stepTo(left, 1), stepTo(left, -1)], [1, 0]);
  // The last one gone: k goes to the one before it, j nowhere, or into the next page.
  const end = resumeAt(['read:a', 'read:b'], { key: 'read:c', index: 2 });
  assert.deepEqual([stepTo(end, 1), stepTo(end, -1), stepTo({ ...end, more: true }, 1)], [null, 1, 'more']);
  assert.deepEqual(resumeAt(['read:a'], { key: 'read:z', index: 9 }), { count: 1, gap: 1 });
});
