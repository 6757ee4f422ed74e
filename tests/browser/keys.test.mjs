// Moving through the lists from the keyboard (j, k) and acting on the entry in focus (x, e, p,
// Delete, Space while selecting).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const focusedKey = page => page.evaluate(() => document.activeElement?.dataset?.key ?? document.activeElement?.textContent);
// The card in focus is in sight whole, not under the sticky header or the selection bar.
async function inSight(page) {
  const [top, bottom, over, height] = await page.evaluate(() => {
    const card = document.activeElement.closest('.card').getBoundingClientRect();
    const bars = [...document.querySelectorAll('header.top, .selection-bar:not([hidden])')];
    return [card.top, card.bottom, Math.max(...bars.map(b => b.getBoundingClientRect().bottom)), innerHeight];
  });
  assert.ok(top >= over && bottom <= height, `the card is in sight below the bars (${top}–${bottom}, bars to ${over})`);
}
const press = async (page, ...keys) => { for (const key of keys) await page.keyboard.press(key); };

test('j and k go through the cards, into view under the header and on past "Show more"; Enter reads', async t => {
  const entries = Array.from({ length: 35 }, (_, i) => entry({ title: `Entry ${i}` }));
  await startServer(t, { data: entries });
  const page = await openPage(t, { viewport: { width: 1000, height: 600 } });
  const keys = () => page.locator('.card-read').evaluateAll(els => els.map(el => el.dataset.key));
  const shown = await keys();
  assert.equal(shown.length, 30);

  await press(page, 'j');
  assert.equal(await focusedKey(page), shown[0], 'from nowhere in the list, j goes to the first');
  await press(page, 'j', 'j', 'k');
  assert.equal(await focusedKey(page), shown[1]);
  await press(page, 'k', 'k');
  assert.equal(await focusedKey(page), shown[0], 'k stops at the first');

  for (let i = 1; i < 12; i++) await press(page, 'j');
  assert.equal(await focusedKey(page), shown[11]);
  await inSight(page);

  // From any control of a card, j goes to the next card's title.
  await page.locator(`[data-key="edit:${shown[20].slice(5)}"]`).focus();
  await press(page, 'j');
  assert.equal(await focusedKey(page), shown[21]);
  for (let i = 22; i < 31; i++) await press(page, 'j');
  assert.equal(await page.locator('.card-read').count(), 35, 'the next page is drawn');
  assert.equal(await focusedKey(page), (await keys())[30], 'the focus goes on to the first entry of the next page');
  for (let i = 0; i < 10; i++) await press(page, 'j');
  assert.equal(await focusedKey(page), (await keys())[34], 'j stops at the last');

  await press(page, 'Enter');
  const reader = page.locator('dialog.reader[open]');
  await reader.waitFor();
  await press(page, 'j', 'x');
  assert.ok(await reader.evaluate(d => d.contains(document.activeElement)), 'the keys do nothing with a dialog open');
  await press(page, 'Escape');
  assert.equal(await focusedKey(page), (await keys())[34]);
  for (let i = 0; i < 20; i++) await press(page, 'k');
  assert.equal(await focusedKey(page), (await keys())[14]);
  await inSight(page);
  // Away from the list, j goes back to where the keys were; while selecting, the bar leaves it in sight.
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await press(page, 'j');
  assert.equal(await focusedKey(page), (await keys())[14]);
  for (let i = 0; i < 12; i++) {
    await press(page, 'k');
    await inSight(page);
  }
  assert.deepEqual(page.problems, []);
});

test('the keys do nothing while typing, with Ctrl, Alt or Meta, or with the form open', async t => {
  const entries = [entry({ title: 'One' }), entry({ title: 'Two' })];
  const server = await startServer(t, { data: entries });
  const page = await openPage(t);
  const first = await page.locator('.card-read').first().getAttribute('data-key');
  const search = page.getByLabel('Search', { exact: true });
  await search.focus();
  await press(page, 'j', 'k', 'x');
  assert.equal(await search.inputValue(), 'jkx', 'in the search box the letters are text');
  await search.fill('');

  await page.locator(`[data-key="${first}"]`).focus();
  for (const key of ['Control+j', 'Alt+j', 'Meta+j', 'Alt+x', 'Control+x']) {
    await press(page, key);
    assert.equal(await focusedKey(page), first, key);
  }
  await press(page, 'n');
  const form = page.locator('#entry-dialog[open]');
  await form.waitFor();
  await form.getByRole('button', { name: 'Cancel' }).focus();
  await press(page, 'j', 'x', 'p');
  assert.ok(await form.evaluate(d => d.contains(document.activeElement)));
  assert.equal(await page.locator('.toast').count(), 0);
  assert.deepEqual((await server.readData()).map(e => e.details), [{}, {}]);
  assert.deepEqual(page.problems, []);
});

test('on a card, x finishes (Undo takes the focus, j carries on), e edits, p pins, Delete deletes with Undo, Space selects', async t => {
  const entries = ['Apples', 'Bread', 'Cherries', 'Dates'].map(title => entry({ title }));
  const server = await startServer(t, { data: entries });
  const page = await openPage(t);
  const titles = () => page.locator('.card-read').allTextContents();
  const focusedTitle = () => page.evaluate(() => document.activeElement.closest('.card')?.querySelector('.card-read').textContent);
  const stored = title => server.readData().then(data => data.find(e => e.title === title));
  const [one, two, three] = await titles();

  await press(page, 'j', 'j', 'x');
  const undo = page.locator('.toast', { hasText: `Finished “${two}”` }).getByRole('button', { name: 'Undo' });
  await undo.waitFor();
  assert.ok(await undo.evaluate(el => el === document.activeElement), 'Undo takes the focus');
  await waitForData(server, data => typeof data.find(e => e.title === two).details.done_at === 'string');
  await press(page, 'j');
  assert.equal(await focusedTitle(), three, 'j goes on to the entry that took its place');
  await undo.click();
  await waitForData(server, data => data.find(e => e.title === two).details.done_at === undefined);
  // Once its answer is in, Undo puts the focus back on the entry it brought back.
  await page.waitForFunction(title => document.activeElement.closest('.card')?.querySelector('.card-read').textContent === title, two);

  await page.locator('.card-read', { hasText: three }).focus();
  await press(page, 'e');
  const form = page.locator('#entry-dialog[open]');
  await form.waitFor();
  assert.equal(await form.getByLabel('Title').inputValue(), three);
  await press(page, 'Escape');
  await form.waitFor({ state: 'hidden' });
  assert.equal(await focusedTitle(), three, 'the focus comes back to the entry');

  await press(page, 'p');
  await page.locator('.card.pinned .card-read', { hasText: three }).waitFor();
  assert.equal((await titles())[0], three);
  assert.equal(await focusedTitle(), three, 'the focus follows the card to the top');
  await waitForData(server, data => data.find(e => e.title === three).details.pinned === true);
  await press(page, 'p');
  await waitForData(server, data => !('pinned' in data.find(e => e.title === three).details));

  await press(page, 'Delete');
  const undoDelete = page.locator('.toast', { hasText: `Deleted “${three}”` }).getByRole('button', { name: 'Undo' });
  await undoDelete.waitFor();
  assert.ok(await undoDelete.evaluate(el => el === document.activeElement), 'Undo takes the focus');
  assert.ok(!(await titles()).includes(three));
  assert.ok(await stored(three), 'the delete waits out its Undo');
  await press(page, 'Enter');
  await page.locator('.card-read', { hasText: three }).waitFor();

  // While selecting, Space on a title ticks its box, Shift+Space a range; elsewhere Space reads.
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await page.locator('.card-read').first().focus();
  await press(page, 'Space');
  await page.getByText('1 selected').waitFor();
  await press(page, 'j', 'j', 'Shift+Space');
  await page.getByText('3 selected').waitFor();
  assert.equal(await focusedTitle(), (await titles())[2]);
  await press(page, 'Space');
  await page.getByText('2 selected').waitFor();
  assert.equal(await page.locator('dialog.reader[open]').count(), 0, 'Space selects rather than reads');
  await press(page, 'Escape');

  // In the finished list, x restores.
  await page.locator('.card-read', { hasText: one }).focus();
  await press(page, 'x');
  await waitForData(server, data => typeof data.find(e => e.title === one).details.done_at === 'string');
  await page.getByRole('button', { name: /^Finished/ }).click();
  await press(page, 'j', 'x');
  await page.locator('.toast', { hasText: `Restored “${one}”` }).waitFor();
  await waitForData(server, data => data.find(e => e.title === one).details.done_at === undefined);
  assert.deepEqual(page.problems, []);
});

test('in the agenda, j and k go through the items, the overdue ones first; x finishes where the agenda offers it; e edits', async t => {
  const ZONE = 'Europe/Berlin';
  const at = (offset, time) => zonedInstant(ZONE, localDay(ZONE, offset), time);
  const late = entry({ template_type: 'task', title: 'Late task', event_date: at(-2, '09:00') });
  const server = await startServer(t, { data: [
    late,
    entry({ template_type: 'event', title: 'Tomorrow', event_date: at(1, '10:00') }),
    entry({ template_type: 'event', title: 'In two days', event_date: at(2, '10:00') }),
  ] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  await press(page, 'j');
  assert.equal(await focused(), 'Late task');
  await press(page, 'j', 'j');
  assert.equal(await focused(), 'In two days');
  await press(page, 'k');
  assert.equal(await focused(), 'Tomorrow');
  await press(page, 'x');
  assert.equal(await focused(), 'Tomorrow', 'no finish is offered for an item ahead');
  assert.equal(await page.locator('.toast').count(), 0);
  await press(page, 'e');
  const form = page.locator('#entry-dialog[open]');
  await form.waitFor();
  assert.equal(await form.getByLabel('Title').inputValue(), 'Tomorrow');
  await press(page, 'Escape');
  await form.waitFor({ state: 'hidden' });
  await press(page, 'k', 'x');
  await page.locator('.toast', { hasText: 'Finished “Late task”' }).waitFor();
  await waitForData(server, data => typeof data.find(e => e.id === late.id).details.done_at === 'string');
  assert.deepEqual(page.problems, []);
});

test('in the calendar, j and k go through the month\'s items in order, and "+N more" opens a day to go on', async t => {
  const day = n => `2030-03-${String(n).padStart(2, '0')}T09:00:00Z`;
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Tenth', event_date: day(10) }),
    entry({ template_type: 'event', title: 'Third', event_date: day(3) }),
    ...Array.from({ length: 6 }, (_, i) => entry({ template_type: 'event', title: `Busy ${i}`, event_date: day(20) })),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&month=2030-03', timezoneId: 'UTC' });
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  await press(page, 'j');
  assert.match(await focused(), /Third$/);
  await press(page, 'j');
  assert.match(await focused(), /Tenth$/);
  await press(page, 'k', 'j', 'j');
  assert.match(await focused(), /Busy/);
  for (;;) {
    await press(page, 'j');
    if (!/Busy/.test(await focused())) break;
  }
  assert.match(await focused(), /^\+\d+ more$/);
  await press(page, 'Enter');
  await press(page, 'j');
  assert.match(await focused(), /Busy/);
  await press(page, 'e');
  await page.locator('#entry-dialog[open]').waitFor();
  assert.deepEqual(page.problems, []);
});

test('the keys go on from inside a habit\'s open history, but not from an open menu', async t => {
  await startServer(t, { data: ['Stretch', 'Read', 'Walk'].map(title => entry({ template_type: 'habit', title, frequency: 'daily' })) });
  const page = await openPage(t, { path: '/?view=habits' });
  const first = page.locator('.card').first();
  await first.locator('details.history > summary').focus();
  await page.keyboard.press('Enter');
  await first.locator('.history-body').waitFor();
  await page.keyboard.press('j');
  assert.equal(await focusedKey(page), await page.locator('.card').nth(1).locator('.card-read').getAttribute('data-key'));
  await page.getByText('Backup', { exact: true }).click();
  await page.getByRole('button', { name: 'Download all entries' }).focus();
  const before = await focusedKey(page);
  await page.keyboard.press('j');
  assert.equal(await focusedKey(page), before, 'an open menu keeps its keys');
  assert.deepEqual(page.problems, []);
});

test('a menu closes as the focus moves on out of it, and stays open while it moves inside it', async t => {
  await startServer(t);
  const page = await openPage(t);
  const menu = page.locator('#reminder-menu');
  await menu.locator('summary').click();
  assert.equal(await menu.getAttribute('open'), '');
  await page.locator('#reminders-on').focus();
  await page.keyboard.press('Tab');
  assert.equal(await menu.getAttribute('open'), '', 'open while the focus goes from one of its controls to the next');
  await page.locator('#new-entry').focus(); // as Tab past its last control does
  await page.waitForFunction(() => !document.getElementById('reminder-menu').open);
  assert.deepEqual(page.problems, []);
});
