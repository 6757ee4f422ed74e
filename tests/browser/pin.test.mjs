// Pinning entries to the top of the entries and habits lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const cardTitles = page => page.locator('.card .card-read').allTextContents();
const focusedKey = page => page.evaluate(() => document.activeElement?.dataset?.key);

test('a pinned entry heads the list under every sort, keeps the focus on its button, and stays pinned after a reload', async t => {
  const odd = entry({ title: 'Odd', details: [1, 2] });
  const apples = entry({ title: 'Apples' });
  const bread = entry({ template_type: 'task', title: 'Bread', details: { n: 1 } });
  const cherries = entry({ title: 'Cherries' });
  const server = await startServer(t, { data: [odd, apples, bread, cherries] });
  const page = await openPage(t);
  const stored = async () => (await server.readData()).find(e => e.id === bread.id).details;
  assert.deepEqual(await cardTitles(page), ['Cherries', 'Bread', 'Apples', 'Odd']);
  assert.equal(await page.getByRole('button', { name: 'Pin “Odd”' }).count(), 0, 'details that are a list cannot hold the pin');

  const pin = page.locator(`[data-key="pin:${bread.id}"]`);
  await pin.focus();
  await page.keyboard.press('Enter');
  assert.deepEqual(await cardTitles(page), ['Bread', 'Cherries', 'Apples', 'Odd']);
  assert.equal(await focusedKey(page), `pin:${bread.id}`);
  assert.equal(await pin.getAttribute('aria-pressed'), 'true');
  assert.equal(await pin.getAttribute('aria-label'), 'Unpin “Bread”');
  await waitForData(server, data => data.find(e => e.id === bread.id).details.pinned === true);
  assert.deepEqual(await stored(), { n: 1, pinned: true });

  await page.getByLabel('Sort').selectOption({ label: 'Title' });
  assert.deepEqual(await cardTitles(page), ['Bread', 'Apples', 'Cherries', 'Odd']);
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.deepEqual(await cardTitles(page), ['Bread', 'Apples', 'Cherries', 'Odd']);
  assert.equal(await page.locator('.card.pinned .pin-mark').count(), 1);
  await page.getByLabel('Search', { exact: true }).fill('a');
  await page.locator('#result-count').getByText('2 of 4 entries').waitFor();
  assert.deepEqual(await cardTitles(page), ['Bread', 'Apples'], 'the search keeps the pinned first');
  await page.getByLabel('Search', { exact: true }).fill('');

  await page.locator('#result-count').getByText('4 entries', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Unpin “Bread”' }).click();
  assert.deepEqual(await cardTitles(page), ['Apples', 'Bread', 'Cherries', 'Odd']);
  assert.equal(await focusedKey(page), `pin:${bread.id}`);
  await waitForData(server, data => !('pinned' in data.find(e => e.id === bread.id).details));
  assert.deepEqual(await stored(), { n: 1 });
  assert.deepEqual(page.problems, []);
});

test('a pin the server refuses is taken back and the refusal is said', async t => {
  const first = entry({ title: 'First' }), second = entry({ title: 'Second' });
  const server = await startServer(t, { data: [first, second] });
  const page = await openPage(t);
  await page.route('**/api/entries/*', route => route.fulfill({ status: 404, body: 'No entry has this id.' }));
  await page.getByRole('button', { name: 'Pin “First”' }).click();
  await page.locator('.toast.alert').getByText('Could not pin: No entry has this id.').waitFor();
  assert.deepEqual(await cardTitles(page), ['Second', 'First']);
  assert.equal(await page.getByRole('button', { name: 'Pin “First”' }).getAttribute('aria-pressed'), 'false');
  assert.deepEqual((await server.readData()).map(e => e.details), [{}, {}]);
});
