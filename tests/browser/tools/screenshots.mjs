// Takes the README's screenshots (desktop and 360 px wide) against a store of sample entries:
// QUORVET_BIN=build/quorvet node tests/browser/tools/screenshots.mjs [out-dir]
import { fileURLToPath } from 'node:url';
import { openPage, startServer } from '../harness.mjs';
import { sampleEntries } from './sample-entries.mjs';

const out = process.argv[2] ?? fileURLToPath(new URL('../../../docs/', import.meta.url));
const cleanups = [];
const t = { after: f => cleanups.unshift(f) };
const timezoneId = 'Europe/Berlin';
try {
  await startServer(t, { data: sampleEntries(timezoneId) });
  for (const [name, viewport, where] of [['desktop', { width: 1280, height: 900 }, '/'],
                                         ['mobile', { width: 360, height: 780 }, '/']]) {
    const page = await openPage(t, { path: where, viewport, timezoneId, colorScheme: process.env.SCHEME ?? 'light' });
    await page.screenshot({ path: `${out}/screenshot-${name}.png` });
    if (name === 'desktop') {
      // The month, the week and a habit's history, for the README.
      await page.goto('http://127.0.0.1:3030/?view=calendar');
      await page.locator('#view[aria-busy=false]').waitFor();
      await page.screenshot({ path: `${out}/screenshot-calendar.png` });
      await page.goto('http://127.0.0.1:3030/?view=calendar&cal=week');
      await page.locator('#view[aria-busy=false]').waitFor();
      await page.screenshot({ path: `${out}/screenshot-week.png` });
      await page.goto('http://127.0.0.1:3030/?view=habits');
      await page.locator('#view[aria-busy=false]').waitFor();
      await page.locator('details.history > summary').first().click();
      await page.locator('.history-body').first().scrollIntoViewIfNeeded();
      await page.screenshot({ path: `${out}/screenshot-habit-history.png` });
      await page.goto('http://127.0.0.1:3030/');
      await page.locator('#view[aria-busy=false]').waitFor();
    }
    if (process.env.EXTRA) {
      for (const view of ['agenda', 'calendar', 'habits']) {
        await page.goto(`http://127.0.0.1:3030/?view=${view}`);
        await page.locator('#view[aria-busy=false]').waitFor();
        await page.screenshot({ path: `${out}/screenshot-${name}-${view}.png`, fullPage: true });
      }
      await page.goto('http://127.0.0.1:3030/');
      await page.locator('#view[aria-busy=false]').waitFor();
      await page.locator('.card').nth(2).getByRole('button', { name: /^Edit/ }).click();
      await page.screenshot({ path: `${out}/screenshot-${name}-form.png` });
    }
  }
} finally {
  for (const f of cleanups) await f();
}
