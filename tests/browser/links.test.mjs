// Links between entries: "[[Title]]" in a description opens the entry of that title in the
// reader, from a card or from inside the reader (with Back), a link to a title no entry has makes
// the note, the reader lists what links to the entry read, and a rename offers to carry the links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const focusedKey = page => page.evaluate(() => document.activeElement?.dataset.key ?? document.activeElement?.className);

test('a link opens its entry from a card and from the reader, Back goes back along the links, Esc ends the reading', async t => {
  // Two entries are called "cafe list": the open one wins over the finished one, newer as it is.
  const list = entry({ title: 'Café List', description: 'Beans, milk.', created_at: '2025-01-01T10:00:00Z' });
  const plans = entry({ title: 'Plans', description: '- buy from [[ cafe LIST ]]\n- see [[Old notes|the archive]]; `[[not a link]]`',
                        created_at: '2025-01-02T10:00:00Z' });
  const old = entry({ title: 'Old notes', description: 'Back to **[[Plans]]**.', created_at: '2025-01-03T10:00:00Z' });
  const finished = entry({ title: 'cafe list', details: { done_at: '2025-02-01T00:00:00Z' }, created_at: '2025-01-04T10:00:00Z' });
  await startServer(t, { data: [finished, old, plans, list] });
  const page = await openPage(t);
  const card = page.locator('.card', { hasText: 'Plans' });
  const toList = card.getByRole('button', { name: 'cafe LIST, Open “Café List”' });
  assert.equal(await toList.textContent(), 'cafe LIST');
  assert.equal(await card.locator('code').textContent(), '[[not a link]]', 'inside code a link stays text');

  await toList.click();
  const reader = page.getByRole('dialog');
  await page.getByRole('dialog', { name: 'Café List' }).waitFor();
  assert.equal(await reader.getByRole('button', { name: /^Back to/ }).count(), 0, 'nothing to go back to from a card');
  await page.keyboard.press('Escape');
  await reader.waitFor({ state: 'hidden' });
  assert.match(await focusedKey(page), /^item-link:/, 'the focus is back on the link');

  await card.getByRole('button', { name: 'Plans', exact: true }).click();
  await reader.getByRole('button', { name: 'the archive, Open “Old notes”' }).click();
  await page.getByRole('dialog', { name: 'Old notes' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'reader-title', 'the title of the entry now read has the focus');
  await reader.getByRole('button', { name: 'Open “Plans”' }).click();
  await page.getByRole('dialog', { name: 'Plans' }).waitFor();
  await reader.getByRole('button', { name: 'Back to “Old notes”' }).click();
  await page.getByRole('dialog', { name: 'Old notes' }).waitFor();
  await reader.getByRole('button', { name: 'Back to “Plans”' }).click();
  await page.getByRole('dialog', { name: 'Plans' }).waitFor();
  assert.equal(await reader.getByRole('button', { name: /^Back to/ }).count(), 0);
  await reader.getByRole('button', { name: 'the archive, Open “Old notes”' }).click();
  await page.keyboard.press('Escape');
  await reader.waitFor({ state: 'hidden' });
  assert.equal(await focusedKey(page), `read:${plans.id}`, 'closed, the focus is back where the reading began');
  assert.deepEqual(page.problems, []);
});

test('a link to a title no entry has shows apart, and a click makes the note, after which the link resolves', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Ideas', description: 'Start a [[Garden plan]]; also [[Reading list|books]].' })] });
  const page = await openPage(t);
  const card = page.locator('.card', { hasText: 'Ideas' });
  const garden = card.getByRole('button', { name: 'Make “Garden plan”: no entry has this title yet' });
  assert.equal(await garden.evaluate(el => getComputedStyle(el).textDecorationStyle), 'dashed');
  assert.equal(await garden.evaluate(el => getComputedStyle(el, '::after').content), '"+"');

  await garden.click();
  const form = page.getByRole('dialog', { name: /New entry/ });
  assert.equal(await form.getByLabel('Title').inputValue(), 'Garden plan');
  assert.equal(await form.getByLabel('Kind').inputValue(), 'note');
  await form.getByLabel('Description').fill('Beds by the fence.');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'Garden plan' && e.template_type === 'note'));
  const resolved = card.getByRole('button', { name: 'Open “Garden plan”' });
  await resolved.waitFor();
  assert.equal(await resolved.evaluate(el => el.classList.contains('missing')), false);
  await resolved.click();
  await page.getByRole('dialog', { name: 'Garden plan' }).waitFor();
  await page.keyboard.press('Escape');

  // From the reader, the reader closes for the form, which comes back to the entry.
  await card.getByRole('button', { name: 'Ideas', exact: true }).click();
  await page.getByRole('dialog', { name: 'Ideas' }).getByRole('button', { name: 'books, Make “Reading list”: no entry has this title yet' }).click();
  assert.equal(await form.getByLabel('Title').inputValue(), 'Reading list');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await card.getByRole('button', { name: 'books, Open “Reading list”' }).waitFor();
  assert.equal((await server.readData()).find(e => e.title === 'Ideas').description,
               'Start a [[Garden plan]]; also [[Reading list|books]].', 'the description stays as written');
  assert.deepEqual(page.problems, []);
});

test('"Linked from" lists the entries linking to the one read, and opens them', async t => {
  const target = entry({ title: 'Trip to Rome' });
  const a = entry({ title: 'Packing', description: 'For [[trip to rome]]: passport. And again [[Trip to Rome|the trip]].' });
  const b = entry({ title: 'Budget', description: '> spent on [[Trip to Rome]]', details: { done_at: '2025-03-01T00:00:00Z' } });
  const code = entry({ title: 'Snippet', description: '```\n[[Trip to Rome]]\n```' });
  await startServer(t, { data: [target, a, b, code] });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Trip to Rome', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Trip to Rome' });
  const linked = reader.getByRole('region', { name: 'Linked from (2)' });
  assert.deepEqual(await linked.getByRole('listitem').allTextContents(), ['Budget (finished)', 'Packing']);
  await linked.getByRole('button', { name: 'Packing' }).click();
  const packing = page.getByRole('dialog', { name: 'Packing' });
  await packing.waitFor();
  assert.equal(await packing.getByRole('region', { name: /^Linked from/ }).count(), 0, 'nothing links to Packing');
  await packing.getByRole('button', { name: 'Back to “Trip to Rome”' }).click();
  await reader.getByRole('region', { name: 'Linked from (2)' }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('renaming an entry offers to write the links to its old title as links to the new one, with Undo; search marks inside link text', async t => {
  const target = entry({ title: 'Recipes' });
  const a = entry({ title: 'Menu', description: 'From [[recipes]] and [[ Recipes |the book]], not `[[Recipes]]`.' });
  const b = entry({ title: 'Shopping', description: '- [ ] what [[Recipes]] needs' });
  const server = await startServer(t, { data: [target, a, b] });
  const page = await openPage(t);

  await page.goto(`${page.url()}?q=recip`);
  await page.locator('.card .md-entry-link mark').first().waitFor();
  assert.deepEqual(await page.locator('.card', { hasText: 'Menu' }).locator('.md-entry-link mark').allTextContents(), ['recip']);
  assert.deepEqual(await page.locator('.card', { hasText: 'Shopping' }).locator('.checklist .md-entry-link mark').allTextContents(), ['Recip']);
  await page.locator('#search').fill('');
  await page.waitForFunction(() => !new URLSearchParams(location.search).has('q'));

  await page.getByRole('button', { name: 'Edit “Recipes”' }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Cookbook');
  await form.getByRole('button', { name: 'Save' }).click();
  await form.waitFor({ state: 'hidden' });
  const menu = page.locator('.card', { hasText: 'Menu' });
  await menu.getByRole('button', { name: 'Make “recipes”: no entry has this title yet', exact: true }).waitFor();
  const offer = page.locator('.toast', { hasText: '2 entries link to the old title “Recipes”.' });
  await offer.getByRole('button', { name: 'Update links' }).click();
  const descriptions = async () => Object.fromEntries((await server.readData()).map(e => [e.title, e.description]));
  await waitForData(server, data => data.every(e => !e.description.includes('[[recipes]]')));
  assert.deepEqual(await descriptions(), {
    Cookbook: '', Menu: 'From [[Cookbook]] and [[Cookbook|the book]], not `[[Recipes]]`.', Shopping: '- [ ] what [[Cookbook]] needs',
  });
  await menu.getByRole('button', { name: 'the book, Open “Cookbook”' }).waitFor();

  await page.locator('.toast', { hasText: 'Updated the links to “Cookbook” in 2 entries.' }).getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.some(e => e.description.includes('[[recipes]]')));
  assert.deepEqual(await descriptions(), { Cookbook: '', Menu: a.description, Shopping: b.description });
  assert.deepEqual(page.problems, []);
});
