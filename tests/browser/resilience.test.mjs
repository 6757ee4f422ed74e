// A save that fails on the server, a server that goes away, a narrow screen, the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rmdir } from 'node:fs/promises';
import path from 'node:path';
import { BASE, entry, openPage, startServer } from './harness.mjs';
import { sampleEntries } from './tools/sample-entries.mjs';

const quickAdd = page => page.getByRole('form', { name: 'Quick add' });
async function add(page, title) {
  await quickAdd(page).getByLabel('Title').fill(title);
  await quickAdd(page).getByLabel('Title').press('Enter');
}

test('a change the server cannot write to disk raises a warning that stays until a save works', async t => {
  const server = await startServer(t);
  // A directory where the data file should be: every save fails, even for root.
  const dataPath = path.join(server.dir, 'data.json');
  await mkdir(dataPath);
  const page = await openPage(t);
  await add(page, 'Kept in memory');
  const warning = page.locator('#disk-warning');
  await warning.waitFor();
  assert.match(await warning.locator('#disk-text').textContent(),
               /^Could not save data\.json: .*The change is kept in memory and will be written by the next successful save\.$/);
  await page.locator('.card', { hasText: 'Kept in memory' }).waitFor();
  await page.waitForTimeout(6000); // longer than any toast lives
  assert.equal(await warning.isVisible(), true, 'the warning is persistent');

  await rmdir(dataPath);
  await add(page, 'Saved again');
  await warning.waitFor({ state: 'hidden' });
  assert.deepEqual((await server.readData()).map(e => e.title), ['Kept in memory', 'Saved again']);
});

test('a lost connection is reported and the listing comes back by itself', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Still here' })] });
  const page = await openPage(t);
  await server.stop();
  await add(page, 'Lost');
  await page.locator('#quick-error', { hasText: 'cannot be reached' }).waitFor();
  const banner = page.locator('#connection-warning');
  await banner.waitFor();
  assert.match(await banner.textContent(), /Connection lost\..*Trying again/s);

  await server.restart();
  await banner.waitFor({ state: 'hidden', timeout: 20000 });
  assert.deepEqual(await page.locator('.card-title').allTextContents(), ['Still here']);
});

test('at 360 px wide nothing scrolls sideways, in every view and in the form', async t => {
  const long = entry({ template_type: 'a-rather-long-kind-name', title: 'Supercalifragilisticexpialidocious'.repeat(3),
                       description: 'x'.repeat(300), tags: ['averyveryverylongtagwithoutanybreaks'], frequency: 'every second weekday',
                       event_date: new Date().toISOString(), details: { 'a-long-detail-name': 'y'.repeat(80) } });
  await startServer(t, { data: [...sampleEntries('Europe/Berlin'), long] });
  const page = await openPage(t, { viewport: { width: 360, height: 740 } });
  const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  for (const view of ['Entries', 'Agenda', 'Calendar', 'Habits']) {
    await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: view }).click();
    assert.equal(await overflow(), 0, view);
  }
  // A habit's history holds a year of days: it scrolls inside its card, not the page.
  await page.locator('.history summary').first().click();
  await page.locator('.hm-year-grid').waitFor();
  assert.equal(await overflow(), 0, 'with a habit history open');
  const year = await page.locator('.hm-year-grid').evaluate(g => [g.scrollWidth > g.clientWidth, g.getBoundingClientRect().right]);
  assert.ok(year[0] && year[1] <= 360, `the year scrolls within the card: ${year}`);
  // Each menu opens within the screen, wherever its button has wrapped to.
  for (const name of ['backup', 'reminder', 'export']) {
    await page.locator(`#${name}-menu > summary`).click();
    const panel = await page.locator('details[open] .menu-panel').evaluate(p => {
      const r = p.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.right)];
    });
    assert.ok(panel[0] >= 0 && panel[1] <= 360, `the ${name} menu fits: ${panel}`);
    if (name === 'reminder') {
      const [box, text] = await page.locator('#reminders-on').evaluate(el => {
        const words = document.createRange();
        words.selectNodeContents(el.parentElement.lastChild);
        return [el.getBoundingClientRect(), words.getClientRects()[0]].map(r => [Math.round(r.right), Math.round(r.left), Math.round(r.top), Math.round(r.bottom)]);
      });
      assert.ok(box[0] <= text[1] && box[2] < text[3] && text[2] < box[3], `the switch stands beside the first line of its text: ${box}, ${text}`);
    }
    await page.keyboard.press('Escape');
  }
  const sort = await page.evaluate(() => [document.querySelector('.sort-label'), document.getElementById('sort')]
    .map(el => el.getBoundingClientRect()).map(r => [r.top, r.bottom]));
  assert.ok(sort[0][0] >= sort[1][0] && sort[0][1] <= sort[1][1], `"Sort" stays beside its select: ${sort}`);
  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Entries' }).click();
  await page.locator('.card', { hasText: 'Supercali' }).getByRole('button', { name: /^Edit/ }).click();
  const form = page.getByRole('dialog');
  const width = await form.evaluate(d => [d.scrollWidth, d.clientWidth]);
  assert.ok(width[0] <= width[1], `the form fits: ${width}`);
  assert.equal(await overflow(), 0, 'with the form open');
});

test('the keyboard: "/" searches, "n" opens the form, Esc closes it, focus is visible and kept', async t => {
  await startServer(t, { data: [entry({ template_type: 'habit', title: 'Floss', frequency: 'daily' })] });
  const page = await openPage(t);
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  await page.keyboard.press('Tab');
  const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(ring, 'none', 'the focused control shows a ring');
  await page.keyboard.press('n'); // typed while the focus is on a button: opens the form
  const form = page.getByRole('dialog');
  await form.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'f-title');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  // A check-in re-renders the card; the focus stays on its button.
  await page.getByRole('button', { name: 'Mark done' }).focus();
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Done today' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Done today');

  const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, textarea, button')]
    .filter(el => el.type !== 'hidden' && !el.labels?.length && !el.getAttribute('aria-label') && !el.textContent.trim())
    .map(el => el.outerHTML));
  assert.deepEqual(unlabelled, [], 'every control has a label');
});

test('"Show more" reached with the keyboard brings one page and goes on to its first entry, in the list and the agenda', async t => {
  const entries = Array.from({ length: 200 }, (_, i) => entry({ title: `Entry ${i}`,
    event_date: new Date(Date.now() + (i + 1) * 86400_000).toISOString() }));
  await startServer(t, { data: entries });
  const page = await openPage(t, { viewport: { width: 1280, height: 600 } });
  const frames = n => page.evaluate(k => new Promise(done => {
    const step = () => (k-- > 0 ? requestAnimationFrame(() => setTimeout(step)) : done());
    step();
  }), n);
  for (const [view, items, title] of [['entries', '.card', '.card-read'], ['agenda', '.agenda-item', '.agenda-title']]) {
    await page.goto(`${BASE}/?view=${view}`);
    await page.locator('#view[aria-busy=false]').waitFor();
    assert.equal(await page.locator(items).count(), 30, view);
    // Tab reaches it: the browser scrolls it into view, which brings the next page by itself.
    await page.locator('[data-key=more]').focus();
    await page.locator(items).nth(59).waitFor();
    await frames(10);
    assert.equal(await page.locator(items).count(), 60, `${view}: one page more, not every entry`);
    assert.equal(await page.evaluate(sel => document.activeElement === document.querySelectorAll(sel)[30], title), true,
                 `${view}: the focus is on the first entry brought`);
  }
  assert.deepEqual(page.problems, []);
});
