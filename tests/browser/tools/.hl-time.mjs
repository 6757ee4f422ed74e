import { chromium } from 'playwright-core';
import { BASE, entry, launchOptions, localDay, startServer } from '../harness.mjs';
const ZONE = 'Europe/Berlin';
const WORDS = ['garden', 'letter', 'budget', 'train', 'dinner', 'review', 'lamp', 'window', 'market', 'piano',
               'river', 'report', 'bike', 'coffee', 'meeting', 'shelf', 'paint', 'walk', 'essay', 'plant'];
const TAGS = Array.from({ length: 40 }, (_, i) => `tag${i}`);

// Entries of every kind, with dates, tags, details and check-ins, as years of use leave them.
function generate(n) {
  const out = [];
  const now = Date.now();
  for (let i = 0; i < n; i += 1) {
    const kind = ['note', 'task', 'habit', 'event', 'journal'][i % 5];
    const w = k => WORDS[(i * 7 + k * 13) % WORDS.length];
    const fields = {
      template_type: kind, title: `${w(0)} ${w(1)} ${i}`, description: `About the ${w(2)} and the ${w(3)}.`,
      tags: [TAGS[i % TAGS.length], TAGS[(i * 3) % TAGS.length]].filter((t, j, a) => a.indexOf(t) === j),
      details: { count: i, place: w(4) },
      created_at: new Date(now - (n - i) * 3600_000).toISOString(),
    };
    if (kind === 'habit') {
      fields.frequency = ['daily', 'weekly', 'every weekday'][i % 3];
      fields.details.done = Array.from({ length: 20 }, (_, d) => localDay(ZONE, -d * (1 + (i % 2)) - 1));
    }
    if (kind === 'event' || kind === 'task') fields.event_date = new Date(now + ((i % 1461) - 730) * 86400_000).toISOString();
    out.push(entry(fields));
  }
  return out.reverse(); // the newest first, as the server lists them
}


const n = 10000;
const cleanups = [];
const t = { after: f => cleanups.unshift(f) };
await startServer(t, { data: generate(n) });
const browser = await chromium.launch(launchOptions());
const page = await browser.newPage({ viewport: { width: 1280, height: 860 }, timezoneId: ZONE, locale: 'en-GB' });
// Each search's own work: the timer callback that runs it (filter and render) and the layout it
// leaves, timed inside the page.
await page.addInitScript(() => {
  window.searchTimes = [];
  const orig = window.setTimeout;
  window.setTimeout = (fn, ms, ...a) => orig(ms === 120 ? () => { const t0 = performance.now(); fn(...a); document.body.offsetHeight; window.searchTimes.push(performance.now() - t0); } : fn, ms, ...a);
});
await page.goto(BASE);
await page.locator('#view[aria-busy=false] .card-meta').first().waitFor();
await page.waitForTimeout(1500);
const queries = ['river', 'ri', 'garden', 'coffee meeting', 'tag1', '#tag3', 'walk', 'plant', 'essay', 'lamp', 'budget', 'train'];
for (let round = 0; round < 3; round += 1) for (const q of queries) {
  await page.fill('#search', q);
  await page.waitForFunction(q => new URLSearchParams(location.search).get('q') === q, q);
  await page.waitForTimeout(50);
  await page.fill('#search', '');
  await page.waitForFunction(() => !new URLSearchParams(location.search).has('q'));
  await page.waitForTimeout(50);
}
const times = await page.evaluate(() => window.searchTimes);
const med = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const searched = times.filter((_, i) => i % 2 === 0), cleared = times.filter((_, i) => i % 2 === 1);
console.log(`${process.env.LABEL}: search median ${med(searched).toFixed(1)} ms (max ${Math.max(...searched).toFixed(1)}), clear median ${med(cleared).toFixed(1)} ms (max ${Math.max(...cleared).toFixed(1)}), n=${searched.length}`);
console.log('marks on page:', await page.evaluate(() => document.querySelectorAll('mark').length));
await browser.close();
for (const f of cleanups) await f();
process.exit(0);
