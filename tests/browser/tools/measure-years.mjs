// Measures what a person waits for once the organiser holds about ten years of use: some 35,000
// entries (notes with long descriptions, events across the years, many repeating, some finished)
// and 30 habits checked in almost daily for years. One run prints the median of each action.
//   QUORVET_BIN=build/quorvet node tests/browser/tools/measure-years.mjs [entries] [habits]
// QUORVET_STATIC=<dir> measures another copy of the front end (an older one, to compare).
// Start it inside a private network namespace: the server binds the usual port.
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BASE, entry, launchOptions, localDay, startServer } from '../harness.mjs';
import { rendererMemoryMb } from './renderer-memory.mjs';

const ENTRIES = Number(process.argv[2] ?? 35000);
const HABITS = Number(process.argv[3] ?? 30);
const REPEAT = Number(process.env.MEASURE_REPEAT ?? 5);
const ZONE = 'Europe/Berlin';
const YEARS = 10;
const DAY_MS = 86400_000;

const WORDS = ['garden', 'letter', 'budget', 'train', 'dinner', 'review', 'lamp', 'window', 'market', 'piano',
               'river', 'report', 'bike', 'coffee', 'meeting', 'shelf', 'paint', 'walk', 'essay', 'plant',
               'harbour', 'ticket', 'school', 'doctor', 'recipe', 'invoice', 'holiday', 'cousin', 'laptop', 'forest'];
const TAGS = Array.from({ length: 60 }, (_, i) => `tag${i}`);

// A small deterministic random source, so every run measures the same data.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function generate(n, habits) {
  const rnd = random(42);
  const pick = list => list[Math.floor(rnd() * list.length)];
  const sentence = k => Array.from({ length: k }, () => pick(WORDS)).join(' ');
  const now = Date.now();
  const span = YEARS * 365 * DAY_MS;
  const out = [];
  for (let i = 0; i < n; i += 1) {
    const created = now - span + (i / n) * span;
    const r = rnd();
    const kind = r < 0.35 ? 'note' : r < 0.6 ? 'event' : r < 0.8 ? 'task' : 'journal';
    const fields = {
      template_type: kind, title: `${sentence(3)} ${i}`,
      description: kind === 'note' || kind === 'journal' ? `${sentence(40 + Math.floor(rnd() * 200))}.` : sentence(8),
      tags: [...new Set([pick(TAGS), pick(TAGS)].slice(0, 1 + Math.floor(rnd() * 2)))],
      details: rnd() < 0.5 ? { place: pick(WORDS), count: i } : {},
      created_at: new Date(created).toISOString(),
      updated_at: rnd() < 0.3 ? new Date(created + rnd() * (now - created)).toISOString() : null,
    };
    if (kind === 'event' || (kind === 'task' && rnd() < 0.5)) {
      // Dated across the ten years and the year ahead, near when it was written.
      const at = Math.min(now + 365 * DAY_MS, created + (rnd() * 60 - 10) * DAY_MS);
      const day = new Date(at);
      if (rnd() < 0.3) fields.event_date = new Date(Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate())).toISOString();
      else { day.setUTCHours(6 + Math.floor(rnd() * 14), [0, 15, 30, 45][Math.floor(rnd() * 4)], 0, 0); fields.event_date = day.toISOString(); }
      // One event in twenty with a week's notice of its own (not drawn from `rnd`, so the rest of
      // the data stays as it was).
      if (kind === 'event' && i % 20 === 0) fields.details = { ...fields.details, remind_before: 10080 };
      if (kind === 'event' && rnd() < 0.1) {
        const f = rnd();
        fields.frequency = f < 0.35 ? 'weekly' : f < 0.65 ? 'monthly' : f < 0.9 ? 'yearly' : f < 0.97 ? 'fortnightly' : 'daily';
      }
    }
    if (kind === 'task' && created < now - 30 * DAY_MS && rnd() < 0.6) {
      fields.details = { ...fields.details, done_at: new Date(created + rnd() * 30 * DAY_MS).toISOString() };
    }
    out.push(entry(fields));
  }
  // Habits kept for years: begun 5.5 to 10 years ago, done on nine days of ten or so.
  for (let j = 0; j < habits; j += 1) {
    const days = 2000 + Math.floor((j / Math.max(1, habits - 1)) * 1650);
    const frequency = ['daily', 'daily', 'daily', 'every weekday', 'weekly', 'monthly'][j % 6];
    const skip = frequency === 'daily' ? 0.08 : frequency === 'every weekday' ? 0.2 : 0.5;
    const done = [];
    for (let d = days; d >= 1; d -= 1) if (rnd() > skip) done.push(localDay(ZONE, -d));
    const details = { done };
    if (j % 5 === 1) details.target = frequency === 'weekly' ? 3 : frequency === 'monthly' ? 10 : 1;
    if (j % 7 === 0) details.note = sentence(6);
    out.push(entry({ template_type: 'habit', title: `${pick(WORDS)} habit ${j}`, description: sentence(10),
                     tags: [pick(TAGS)], frequency, details,
                     created_at: new Date(now - days * DAY_MS).toISOString() }));
  }
  out.sort((a, b) => (a.created_at < b.created_at ? 1 : -1)); // the newest first, as the server lists them
  return out;
}

const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs `action` in the page and answers the milliseconds until `done` holds, checked each frame.
function timed(page, action, arg) {
  return page.evaluate(async ([source, arg]) => {
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise(r => requestIdleCallback(r, { timeout: 1000 }));
    const { act, done } = new Function(`return (${source})`)()(arg);
    document.body.offsetHeight;
    const t0 = performance.now();
    await act();
    await new Promise((resolve, reject) => {
      const check = () => (done() ? resolve()
        : performance.now() - t0 > 30000 ? reject(new Error(`not done: ${source.slice(0, 60)}`))
        : requestAnimationFrame(check));
      check();
    });
    // With the page's style and layout brought up to date, as the next frame needs them.
    document.body.offsetHeight;
    return performance.now() - t0;
  }, [action.toString(), arg]);
}

const ACTIONS = {
  search: q => ({
    act: () => { const s = document.getElementById('search'); s.value = q; s.dispatchEvent(new Event('input', { bubbles: true })); },
    done: () => document.getElementById('result-count').textContent.includes(' of '),
  }),
  // A word typed a letter at a time, each letter's search run and drawn before the next.
  typeSearch: word => ({
    act: async () => {
      const s = document.getElementById('search');
      for (let i = 1; i <= word.length; i += 1) {
        s.value = word.slice(0, i);
        s.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise(r => { const c = () => (new URLSearchParams(location.search).get('q') === s.value ? r() : setTimeout(c, 1)); c(); });
        document.body.offsetHeight;
      }
    },
    done: () => true,
  }),
  clearSearch: () => ({
    act: () => document.getElementById('search').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
    done: () => !document.getElementById('result-count').textContent.includes(' of '),
  }),
  view: name => {
    const link = document.querySelector(`[data-view="${name}"]`);
    const count = document.getElementById('result-count');
    const was = count.textContent;
    return { act: () => link.click(),
             done: () => link.getAttribute('aria-current') === 'page' && count.textContent !== was };
  },
  chip: kind => {
    const count = document.getElementById('result-count');
    const was = count.textContent;
    return { act: () => document.querySelector(`[data-key="filter:${kind}"]`).click(), done: () => count.textContent !== was };
  },
  finished: () => {
    const count = document.getElementById('result-count');
    const was = count.textContent;
    return { act: () => document.getElementById('show-finished').click(), done: () => count.textContent !== was };
  },
  checkIn: () => {
    const button = document.querySelector('.card .check');
    const key = button.dataset.key, was = button.getAttribute('aria-pressed');
    return { act: () => button.click(),
             done: () => document.querySelector(`[data-key="${key}"]`)?.getAttribute('aria-pressed') !== was };
  },
  openHistory: i => {
    const summary = document.querySelectorAll('.history summary')[i];
    return { act: () => summary.click(), done: () => summary.parentElement.querySelector('.hm-year') };
  },
  closeHistory: () => {
    const summary = document.querySelector('.history[open] summary');
    return { act: () => summary.click(), done: () => !document.querySelector('.history[open]') };
  },
  monthBack: () => {
    const title = document.getElementById('cal-title').textContent;
    return { act: () => document.querySelector('[data-key="cal-prev"]').click(),
             done: () => document.getElementById('cal-title')?.textContent !== title };
  },
  quickAdd: title => ({
    act: () => { document.getElementById('quick-title').value = title; document.getElementById('quick-add').requestSubmit(); },
    done: () => [...document.querySelectorAll('.card-title')].some(el => el.textContent === title),
  }),
  remove: () => {
    const card = document.querySelector('.card');
    const id = card.dataset.id;
    return { act: () => card.querySelector('.danger').click(), done: () => !document.querySelector(`.card[data-id="${id}"]`) };
  },
  undo: () => ({ act: () => document.querySelector('.toast-action').click(), done: () => !document.querySelector('.toast-action') }),
  // The page's minute timer, caught at load (see the init script), run at once.
  minute: () => ({ act: () => window.minuteTick(), done: () => true }),
};

// The reminders' half-minute check (reminders.js) on the listing, in the page, with an hour's
// notice for timed events and the day before for those without a time: the first check of a
// listing just read (its dates read too), then on the list it was given before, and on a new list
// of the same entries, as after a change. Medians of `runs` checks, in ms.
function reminderChecks(page, runs = 21) {
  return page.evaluate(async runs => {
    const { dueReminders } = await import('/js/reminders.js');
    const list = await (await fetch('/api/entries')).json();
    const options = { habitTime: '20:00', leadMinutes: 60, dayBefore: true };
    const t0 = performance.now();
    dueReminders([...list], Date.now(), options);
    const first = performance.now() - t0;
    const copies = Array.from({ length: runs }, () => [...list]);
    const timed = lists => lists.map(l => { const t0 = performance.now(); dueReminders(l, Date.now(), options); return performance.now() - t0; });
    const fresh = timed(copies);
    const same = timed(copies.map(() => list));
    const mid = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { first, same: mid(same), fresh: mid(fresh) };
  }, runs);
}

function topFunctions(profiles) {
  const self = new Map();
  for (const p of profiles) {
    const byId = new Map(p.nodes.map(n => [n.id, n]));
    for (let i = 0; i < p.samples.length; i += 1) {
      const n = byId.get(p.samples[i]);
      const f = n.callFrame;
      const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      self.set(key, (self.get(key) ?? 0) + (p.timeDeltas[i] ?? 0) / 1000);
    }
  }
  return [...self].filter(([k]) => !k.startsWith('(idle)') && !k.startsWith('(program)')).sort((a, b) => b[1] - a[1]).slice(0, 8)
    .map(([k, ms]) => `\n    ${(ms / profiles.length).toFixed(1).padStart(6)} ms  ${k}`).join('');
}

async function measure(data) {
  const cleanups = [];
  const t = { after: f => cleanups.unshift(f) };
  const profile = await mkdtemp(path.join(tmpdir(), 'quorvet-years-'));
  const r = {};
  const times = name => (r[name] ??= []);
  try {
    await startServer(t, { dataText: data });
    const context = await chromium.launchPersistentContext(profile, {
      ...launchOptions(), viewport: { width: 1280, height: 860 }, timezoneId: ZONE, locale: 'en-GB' });
    cleanups.unshift(() => context.close());
    const page = context.pages()[0] ?? await context.newPage();
    if (process.env.MEASURE_CONSOLE) page.on('console', m => console.log('page:', m.text()));
    page.on('pageerror', err => console.error(`page error: ${err.message}`));
    await page.addInitScript(() => {
      const every = window.setInterval;
      window.setInterval = (f, ms, ...rest) => { if (ms === 60000) window.minuteTick = f; return every(f, ms, ...rest); };
      window.firstView = new Promise(resolve => {
        const check = () => (document.querySelector('#view[aria-busy=false] .card-meta')
          ? resolve(performance.now()) : requestAnimationFrame(check));
        requestAnimationFrame(check);
      });
    });
    // Each step starts with the server done with the one before (a change to an entry waits for
    // the one before it to be stored).
    let inFlight = 0;
    page.on('request', () => { inFlight += 1; });
    for (const e of ['requestfinished', 'requestfailed']) page.on(e, () => { inFlight -= 1; });
    const settled = async () => { while (inFlight > 0) await new Promise(r => setTimeout(r, 5)); };
    const cdp = await context.newCDPSession(page);
    const profiles = {};
    if (process.env.MEASURE_PROFILE) await cdp.send('Profiler.enable');
    for (let i = 0; i < REPEAT; i += 1) {
      if (process.env.MEASURE_PROFILE) await cdp.send('Profiler.start');
      await page.goto(BASE);
      times('first view').push(await page.evaluate(() => window.firstView));
      if (process.env.MEASURE_PROFILE) (profiles['first view'] ??= []).push((await cdp.send('Profiler.stop')).profile);
    }
    // With MEASURE_PROFILE=1, where each action spends its time: the functions of most own time.
    const step = async (name, action, arg) => {
      await settled();
      if (process.env.MEASURE_PROFILE) await cdp.send('Profiler.start');
      times(name).push(await timed(page, action, arg));
      if (process.env.MEASURE_PROFILE) (profiles[name] ??= []).push((await cdp.send('Profiler.stop')).profile);
    };
    for (let i = 0; i < REPEAT; i += 1) {
      await step(i === 0 ? 'first search after load' : 'search', ACTIONS.search, WORDS[i + 3]);
      await step('clear search', ACTIONS.clearSearch);
      await step('type a search (6 letters)', ACTIONS.typeSearch, ['garden', 'market', 'report', 'coffee', 'forest'][i % 5]);
      await timed(page, ACTIONS.clearSearch);
      await step('view agenda', ACTIONS.view, 'agenda');
      await step('view calendar', ACTIONS.view, 'calendar');
      await step('calendar month back', ACTIONS.monthBack);
      await step('view habits', ACTIONS.view, 'habits');
      // The habits kept for years were made long ago: the kind chip brings them to the top.
      await step('habits of kind habit', ACTIONS.chip, 'habit');
      await step('check-in', ACTIONS.checkIn);
      await step('open history', ACTIONS.openHistory, i);
      await step('check-in, history open', ACTIONS.checkIn);
      await timed(page, ACTIONS.closeHistory);
      await timed(page, ACTIONS.chip, 'habit');
      await step('view all', ACTIONS.view, 'entries');
      await step('finished', ACTIONS.finished);
      await step('finished back', ACTIONS.finished);
      await step('quick add', ACTIONS.quickAdd, `Measured ${i}`);
      await step('delete', ACTIONS.remove);
      await timed(page, ACTIONS.undo);
      await step('minute refresh (all)', ACTIONS.minute);
      await timed(page, ACTIONS.view, 'habits');
      await step('minute refresh (habits)', ACTIONS.minute);
      await timed(page, ACTIONS.view, 'entries');
    }
    for (let i = 0; i < REPEAT; i += 1) {
      const check = await reminderChecks(page);
      times('reminder check, first').push(check.first);
      times('reminder check, list seen before').push(check.same);
      times('reminder check, new list').push(check.fresh);
    }
    for (const [name, list] of Object.entries(profiles)) console.log(name, topFunctions(list));
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(500);
    const memory = await rendererMemoryMb(profile);
    const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
    return { r, memory: { ...memory, heap: heap / 2 ** 20 } };
  } finally {
    for (const f of cleanups) await f();
    await rm(profile, { recursive: true, force: true });
  }
}

const entries = generate(ENTRIES, HABITS);
const data = JSON.stringify(entries, null, 2);
console.error(`${entries.length} entries, ${(data.length / 2 ** 20).toFixed(1)} MB of data`);
const { r, memory } = await measure(data);
const rows = Object.entries(r).map(([name, xs]) => [name, `${median(xs).toFixed(1)} ms`,
  process.env.MEASURE_SAMPLES ? xs.map(x => x.toFixed(0)).join(' ') : '']);
rows.push(['renderer memory (RSS)', `${memory.rss.toFixed(0)} MB`, ''], ['renderer memory (PSS)', `${memory.pss.toFixed(0)} MB`, ''],
          ['JS heap used', `${memory.heap.toFixed(0)} MB`, '']);
const width = Math.max(...rows.map(x => x[0].length));
for (const [name, v, s] of rows) console.log(`${name.padEnd(width)}  ${v.padStart(10)}  ${s}`);
if (process.env.MEASURE_JSON) console.log(JSON.stringify({ r: Object.fromEntries(Object.entries(r).map(([k, v]) => [k, median(v)])), memory }));
