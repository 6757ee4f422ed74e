// The search box's operators on the page: a query with an operator narrows the list and the
// address keeps it, a phrase is marked whole, and a key whose value does not read gets a note.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, openPage, startServer } from './harness.mjs';

const titles = page => page.locator('#view .card .card-read').allTextContents();

async function search(page, q) {
  await page.locator('#search').fill(q);
  await page.waitForFunction(q => new URLSearchParams(location.search).get('q') === (q || null), q);
  await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-busy') === 'false');
}

test('operators and exclusions narrow the list, the address keeps the query, and a phrase is marked whole', async t => {
  await startServer(t, { data: [
    entry({ title: 'Night shift rota', description: 'The night shift starts at ten', event_date: '2027-03-04T00:00:00Z',
            details: { pinned: true } }),
    entry({ title: 'Shift the night table', event_date: '2027-03-20T00:00:00Z' }),
    entry({ title: 'Night walk', tags: ['outdoor'], event_date: '2026-11-02T00:00:00Z' }),
    entry({ title: 'Undated night' }),
  ] });
  const page = await openPage(t);

  await search(page, 'night on:2027-03 -#outdoor');
  assert.deepEqual((await titles(page)).sort(), ['Night shift rota', 'Shift the night table']);
  assert.deepEqual(await page.locator('#view mark').allTextContents(), ['Night', 'night', 'night'],
                   'the operator and the tag left out are not marked');

  await search(page, '"night shift" -is:pinned');
  assert.deepEqual(await titles(page), []);
  await search(page, '"Night  shift');
  assert.deepEqual(await titles(page), ['Night shift rota']);
  assert.deepEqual(await page.locator('#view mark').allTextContents(), ['Night shift', 'night shift']);

  // The address holds the query as typed, and brings it back.
  await search(page, 'before:2027 night');
  const address = page.url();
  assert.match(address, /[?&]q=before%3A2027(\+|%20)night/);
  await page.goto(BASE);
  await page.goto(address);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.locator('#search').inputValue(), 'before:2027 night');
  assert.deepEqual(await titles(page), ['Night walk']);
  assert.deepEqual(page.problems, []);
});

test('a known key with a value it cannot read is searched as text, and a note by the box says what it takes', async t => {
  await startServer(t, { data: [entry({ title: 'Ask before:soon' }), entry({ title: 'Other' })] });
  const page = await openPage(t);
  const note = page.locator('#search-note');
  assert.equal(await note.getAttribute('aria-live'), 'polite');

  await search(page, 'before:soon');
  await page.waitForFunction(() => document.getElementById('search-note').textContent !== '');
  assert.equal(await note.textContent(), 'before: takes a date like 2027-03-15, 2027-03 or 2027 (or today); “before:soon” is searched for as text.');
  assert.deepEqual(await titles(page), ['Ask before:soon']);
  assert.equal(await page.locator('#search').getAttribute('aria-describedby'), 'search-note');

  // A value that reads takes the note away, and texts such as "12:30" or "re:" never bring one.
  await search(page, 'before:2030 re: 12:30');
  assert.equal(await note.textContent(), '');
  await page.waitForTimeout(900); // longer than a note waits for typing to pause
  assert.equal(await note.textContent(), '');

  // Typing on after a note is shown changes it once typing pauses, not at every key: a screen
  // reader would read it out again for each letter.
  await search(page, 'before:s');
  await page.waitForFunction(() => document.getElementById('search-note').textContent.includes('before:s'));
  await page.evaluate(() => {
    const el = document.getElementById('search-note');
    window.noteTexts = [];
    new MutationObserver(() => window.noteTexts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.locator('#search').press('End');
  await page.locator('#search').pressSequentially('oonish', { delay: 150 });
  await page.waitForFunction(() => document.getElementById('search-note').textContent.includes('before:soonish'));
  assert.deepEqual(await page.evaluate(() => window.noteTexts),
                   ['before: takes a date like 2027-03-15, 2027-03 or 2027 (or today); “before:soonish” is searched for as text.']);

  // The tips list the operators, from the button in the search box.
  await page.locator('#search-tips').click();
  const tips = page.locator('dialog[open] .search-tips');
  await tips.waitFor();
  assert.match(await tips.textContent(), /before:2027-03.*is:pinned.*priority:high.*kind:task/s);
  assert.deepEqual(page.problems, []);
});
