// Checklists in a description: ticking items on a card and in the reader, quick ticks, changes
// made elsewhere meanwhile, failed saves, and typing a list in the form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const ready = page => page.locator('#view[aria-busy=false]').waitFor();
const description = async server => (await server.readData())[0].description;
const box = (where, name) => where.getByRole('checkbox', { name, exact: true });
const focusedKey = page => page.evaluate(() => document.activeElement.dataset.key);
const sleep = ms => new Promise(r => setTimeout(r, ms));

function putEntry(stored, changes) {
  return fetch(`${BASE}/api/entries/${stored.id}`, { method: 'PUT', headers: { 'content-type': 'application/json' },
                                                     body: JSON.stringify({ ...stored, ...changes }) });
}

test('a tick changes only its box in the stored text, updates the progress and survives a reload', async t => {
  const trip = entry({ title: 'Trip', description: 'Packing:\n- [ ] tent\n* [X] stove [gas]\n  - [ ] rope\nSee https://example.org/list' });
  const server = await startServer(t, { data: [trip] });
  const page = await openPage(t);
  const card = page.locator('.card');
  assert.equal(await card.locator('.checklist-progress').textContent(), '1/3 done');
  assert.equal(await box(card, 'stove [gas]').isChecked(), true);

  await box(card, 'tent').focus();
  await page.keyboard.press('Space');
  await waitForData(server, ([e]) => e.description.includes('- [x] tent'));
  assert.equal(await description(server), 'Packing:\n- [x] tent\n* [X] stove [gas]\n  - [ ] rope\nSee https://example.org/list');
  assert.equal(await card.locator('.checklist-progress').textContent(), '2/3 done');
  assert.equal(await focusedKey(page), `item:${trip.id}:1`, 'the focus stays on the box after the card is drawn anew');

  await page.reload();
  await ready(page);
  assert.equal(await box(card, 'tent').isChecked(), true);

  // In the reader, the items' text keeps its links, and a tick there shows on both.
  await page.getByRole('button', { name: 'Trip', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Trip' });
  assert.equal(await reader.locator('a').getAttribute('href'), 'https://example.org/list');
  await box(reader, 'stove [gas]').click();
  await waitForData(server, ([e]) => e.description.includes('* [ ] stove'));
  await reader.locator('.checklist-progress', { hasText: '1/3 done' }).waitFor();
  assert.equal(await focusedKey(page), `reader-item:${trip.id}:2`);
  await page.keyboard.press('Escape');
  assert.equal(await card.locator('.checklist-progress').textContent(), '1/3 done');
  assert.deepEqual(page.problems, []);
});

test('quick ticks all land, a change made elsewhere meanwhile stays, and an item gone is said', async t => {
  const trip = entry({ title: 'Trip', description: '- [ ] tent\n- [ ] stove\n- [ ] rope\n- [ ] map' });
  const server = await startServer(t, { data: [trip] });
  const page = await openPage(t);
  const card = page.locator('.card');
  // Each save reaches the server at once; its answer comes back late.
  await page.route('**/api/entries/*', async route => {
    const response = await route.fetch();
    await sleep(400);
    await route.fulfill({ response });
  });

  await box(card, 'tent').click();
  await waitForData(server, ([e]) => e.description.startsWith('- [x] tent'));
  // While that answer is on its way: another member and another line changed elsewhere, unseen here.
  const [stored] = await server.readData();
  await putEntry(stored, { title: 'Trip north', description: `Added elsewhere\n${stored.description}` });
  await box(card, 'stove').click();
  await box(card, 'rope').click();
  await box(card, 'tent').click(); // and back again
  assert.equal(await card.locator('.checklist-progress').textContent(), '2/4 done', 'every tick shows at once');
  await waitForData(server, ([e]) => e.description.includes('[x] rope') && e.description.includes('[ ] tent'));
  const [after] = await server.readData();
  assert.deepEqual([after.title, after.description],
                   ['Trip north', 'Added elsewhere\n- [ ] tent\n- [x] stove\n- [x] rope\n- [ ] map']);
  await card.locator('.card-title', { hasText: 'Trip north' }).waitFor();

  // Taken out elsewhere: the tick is not placed on some other line.
  await page.unrouteAll({ behavior: 'wait' }); // the late answers still on their way arrive first
  await putEntry(after, { description: 'Added elsewhere\n- [ ] tent\n- [x] stove\n- [x] rope' });
  await box(card, 'map').click();
  await page.locator('.toast.alert', { hasText: 'This item is no longer in the entry' }).waitFor();
  await box(card, 'map').waitFor({ state: 'detached' });
  assert.equal(await description(server), 'Added elsewhere\n- [ ] tent\n- [x] stove\n- [x] rope');
  assert.equal(await card.locator('.checklist-progress').textContent(), '2/3 done');
  assert.deepEqual(page.problems, []);
});

test('a failed save is said and the box goes back to what is stored', async t => {
  const trip = entry({ title: 'Trip', description: '- [ ] tent\n- [ ] rope' });
  const server = await startServer(t, { data: [trip] });
  const page = await openPage(t);
  const card = page.locator('.card');

  await page.route('**/api/entries/*', route => route.abort('connectionrefused'));
  await box(card, 'tent').click();
  await page.locator('.toast.alert', { hasText: 'Could not save the checklist: the server cannot be reached.' }).waitFor();
  assert.equal(await box(card, 'tent').isChecked(), false);
  assert.equal(await card.locator('.checklist-progress').textContent(), '0/2 done');

  await page.unroute('**/api/entries/*');
  await page.route('**/api/entries/*', route => route.fulfill({ status: 500, body: 'The data file could not be written.' }));
  await box(card, 'rope').click();
  await page.locator('#disk-warning', { hasText: 'The data file could not be written.' }).waitFor();
  await page.waitForFunction(() => !document.querySelectorAll('.card input[type=checkbox]')[1].checked);
  assert.equal(await description(server), trip.description);
  assert.deepEqual(page.problems, []);
});

test('in the form, Enter at the end of an item starts the next, and on an empty item ends the list', async t => {
  await startServer(t);
  const page = await openPage(t);
  await page.keyboard.press('n');
  const field = page.getByRole('dialog').getByLabel('Description');
  await field.click();
  await page.keyboard.type('Bag:\n- [ ] tent\nrope\n\nafter');
  assert.equal(await field.inputValue(), 'Bag:\n- [ ] tent\n- [ ] rope\nafter');
  await page.keyboard.press('Home');
  await page.keyboard.press('Enter');
  assert.equal(await field.inputValue(), 'Bag:\n- [ ] tent\n- [ ] rope\n\nafter', 'elsewhere Enter is a line break');
});

test('a long list shows its first items on the card and all of them in the reader', async t => {
  const items = Array.from({ length: 11 }, (_, i) => `- [${i < 3 ? 'x' : ' '}] item ${i + 1}`).join('\n');
  await startServer(t, { data: [entry({ title: 'Shopping', description: `Saturday\n${items}\nthanks` })] });
  const page = await openPage(t);
  const card = page.locator('.card');
  assert.equal(await card.getByRole('checkbox').count(), 8);
  assert.equal(await card.locator('.checklist-progress').textContent(), '3/11 done');
  await card.getByRole('button', { name: 'All 11 items' }).click();
  const reader = page.getByRole('dialog', { name: 'Shopping' });
  assert.equal(await reader.getByRole('checkbox').count(), 11);
  await box(reader, 'item 11').click();
  await reader.locator('.checklist-progress', { hasText: '4/11 done' }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('a description edit left as a draft keeps the ticks made on the card since, and saves them', async t => {
  const trip = entry({ title: 'Trip', description: '- [ ] tent\n- [ ] stove' });
  const server = await startServer(t, { data: [trip] });
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  const field = form.getByLabel('Description');
  await page.getByRole('button', { name: 'Edit “Trip”' }).click();
  await field.fill('- [ ] tent\n- [ ] stove\n- [ ] map');
  await page.keyboard.press('Escape');
  await box(page.locator('.card'), 'stove').click();
  await waitForData(server, ([e]) => e.description === '- [ ] tent\n- [x] stove');
  await page.getByRole('button', { name: 'Edit “Trip”' }).click();
  assert.equal(await field.inputValue(), '- [ ] tent\n- [x] stove\n- [ ] map');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await waitForData(server, ([e]) => e.description === '- [ ] tent\n- [x] stove\n- [ ] map');
  assert.deepEqual(page.problems, []);
});
