// Writes COUNT entries of a typical size, created a minute apart and stored out of order, as
// a data file (argv[3]) and as a db.json with the same entries under "entries" (argv[4]).
import { randomUUID } from 'node:crypto';
import { writeFileSync } from 'node:fs';

const count = Number(process.argv[2]);
const kinds = ['task', 'habit', 'note', 'event'];
const base = Date.UTC(2025, 0, 1);
const entries = [];
for (let i = 0; i < count; i++) {
  // A fixed shuffle: stored order differs from creation order, so listing has work to do.
  const minute = (i * 7919) % count;
  entries.push({
    id: randomUUID(),
    template_type: kinds[i % kinds.length],
    title: `Entry number ${i}`,
    description: `Description of entry ${i}, a sentence or two of free text.`,
    tags: ['work', `tag${i % 10}`],
    frequency: i % 3 === 0 ? 'weekly' : null,
    status: 'Active',
    event_date: i % 4 === 3 ? new Date(base + i * 86_400_000).toISOString() : null,
    details: { priority: i % 5, notes: 'a short note', done: i % 2 === 0 },
    created_at: new Date(base + minute * 60_000).toISOString(),
    updated_at: null,
  });
}
writeFileSync(process.argv[3], JSON.stringify(entries, null, 2));
writeFileSync(process.argv[4], JSON.stringify({ entries }, null, 2));
