// Shared set-up for the browser tests: a server of our own in a fresh directory holding a copy
// of the front end, and Debian's Chromium with a fresh profile, both removed afterwards.
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { HOST, PORT, startServer as startBinary } from '../http/harness.mjs';

export const BASE = `http://${HOST}:${PORT}`;
// Loaded this way to say what to do when it is missing, rather than just that it is.
const { chromium } = await import('playwright-core').catch(err => {
  throw new Error(`playwright-core is not installed in tests/browser (run scripts/install-deps): ${err.message}`);
});

const STATIC_DIR = process.env.QUORVET_STATIC ?? fileURLToPath(new URL('../../static', import.meta.url));

export function launchOptions() {
  return {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-quic'],
  };
}

// A server in a new temporary directory with a copy of static/ and, when given, a data file
// (entries, or the file's text), started the way the black-box tests start it. restart() starts it
// again in the same directory after stop(). Cleaned up when the test `t` ends.
export async function startServer(t, { data, dataText = data && JSON.stringify(data, null, 2) } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'quorvet-browser-'));
  await cp(STATIC_DIR, path.join(dir, 'static'), { recursive: true });
  if (dataText !== undefined) await writeFile(path.join(dir, 'data.json'), dataText);
  const start = () => startBinary({ dir, env: { NO_COLOR: '1' } });
  const server = {
    dir,
    running: await start(),
    async restart() { this.running = await start(); },
    async stop() { await this.running.stop(); },
    async readData() {
      const text = await this.readDataText();
      return text === null ? null : JSON.parse(text);
    },
    async readDataText() {
      try { return await readFile(path.join(dir, 'data.json'), 'utf8'); } catch { return null; }
    },
  };
  t.after(async () => {
    await server.stop();
    await rm(dir, { recursive: true, force: true });
  });
  return server;
}

// Chromium with a fresh profile directory and one page at the given address.
// The offer of a backup is turned off unless `backupReminder` is set: the seeded entries are old
// enough to bring it up, and tests of other things have no use for it.
export async function openPage(t, { path: where = '/', viewport = { width: 1280, height: 860 },
                                    timezoneId = 'Europe/Berlin', colorScheme = 'light', backupReminder = false,
                                    locale = 'en-GB' } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'quorvet-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    ...launchOptions(), viewport, timezoneId, locale, colorScheme, acceptDownloads: true,
  });
  t.after(async () => {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  });
  context.setDefaultTimeout(10000);
  if (!backupReminder) {
    await context.addInitScript(() => {
      try {
        if (localStorage.getItem('quorvet.backup') === null) localStorage.setItem('quorvet.backup', '{"off":true}');
      } catch { /* a page without storage */ }
    });
  }
  const page = context.pages()[0] ?? await context.newPage();
  const problems = [];
  page.on('pageerror', err => problems.push(err.message));
  page.on('dialog', d => { problems.push(`unexpected ${d.type()}: ${d.message()}`); d.dismiss(); });
  page.problems = problems;
  await page.goto(BASE + where);
  await page.locator('#view[aria-busy=false]').waitFor();
  return page;
}

// An entry as the server stores it, for seeding data files.
let counter = 0;
export function entry(fields) {
  counter += 1;
  const id = `00000000-0000-4000-8000-${String(counter).padStart(12, '0')}`;
  return {
    id, template_type: 'note', title: 'Untitled', description: '', tags: [], frequency: null, status: 'Active',
    event_date: null, details: {}, created_at: new Date(Date.UTC(2025, 0, 1, 12, 0, counter)).toISOString(),
    updated_at: null, ...fields,
  };
}

// The local "YYYY-MM-DD" of a moment in a time zone, `offset` days from it.
export function localDay(timeZone, offset = 0, from = new Date()) {
  const parts = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' })
    .format(from);
  const [y, m, d] = parts.split('-').map(Number);
  const day = new Date(Date.UTC(y, m - 1, d + offset));
  return day.toISOString().slice(0, 10);
}

// A UTC instant text for a local wall-clock time in a time zone (found by correcting once for
// the zone's offset, enough for times away from a daylight-saving change).
export function zonedInstant(timeZone, day, time) {
  const guess = new Date(`${day}T${time}:00Z`);
  const shown = new Date(guess.toLocaleString('en-US', { timeZone }));
  const asUtc = new Date(guess.toLocaleString('en-US', { timeZone: 'UTC' }));
  return new Date(guess.getTime() - (shown - asUtc)).toISOString();
}
