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
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Undo', 'the focus goes on to Undo');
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

test('a delete of many waits out its one Undo, which brings them all back; then it is sent, or when the page closes', async t => {
  const entries = many(6);
  const server = await startServer(t, { data: entries });
  const page = await openPage(t);
  await page.clock.install();
  const deletes = [];
  page.on('request', r => { if (r.method() === 'DELETE') deletes.push(r.url()); });
  const before = await cardTitles(page);

  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await box(page, 'Entry 5').click();
  await box(page, 'Entry 2').click({ modifiers: ['Shift'] });
  await bar(page).getByRole('button', { name: 'Delete' }).click();
  assert.deepEqual(await cardTitles(page), ['Entry 6', 'Entry 1']);
  const note = page.locator('.toast', { hasText: 'Deleted 4 entries.' });
  await note.waitFor();
  await page.clock.runFor(9000);
  assert.deepEqual(deletes, [], 'nothing is sent before the Undo time');
  await note.getByRole('button', { name: 'Undo' }).click();
  assert.deepEqual(await cardTitles(page), before);
  assert.equal(await selectedCount(page), '4 selected', 'brought back, they are selected again');
  await page.clock.runFor(20000);
  assert.deepEqual(deletes, []);
  assert.deepEqual(await server.readData(), entries);

  await bar(page).getByRole('button', { name: 'Delete' }).click();
  await page.clock.runFor(10500);
  await waitForData(server, data => data.length === 2);
  assert.equal(deletes.length, 4);
  await page.locator('#result-count', { hasText: '2 entries' }).waitFor();
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvet.deleted')).map(item => item.entry.title));
  assert.deepEqual(kept.sort(), ['Entry 2', 'Entry 3', 'Entry 4', 'Entry 5'], 'all four can be brought back from Recently deleted');

  // Closed before the Undo time runs out: the deletes go then.
  await bar(page).getByRole('button', { name: 'Select all shown (2)' }).click();
  await bar(page).getByRole('button', { name: 'Delete' }).click();
  await page.goto('about:blank');
  await waitForData(server, data => data.length === 0);
  assert.deepEqual(page.problems, []);
});

test('a tag added to and taken off the entries selected; Undo puts back only what it changed', async t => {
  const server = await startServer(t, { data: [
    entry({ title: 'Plan', tags: ['job'] }), entry({ title: 'Shop', tags: ['home'] }), entry({ title: 'Call', tags: [] }),
  ] });
  const page = await openPage(t);
  const tagsOf = async () => Object.fromEntries((await server.readData()).map(e => [e.title, e.tags]));
  // Reached and used from the keyboard alone.
  await page.locator('#select-mode').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'select-all');
  await page.keyboard.press('Enter');
  assert.equal(await selectedCount(page), '3 selected');
  await box(page, 'Plan').focus();
  await page.keyboard.press('Space');
  assert.equal(await selectedCount(page), '2 selected');

  await bar(page).getByRole('button', { name: 'Add tag…' }).click();
  const field = page.getByLabel('Tag to add to 2 entries');
  await field.fill('a, b');
  await field.press('Enter');
  await page.locator('#bulk-tag-error', { hasText: 'A tag cannot hold a comma.' }).waitFor();
  await field.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'bulk-addTag');
  assert.equal(await selectedCount(page), '2 selected', 'Esc in the field closes the field alone');

  await bar(page).getByRole('button', { name: 'Add tag…' }).click();
  await field.fill('#home');
  await field.press('Enter');
  await page.locator('.toast', { hasText: 'Added #home to 1 entry. 1 entry needed no change.' }).waitFor();
  assert.deepEqual(await tagsOf(), { Plan: ['job'], Shop: ['home'], Call: ['home'] });

  await box(page, 'Plan').check();
  await bar(page).getByRole('button', { name: 'Remove tag…' }).click();
  await page.getByLabel('Tag to remove from 3 entries').fill('home');
  await page.getByRole('button', { name: 'Remove tag', exact: true }).click();
  const note = page.locator('.toast', { hasText: 'Took #home off 2 entries. 1 entry needed no change.' });
  await note.waitFor();
  assert.deepEqual(await tagsOf(), { Plan: ['job'], Shop: [], Call: [] });
  // Meanwhile, another tab gives Call a tag of its own: the Undo leaves Call's tags as they are now.
  const call = (await server.readData()).find(e => e.title === 'Call');
  await fetch(`${BASE}/api/entries/${call.id}`, { method: 'PUT', headers: { 'content-type': 'application/json' },
                                                  body: JSON.stringify({ ...call, tags: ['later'] }) });
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.locator('.card', { hasText: 'Call' }).getByRole('button', { name: '#later' }).waitFor();
  await note.getByRole('button', { name: 'Undo' }).click();
  await page.locator('.toast', { hasText: 'Put back 1 entry as it was. 1 entry changed meanwhile keeps its changes.' }).waitFor();
  assert.deepEqual(await tagsOf(), { Plan: ['job'], Shop: ['home'], Call: ['later'] });
  assert.deepEqual(page.problems, []);
});

test('a finish of many cut short by the server going away says how far it got, and the page shows what the server holds', async t => {
  const server = await startServer(t, { data: many(25) });
  const page = await openPage(t);
  let puts = 0;
  await page.route('**/api/entries/*', route => {
    if (route.request().method() !== 'PUT') return route.continue();
    return ++puts <= 5 ? route.continue() : route.abort('connectionrefused');
  });
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await bar(page).getByRole('button', { name: 'Select all shown (25)' }).click();
  await bar(page).getByRole('button', { name: 'Finish' }).click();
  const summary = page.locator('.toast.alert', { hasText: 'Finished 5 of 25 entries' });
  await summary.waitFor();
  assert.equal(await summary.locator('span').textContent(),
    'Finished 5 of 25 entries; the other 20 are as they were: The server cannot be reached.');
  assert.ok(puts <= 5 + 4, `nothing more is sent after the failure (${puts} sent)`);
  const data = await server.readData();
  assert.equal(data.filter(e => e.details.done_at).length, 5);
  await page.locator('#result-count', { hasText: '20 entries' }).waitFor();
  await page.locator('#show-finished .count', { hasText: '5' }).waitFor();
  assert.equal(await selectedCount(page), '20 selected', 'the entries not finished stay selected, to try again');
  await page.unroute('**/api/entries/*');
  await summary.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.every(e => !e.details.done_at));
});

test('in the habits view the selection holds the habits shown, and pins and unpins them', async t => {
  const server = await startServer(t, { data: [
    entry({ template_type: 'habit', title: 'Run', frequency: 'daily' }), entry({ title: 'Note' }),
    entry({ template_type: 'habit', title: 'Read', frequency: 'weekly', details: { pinned: true } }),
  ] });
  const page = await openPage(t, { path: '/?view=habits' });
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await bar(page).getByRole('button', { name: 'Select all shown (2)' }).click();
  await bar(page).getByRole('button', { name: 'Pin', exact: true }).click();
  await page.locator('.toast', { hasText: 'Pinned 1 entry. 1 entry needed no change.' }).waitFor();
  await bar(page).getByRole('button', { name: 'Unpin', exact: true }).click();
  await page.locator('.toast', { hasText: 'Unpinned 2 entries.' }).waitFor();
  assert.deepEqual((await server.readData()).map(e => e.details), [{}, {}, {}]);
  // The calendar has no selection: it ends there.
  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Calendar' }).click();
  await bar(page).waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#select-mode').isHidden(), true);
  assert.deepEqual(page.problems, []);
});

test('moving back through the cards with the keyboard leaves nothing focused under the selection bar', async t => {
  await startServer(t, { data: many(30) });
  const page = await openPage(t, { viewport: { width: 1280, height: 700 } });
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await box(page, 'Entry 1').evaluate(el => { window.scrollTo(0, document.body.scrollHeight); el.focus({ preventScroll: true }); });
  // Back from the last card to the first, which brings each row into view from above.
  for (let i = 0; i < 400 && !await box(page, 'Entry 30').evaluate(el => el === document.activeElement); i += 1) {
    await page.keyboard.press('Shift+Tab');
    const { what, top, barBottom } = await page.evaluate(() => ({
      what: document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent,
      top: document.activeElement.getBoundingClientRect().top,
      barBottom: document.querySelector('.selection-bar').getBoundingClientRect().bottom,
    }));
    assert.ok(top >= barBottom - 1, `“${what}” is in sight, not under the bar (${top} < ${barBottom})`);
  }
  assert.deepEqual(page.problems, []);
});

test('a delete of more entries than Recently deleted keeps says so while its Undo can still take it back', async t => {
  await startServer(t, { data: many(1002) });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await bar(page).getByRole('button', { name: 'Select all shown (1,002)' }).click();
  await bar(page).getByRole('button', { name: 'Delete' }).click();
  const note = page.locator('.toast', { hasText: 'Deleted 1,002 entries. Only the latest 1,000 of them will stay in Recently deleted.' });
  await note.getByRole('button', { name: 'Undo' }).click();
  await page.locator('#result-count', { hasText: '1,002 entries' }).waitFor();
  assert.deepEqual(page.problems, []);
});
