// Measures what a person waits for at 100, 1,000 and 10,000 entries, in one run on this machine:
// the first view, one search, a quick add, a check-in, a delete, switching views, and the
// renderer's memory. Prints each figure and how it grows from 100 to 10,000 against the goal
// (at most twice, and under 250 MB of memory at 10,000).
//   QUORVET_BIN=build/quorvet node tests/browser/tools/measure.mjs [sizes...]
// With MEASURE_SAMPLES=1 it also prints every timing the medians are taken from.
// Start it inside a private network namespace: the server binds the usual port.
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BASE, entry, launchOptions, localDay, startServer } from '../harness.mjs';
import { rendererMemoryMb } from './renderer-memory.mjs';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
const sizes = SIZES.length ? SIZES : [100, 1000, 10000];
const REPEAT = 3;
// The actions take a few milliseconds, so one garbage collection or another process on the machine
// can double a single timing; a page load swings by hundreds of milliseconds on a busy machine:
// each is repeated more often, and the median is taken.
const ACTION_REPEAT = 7;
const GOAL_RATIO = 2;
const GOAL_MEMORY_MB = 250;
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

const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs `action` in the page and answers the milliseconds until `done` holds, checked each frame;
// fails after STEP_TIMEOUT_MS rather than waiting for ever.
const STEP_TIMEOUT_MS = 20000;
function timed(page, action, arg) {
  return page.evaluate(async ([source, arg, limit]) => {
    // Each action starts from a page at rest, as a person's next step does: the previous step's
    // frame drawn and the work it left for idle time done.
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise(r => requestIdleCallback(r, { timeout: 1000 }));
    const { act, done } = new Function(`return (${source})`)()(arg);
    const t0 = performance.now();
    await act();
    await new Promise((resolve, reject) => {
      const check = () => (done() ? resolve()
        : performance.now() - t0 > limit ? reject(new Error(`not done after ${limit} ms: ${source.slice(0, 60)}`))
        : requestAnimationFrame(check));
      check();
    });
    return performance.now() - t0;
  }, [action.toString(), arg, STEP_TIMEOUT_MS]);
}

const ACTIONS = {
  search: q => ({
    act: () => { const s = document.getElementById('search'); s.value = q; s.dispatchEvent(new Event('input', { bubbles: true })); },
    done: () => document.getElementById('result-count').textContent.includes(' of '),
  }),
  clearSearch: () => ({
    act: () => document.getElementById('search').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
    done: () => !document.getElementById('result-count').textContent.includes(' of '),
  }),
  quickAdd: title => ({
    act: () => { document.getElementById('quick-title').value = title; document.getElementById('quick-add').requestSubmit(); },
    done: () => [...document.querySelectorAll('.card-title')].some(el => el.textContent === title),
  }),
  checkIn: () => {
    const button = document.querySelector('.card .check');
    const key = button.dataset.key, was = button.getAttribute('aria-pressed');
    return { act: () => button.click(),
             done: () => document.querySelector(`[data-key="${key}"]`)?.getAttribute('aria-pressed') !== was };
  },
  remove: () => {
    const card = document.querySelector('.card');
    const id = card.dataset.id;
    return { act: () => card.querySelector('.danger').click(),
             done: () => !document.querySelector(`.card[data-id="${id}"]`) };
  },
  undo: () => ({
    act: () => document.querySelector('.toast-action').click(),
    done: () => !document.querySelector('.toast-action'),
  }),
  switchViews: () => {
    const go = view => document.querySelector(`[data-view="${view}"]`).click();
    const shown = sel => () => document.querySelector(sel);
    const steps = [['agenda', shown('#view .agenda')], ['habits', shown('#view .check')], ['entries', shown('#view .card-meta')]];
    return {
      act: async () => {
        for (const [view, ready] of steps) {
          go(view);
          await new Promise(r => { const c = () => (ready() ? r() : requestAnimationFrame(c)); c(); });
        }
      },
      done: () => true,
    };
  },
};

async function measure(n) {
  const t = { after: f => cleanups.unshift(f) };
  const cleanups = [];
  const profile = await mkdtemp(path.join(tmpdir(), 'quorvet-measure-'));
  try {
    await startServer(t, { data: generate(n) });
    const context = await chromium.launchPersistentContext(profile, {
      ...launchOptions(), viewport: { width: 1280, height: 860 }, timezoneId: ZONE, locale: 'en-GB' });
    cleanups.unshift(() => context.close());
    const page = context.pages()[0] ?? await context.newPage();
    page.on('pageerror', err => console.error(`page error at ${n} entries: ${err.message}`));
    await page.addInitScript(() => {
      window.firstView = new Promise(resolve => {
        const check = () => (document.querySelector('#view[aria-busy=false] .card-meta')
          ? resolve(performance.now()) : requestAnimationFrame(check));
        requestAnimationFrame(check);
      });
    });
    const firstViews = [];
    for (let i = 0; i < ACTION_REPEAT; i += 1) {
      await page.goto(BASE);
      firstViews.push(await page.evaluate(() => window.firstView));
    }
    if (process.env.MEASURE_SAMPLES) console.log(n, 'first views', firstViews.map(Math.round));
    const r = { 'first view': median(firstViews) };
    const run = async (name, make, arg) => {
      const times = [];
      for (let i = 0; i < REPEAT; i += 1) times.push(await timed(page, make(i), arg?.(i)));
      return median(times);
    };
    r['one search'] = await run('search', () => ACTIONS.search, () => 'river');
    await timed(page, ACTIONS.clearSearch);
    const times = { search: [], quick: [], check: [], remove: [], views: [] };
    for (let i = 0; i < ACTION_REPEAT; i += 1) {
      times.search.push(await timed(page, ACTIONS.search, WORDS[i + 3]));
      await timed(page, ACTIONS.clearSearch);
      times.quick.push(await timed(page, ACTIONS.quickAdd, `Measured ${i}`));
      times.check.push(await timed(page, ACTIONS.checkIn));
      times.remove.push(await timed(page, ACTIONS.remove));
      await timed(page, ACTIONS.undo);
      times.views.push(await timed(page, ACTIONS.switchViews));
    }
    if (process.env.MEASURE_SAMPLES) console.log(n, JSON.stringify(times, (k, v) => (typeof v === 'number' ? Math.round(v) : v)));
    Object.assign(r, { 'one search': median([r['one search'], ...times.search]), 'quick add': median(times.quick),
                       'check-in': median(times.check), 'delete': median(times.remove),
                       'switching views (3)': median(times.views) });
    // At rest: after a full garbage collection, as a page left open settles.
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(500);
    const memory = await rendererMemoryMb(profile);
    r['renderer memory (RSS)'] = memory.rss;
    r['renderer memory (PSS)'] = memory.pss;
    return r;
  } finally {
    for (const f of cleanups) await f();
    await rm(profile, { recursive: true, force: true });
  }
}

const results = {};
for (const n of sizes) {
  results[n] = await measure(n);
  console.error(`measured ${n} entries`);
}
const names = Object.keys(results[sizes[0]]);
const first = sizes[0], last = sizes.at(-1);
const isMemory = name => name.startsWith('renderer memory');
const cell = (name, v) => (isMemory(name) ? `${v.toFixed(0)} MB` : `${v.toFixed(0)} ms`);
const rows = [['', ...sizes.map(n => `${n.toLocaleString('en')} entries`), `${last}/${first}`, 'goal']];
for (const name of names) {
  const ratio = results[last][name] / results[first][name];
  const goal = isMemory(name)
    ? (results[last][name] < GOAL_MEMORY_MB ? `ok (< ${GOAL_MEMORY_MB} MB)` : `MISSED (>= ${GOAL_MEMORY_MB} MB)`)
    : (ratio <= GOAL_RATIO ? `ok (<= ${GOAL_RATIO}x)` : `MISSED (> ${GOAL_RATIO}x)`);
  rows.push([name, ...sizes.map(n => cell(name, results[n][name])), `${ratio.toFixed(2)}x`, goal]);
}
const widths = rows[0].map((_, i) => Math.max(...rows.map(r => r[i].length)));
for (const r of rows) console.log(r.map((c, i) => c.padEnd(widths[i])).join('  '));
