// Selecting several entries and acting on them at once: finish, delete, tag, with Undo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const many = (n, fields = () => ({})) => Array.from({ length: n }, (_, i) => entry({ title: `Entry ${i + 1}`, ...fields(i) }));
const bar = page => page.getByRole('group', { name: 'Selection' });
const box = (page, title) => page.getByRole('checkbox', { name: `Select “${title}”`, exact: true });
const selectedCount = page => bar(page).locator('.selection-count').textContent();
const cardTitles = page => page.locator('.card .card-title').allTextContents();

test('Shift selects a range, "Select all shown" reaches past the page drawn, and a finish of them all can be undone', async t => {
  // Entry 1 to 35 carry #old; the list shows the newest first, a page of 30 at a time.
  const server = await startServer(t, { data: many(40, i => ({ tags: i < 35 ? ['old'] : [] })) });
  const page = await openPage(t);
  const other = await page.context().newPage();
  await other.goto(BASE);
  await other.locator('#view[aria-busy=false]').waitFor();

  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await box(page, 'Entry 38').click();
  await box(page, 'Entry 35').click({ modifiers: ['Shift'] });
  assert.equal(await selectedCount(page), '4 selected');
  assert.deepEqual(await page.locator('.card.selected .card-title').allTextContents(), ['Entry 38', 'Entry 37', 'Entry 36', 'Entry 35']);
  // Shift again takes a range away the same way, from the box clicked last.
  await box(page, 'Entry 36').click({ modifiers: ['Shift'] });
  assert.equal(await selectedCount(page), '2 selected');
  assert.deepEqual(await page.locator('.card.selected .card-title').allTextContents(), ['Entry 38', 'Entry 37']);

  // Esc ends the selection and forgets it.
  await page.keyboard.press('Escape');
  await bar(page).waitFor({ state: 'hidden' });
  assert.equal(await page.getByRole('checkbox', { name: /^Select/ }).count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'select-mode');

  // Only what the filter lets through, past the 30 cards drawn.
  await page.goto(`${BASE}/?tag=old`);
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await bar(page).getByRole('button', { name: 'Select all shown (35)' }).click();
  assert.equal(await selectedCount(page), '35 selected');
  assert.equal(await page.locator('.card').count(), 30);
  await bar(page).getByRole('button', { name: 'Finish' }).click();
  const note = page.locator('.toast', { hasText: 'Finished 35 entries.' });
  await note.waitFor();
  let data = await server.readData();
  assert.equal(data.filter(e => e.details.done_at).length, 35);
  assert.ok(data.filter(e => e.details.done_at).every(e => e.tags.includes('old')));
  assert.equal(await selectedCount(page), '0 selected');
  // The other tab hears of it.
  await other.locator('#show-finished .count', { hasText: '35' }).waitFor();

  await note.getByRole('button', { name: 'Undo' }).click();
  await page.locator('.toast', { hasText: 'Put back 35 entries as they were.' }).waitFor();
  data = await server.readData();
  assert.equal(data.filter(e => e.details.done_at).length, 0);
  await page.locator('#result-count', { hasText: '35 of 40 entries' }).waitFor();
  await other.locator('#show-finished .count', { hasText: '0' }).waitFor();
  assert.deepEqual([page.problems, other.problems ?? []], [[], []]);
});
