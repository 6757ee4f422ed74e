// Writes a data file of N entries (default 100,000, about 46 MB) in the layout the server saves,
// for measuring start-up: node bench/make-data-file.mjs <path> [count]. Deterministic: the same
// count gives the same bytes.
import { writeFileSync } from 'node:fs';

const [path, countText = '100000'] = process.argv.slice(2);
if (!path) {
  console.error('usage: make-data-file.mjs <path> [count]');
  process.exit(2);
}
const count = Number(countText);

// A small linear congruential generator: repeatable without a dependency.
let seed = 20250314;
const pick = n => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return Math.floor(seed / 65536) % n;
};
const words = ['morning', 'run', 'read', 'call', 'mother', 'groceries', 'plan', 'week', 'review', 'notes',
  'café', 'größe', '"quoted"', 'line\nbreak', 'project', 'dentist', 'budget', 'garden', 'walk', 'water'];
const kinds = ['habit', 'note', 'task', 'event', 'journal'];
const tagNames = ['health', 'outdoor', 'work', 'family', 'home', 'finance', 'reading', 'urgent'];
const text = (min, max) => Array.from({ length: min + pick(max - min + 1) }, () => words[pick(words.length)]).join(' ');
const hex = n => Array.from({ length: n }, () => '0123456789abcdef'[pick(16)]).join('');
const base = Date.UTC(2023, 10, 14);
const instant = () => new Date(base + pick(60_000_000) * 1000).toISOString();

const entries = [];
for (let i = 0; i < count; ++i) {
  const details = { count: pick(1000), score: pick(100000) / 100 + 0.5 };
  if (pick(2) === 0) details.note = text(2, 8);
  if (pick(3) === 0) details.done = pick(2) === 0;
  if (pick(3) === 0) details.steps = Array.from({ length: 1 + pick(4) }, () => pick(200) - 100);
  entries.push({
    id: `${hex(8)}-${hex(4)}-4${hex(3)}-8${hex(3)}-${hex(12)}`,
    template_type: kinds[pick(kinds.length)],
    title: text(1, 5),
    description: pick(3) === 0 ? '' : text(2, 6),
    tags: Array.from({ length: pick(5) }, () => tagNames[pick(tagNames.length)]),
    frequency: pick(2) === 0 ? ['daily', 'weekly', 'monthly'][pick(3)] : null,
    status: ['Active', 'Done', 'Archived'][pick(3)],
    event_date: pick(2) === 0 ? instant() : null,
    details,
    created_at: instant(),
    updated_at: pick(2) === 0 ? instant() : null,
  });
}
writeFileSync(path, JSON.stringify(entries, null, 2));
