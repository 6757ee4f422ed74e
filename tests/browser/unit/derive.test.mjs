process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EntryStore } from '../../../static/js/store.js';
import { splitFinished } from '../../../static/js/done.js';
import { kindCounts, tagSuggestions } from '../../../static/js/filter.js';
import { agendaOf, datedCount, doneTodayCount, habitsOf } from '../../../static/js/views.js';

// Values carried over from list to list must equal those worked out afresh, whatever the changes:
// a copy of the list has no steps noted, so it is worked out from scratch.
test('values kept per list follow every kind of change as if worked out afresh', () => {
  let seed = 7;
  const random = n => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const today = '2025-06-10';
  const now = new Date('2025-06-10T10:00:00Z');
  const make = i => ({
    id: `e${i}`, template_type: ['note', 'task', 'habit'][random(3)], title: `t${i}`, description: '',
    tags: [['a'], ['a', 'b'], [], ['c']][random(4)], frequency: random(2) ? 'daily' : null,
    event_date: random(3) ? null : `2025-06-${String(1 + random(28)).padStart(2, '0')}T08:00:00Z`,
    details: { ...(random(4) ? {} : { done_at: '2025-06-01T00:00:00Z' }), done: random(2) ? [today] : [] },
    created_at: '2025-01-01T00:00:00Z', updated_at: null,
  });
  const store = new EntryStore();
  store.load(Array.from({ length: 30 }, (_, i) => make(i)));
  const derived = list => {
    const { open, finished } = splitFinished(list);
    const habits = habitsOf(open);
    return { open: open.map(e => e.id), finished: finished.map(e => e.id), habits: habits.map(e => e.id),
             done: doneTodayCount(habits, today), dated: datedCount(open, now, today),
             agenda: agendaOf(open, now, today).upcoming.map(d => [d.day, d.items.map(i => i.entry.id)]),
             kinds: kindCounts(list), tags: tagSuggestions(list) };
  };
  derived(store.visible());
  let next = 100;
  for (let round = 0; round < 300; round += 1) {
    const ids = store.all.map(e => e.id);
    const pick = () => ids[random(ids.length)];
    const change = random(7);
    if (change === 0) store.added({ ...make(next), id: `e${next++}` });
    else if (change === 1 && ids.length) store.added({ ...make(next++), id: pick() }); // the server's copy of one added here
    else if (change === 2 && ids.length) store.updated(pick(), make(next++), '2025-06-10T11:00:00Z');
    else if (change === 3 && ids.length) store.replaced({ ...make(next++), id: pick() });
    else if (change === 4 && ids.length) store.removed(pick());
    else if (change === 5 && ids.length) store.hide(pick()); // a delete waiting for its undo time
    else if (store.hidden.size) store.unhide([...store.hidden][random(store.hidden.size)]);
    // Only some lists are looked at, so values are also carried over several steps at once.
    if (random(3) === 0) {
      const list = store.visible();
      assert.deepEqual(derived(list), derived([...list]), `round ${round}`);
    }
  }
});
