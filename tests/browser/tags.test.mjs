// Renaming a tag on every entry carrying it, from beside the active tag's chip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const tagsOf = data => Object.fromEntries(data.map(e => [e.title, e.tags]));
const focusKey = page => page.evaluate(() => document.activeElement.dataset.key ?? document.activeElement.id);

test('a tag renamed everywhere merges into a tag already there, reaches finished entries, and comes back with Undo', async t => {
  const finishedAt = '2025-02-01T10:00:00Z';
  const server = await startServer(t, { data: [
    entry({ title: 'Plan', tags: ['job', 'home'] }),
    entry({ title: 'Both', tags: ['home', 'job', 'work'] }),
    entry({ title: 'Done', tags: ['job'], details: { done_at: finishedAt } }),
    entry({ title: 'Other', tags: ['Job', 'work'] }),
  ] });
  const before = tagsOf(await server.readData());
  const page = await openPage(t, { path: '/?tag=job' });
  const puts = [];
  page.on('request', r => { if (r.method() === 'PUT') puts.push(r.url()); });

  // Esc closes the form unsaved, with the focus back on the chip.
  await page.getByRole('button', { name: 'Rename #job…' }).click();
  const field = page.getByLabel('New name for #job');
  assert.equal(await field.inputValue(), 'job');
  assert.equal(await focusKey(page), 'rename-tag-name');
  await page.keyboard.press('Escape');
  await field.waitFor({ state: 'detached' });
  assert.equal(await focusKey(page), 'tag-filter');

  await page.getByRole('button', { name: 'Rename #job…' }).click();
  for (const [typed, refusal] of [['work, home', 'A tag cannot hold a comma.'], [' # ', 'Type the new name of the tag.']]) {
    await field.fill(typed);
    await field.press('Enter');
    await page.locator('#rename-tag-error').getByText(refusal).waitFor();
    assert.equal(await field.getAttribute('aria-invalid'), 'true', typed);
  }
  assert.deepEqual(puts, [], 'a refused name sends nothing');

  await field.fill(' #work ');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.locator('.toast').getByText('Renamed #job to #work on 3 entries.').waitFor();
  const renamed = await server.readData();
  assert.deepEqual(tagsOf(renamed), { Plan: ['work', 'home'], Both: ['home', 'work'], Done: ['work'], Other: ['Job', 'work'] });
  assert.equal(renamed.find(e => e.title === 'Done').details.done_at, finishedAt, 'the finished entry stays finished');
  assert.equal(new URL(page.url()).searchParams.get('tag'), 'work');
  assert.equal(await focusKey(page), 'tag-filter');
  assert.deepEqual(await page.locator('.card .card-title').allTextContents(), ['Other', 'Both', 'Plan']);

  await page.locator('.toast').getByRole('button', { name: 'Undo' }).click();
  await page.locator('.toast').getByText('Put #job back on 3 entries.').waitFor();
  assert.deepEqual(tagsOf(await server.readData()), before);
  assert.equal(new URL(page.url()).searchParams.get('tag'), 'job');
  assert.deepEqual(page.problems, []);
});

test('a rename cut short by a failed request says how far it got, and the entries not sent keep the old tag', async t => {
  const server = await startServer(t, { data: Array.from({ length: 25 }, (_, i) =>
    entry({ title: `Entry ${i + 1}`, tags: ['job', 'x'] })) });
  const page = await openPage(t, { path: '/?tag=job' });
  let release;
  const held = new Promise(r => { release = r; });
  let puts = 0;
  await page.route('**/api/entries/*', async route => {
    if (route.request().method() !== 'PUT') return route.continue();
    await held;
    puts += 1;
    if (puts <= 6) return route.continue();
    // As the server answers when it cannot write its file: the change is made, in its memory.
    await route.fetch();
    return route.fulfill({ status: 500, body: 'The data file could not be written.' });
  });

  await page.getByRole('button', { name: 'Rename #job…' }).click();
  await page.getByLabel('New name for #job').fill('work');
  await page.getByLabel('New name for #job').press('Enter');
  await page.getByRole('progressbar', { name: 'Rename progress' }).waitFor();
  release();
  const summary = page.locator('.toast.alert', { hasText: 'Renamed #job to #work' });
  await summary.waitFor();
  assert.ok(puts <= 6 + 4, `no more is sent after the failure (${puts} sent)`);
  const data = await server.readData();
  const renamed = data.filter(e => e.tags.join() === 'work,x').length;
  assert.equal(data.filter(e => e.tags.join() === 'job,x').length, 25 - renamed);
  assert.ok(renamed > 6, 'the edits answered with the failure count as made: the server holds them');
  assert.equal(await summary.locator('span').textContent(),
    `Renamed #job to #work on ${renamed} of 25 entries; the other ${25 - renamed} keep #job: The data file could not be written.`);
  await page.getByRole('progressbar').waitFor({ state: 'hidden' });
  // The filter stays on the old tag, showing the entries still to rename.
  assert.equal(new URL(page.url()).searchParams.get('tag'), 'job');
  await page.locator('#result-count').getByText(`${25 - renamed} of 25 entries`).waitFor();
  // Undo takes back every rename the server holds.
  await page.unroute('**/api/entries/*');
  await summary.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.every(e => e.tags.join() === 'job,x'));
});

test('a checklist item ticked while the rename of the same entry is on its way keeps both', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Calls', tags: ['work'], description: '- [ ] ring the bank' })] });
  const page = await openPage(t, { path: '/?tag=work' });
  let release;
  const held = new Promise(resolve => { release = resolve; });
  let puts = 0;
  await page.route('**/api/entries/*', async route => {
    if (route.request().method() === 'PUT' && ++puts === 1) await held; // the rename's
    await route.continue();
  });
  await page.getByRole('button', { name: 'Rename #work…' }).click();
  await page.getByLabel('New name for #work').fill('job');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.tag-rename[aria-busy="true"]'));
  await page.getByRole('checkbox', { name: 'ring the bank', exact: true }).check();
  release();
  await page.locator('.toast', { hasText: 'Renamed #work to #job on 1 entry.' }).waitFor();
  await waitForData(server, ([e]) => e.tags.join() === 'job' && e.description === '- [x] ring the bank');
  assert.deepEqual(page.problems, []);
});

test('a tag removed from every entry leaves its filter, keeps the other tags, and comes back with Undo', async t => {
  const server = await startServer(t, { data: [
    entry({ title: 'Plan', tags: ['home', 'work'] }),
    entry({ title: 'Done', tags: ['home'], details: { done_at: '2025-02-01T10:00:00Z' } }),
    entry({ title: 'Other', tags: ['Home'] }),
  ] });
  const before = tagsOf(await server.readData());
  const page = await openPage(t, { path: '/?tag=home' });
  await page.getByRole('button', { name: 'Remove #home everywhere' }).click();
  await page.locator('.toast').getByText('Removed #home from 2 entries.').waitFor();
  assert.deepEqual(tagsOf(await server.readData()), { Plan: ['work'], Done: [], Other: ['Home'] });
  assert.equal(new URL(page.url()).searchParams.get('tag'), null, 'no entry carries it: the filter is gone');
  assert.notEqual(await page.evaluate(() => document.activeElement === document.body), true, 'the focus is kept somewhere');

  await page.locator('.toast').getByRole('button', { name: 'Undo' }).click();
  await page.locator('.toast').getByText('Put #home back on 2 entries.').waitFor();
  assert.deepEqual(tagsOf(await server.readData()), before);
  assert.deepEqual(page.problems, []);
});
