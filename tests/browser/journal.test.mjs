// Today's journal: "t" (or the header's button) starts the day's journal entry, and opens the same
// one to go on writing in it, the caret after what is written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

test("t starts today's journal, and opens the same entry again to go on writing", async t => {
  const today = localDay('Europe/Berlin');
  const yesterday = localDay('Europe/Berlin', -1);
  const server = await startServer(t, { data: [
    entry({ template_type: 'journal', title: 'Yesterday', event_date: `${yesterday}T00:00:00.000Z`, description: 'Old page' }),
  ] });
  const page = await openPage(t);
  const form = page.locator('#entry-dialog[open]');
  const description = form.getByLabel('Description');

  await page.keyboard.press('t');
  await form.waitFor();
  assert.equal(await form.getByLabel('Kind').inputValue(), 'journal');
  const title = await form.getByLabel('Title').inputValue();
  assert.match(title, new RegExp(new Date(`${today}T12:00:00Z`).getUTCFullYear()), 'titled with the day in full');
  assert.equal(await form.getByLabel('Event day').inputValue(), today);
  assert.equal(await form.getByLabel('Event time').inputValue(), '', 'the day, without a time');
  assert.ok(await description.evaluate(el => el === document.activeElement), 'the writing starts in the description');
  await page.keyboard.type('Morning walk.');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.length === 2);

  // The same entry again, from the header's button this time: the caret after the text.
  await page.getByRole('button', { name: "Today's journal" }).click();
  await form.waitFor();
  assert.equal(await form.getByRole('heading').first().textContent(), 'Edit entry');
  assert.equal(await form.getByLabel('Title').inputValue(), title);
  assert.deepEqual(await description.evaluate(el => [el === document.activeElement, el.selectionStart, el.value.length]),
                   [true, 'Morning walk.'.length, 'Morning walk.'.length]);
  await page.keyboard.type(' Evening: read.');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.activeElement?.id === 'today-journal'); // back where it was opened from
  await waitForData(server, data => data.some(e => e.description === 'Morning walk. Evening: read.'));
  const stored = await server.readData();
  assert.equal(stored.length, 2, 'no second journal for the day');
  assert.equal(await page.locator('.card', { hasText: 'Overdue' }).count(), 0, "yesterday's journal is not late");
  assert.deepEqual(page.problems, []);
});

test("today's journal and another new entry left unsaved keep their drafts apart", async t => {
  const server = await startServer(t, { data: [] });
  const page = await openPage(t);
  const form = page.locator('#entry-dialog[open]');
  const fields = () => Promise.all(['Kind', 'Title', 'Description'].map(name => form.getByLabel(name, { exact: true }).inputValue()));
  // Closed, the dialog hands the focus on a moment later (at its close event): a key pressed before
  // then would still go to the field left.
  const leave = async () => {
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'hidden' });
    await page.waitForFunction(() => !document.getElementById('entry-dialog').contains(document.activeElement));
  };

  await page.keyboard.press('n');
  await form.waitFor();
  await form.getByLabel('Title', { exact: true }).fill('Buy milk');
  await form.getByLabel('Description', { exact: true }).fill('Two litres');
  await leave();

  await page.keyboard.press('t');
  await form.waitFor();
  const [kind, title, text] = await fields();
  assert.deepEqual([kind, text], ['journal', ''], 'the note left in the form does not come into the journal');
  assert.notEqual(title, 'Buy milk');
  await page.keyboard.type('Dear diary');
  await leave();
  await page.locator('.toast', { hasText: 'Your journal is kept as a draft: press Journal to carry on.' }).waitFor();

  await page.keyboard.press('n');
  await form.waitFor();
  assert.deepEqual(await fields(), ['note', 'Buy milk', 'Two litres'], 'nor the journal into the note');
  await leave();

  await page.keyboard.press('t');
  await form.waitFor();
  assert.deepEqual(await fields(), ['journal', title, 'Dear diary'], "the journal's own draft comes back");
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.length === 1);
  const [stored] = await server.readData();
  assert.deepEqual([stored.template_type, stored.title, stored.description], ['journal', title, 'Dear diary']);
  assert.deepEqual(page.problems, []);
});
