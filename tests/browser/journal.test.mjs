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
  await waitForData(server, data => data.some(e => e.description === 'Morning walk. Evening: read.'));
  const stored = await server.readData();
  assert.equal(stored.length, 2, 'no second journal for the day');
  assert.equal(await page.locator('.card', { hasText: 'Overdue' }).count(), 0, "yesterday's journal is not late");
  assert.deepEqual(page.problems, []);
});
