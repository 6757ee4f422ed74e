// Ordinary slips that must not lose anything: a stale tab, a double click, an Esc, a double
// Enter, an odd date, an odd answer, an entry without a kind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, localDay, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const cardTitles = page => page.locator('.card .card-title').allTextContents();
const quickTitle = page => page.getByRole('form', { name: 'Quick add' }).getByLabel('Title');
const ready = page => page.locator('#view[aria-busy=false]').waitFor();

test('a second tab builds its changes on the latest copy, not on the one it loaded', async t => {
  const ZONE = 'Europe/Berlin';
  const habit = entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily', details: { minutes: 10 } });
  const server = await startServer(t, { data: [habit] });
  const first = await openPage(t, { timezoneId: ZONE });
  const second = await first.context().newPage();
  await second.goto(BASE);
  await ready(second);

  // Edited in the first tab: the second hears of it at once.
  await first.getByRole('button', { name: 'Edit “Stretch”' }).click();
  await first.getByRole('dialog').getByLabel('Title').fill('Stretch well');
  await first.getByRole('dialog').getByRole('button', { name: 'Save changes' }).click();
  await second.locator('.card-title', { hasText: 'Stretch well' }).waitFor();
  await second.getByRole('button', { name: 'Mark done: Stretch well' }).click();
  await second.getByRole('button', { name: 'Done today: Stretch well' }).waitFor();
  await waitForData(server, ([e]) => e.details.done?.length === 1);
  let [stored] = await server.readData();
  assert.deepEqual([stored.title, stored.details], ['Stretch well', { minutes: 10, done: [localDay(ZONE, 0)] }]);

  // Changed by something else while the tab was away: it looks again when it comes back.
  const changed = { ...stored, description: 'from the phone' };
  await fetch(`${BASE}/api/entries/${habit.id}`, { method: 'PUT', headers: { 'content-type': 'application/json' },
                                                   body: JSON.stringify(changed) });
  await second.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await second.locator('.card-desc', { hasText: 'from the phone' }).waitFor();
  await second.getByRole('button', { name: 'Done today: Stretch well' }).click();
  await second.getByRole('button', { name: 'Mark done: Stretch well' }).waitFor();
  await waitForData(server, ([e]) => e.details.done.length === 0);
  [stored] = await server.readData();
  assert.equal(stored.description, 'from the phone');
  assert.deepEqual([first.problems, second.problems ?? []], [[], []]);
});

test('undoing an edit leaves a member or a detail changed again since, in another tab, as it is now', async t => {
  const habit = entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily', description: 'ten minutes',
                        details: { minutes: 10, place: 'mat' } });
  const server = await startServer(t, { data: [habit] });
  const first = await openPage(t);
  const second = await first.context().newPage();
  await second.goto(BASE);
  await ready(second);
  const edit = async (page, title, fields) => {
    const form = page.getByRole('dialog');
    await page.getByRole('button', { name: `Edit “${title}”` }).click();
    for (const [label, value] of fields) await form.getByLabel(label, { exact: true }).fill(value);
    await form.getByRole('button', { name: 'Save changes' }).click();
    await form.waitFor({ state: 'hidden' });
  };
  await edit(first, 'Stretch', [['Title', 'Yoga'], ['Description', ''], ['Value of field 1', '20'], ['Value of field 2', 'floor']]);
  const toast = first.locator('.toast', { hasText: 'Saved “Yoga”.' });
  await toast.waitFor();
  await second.locator('.card-title', { hasText: 'Yoga' }).waitFor();
  await edit(second, 'Yoga', [['Title', 'Pilates'], ['Value of field 2', 'park']]);
  await first.locator('.card-title', { hasText: 'Pilates' }).waitFor();

  await toast.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, ([e]) => e.description === 'ten minutes');
  const [stored] = await server.readData();
  assert.deepEqual([stored.title, stored.details], ['Pilates', { minutes: 10, place: 'park' }]);
  assert.deepEqual([first.problems, second.problems ?? []], [[], []]);
});

test('a double click on delete removes one entry, and every delete can be undone', async t => {
  const entries = ['One', 'Two', 'Three', 'Four'].map(title => entry({ title }));
  const server = await startServer(t, { data: entries });
  const page = await openPage(t);
  const before = await cardTitles(page);
  const [first, second] = before;

  await page.getByRole('button', { name: `Delete “${first}”` }).dblclick();
  await page.waitForTimeout(300);
  assert.deepEqual(await cardTitles(page), before.slice(1), 'only the entry clicked is gone');
  assert.equal(await page.locator('.toast').count(), 1);

  await page.getByRole('button', { name: `Delete “${second}”` }).click();
  assert.deepEqual(await cardTitles(page), before.slice(2));
  const undo = page.locator('.toast').getByRole('button', { name: 'Undo' });
  assert.equal(await undo.count(), 2, 'each delete has its own Undo');
  await undo.first().click();
  await undo.first().click();
  assert.deepEqual(await cardTitles(page), before);
  await page.waitForTimeout(300);
  assert.deepEqual(await server.readData(), entries, 'nothing was deleted, nothing re-created');

  // A delete still waiting when the page closes is sent then.
  await page.getByRole('button', { name: `Delete “${first}”` }).click();
  await page.goto('about:blank');
  await waitForData(server, data => data.length === 3);
  assert.deepEqual((await server.readData()).map(e => e.title).sort(), before.slice(1).sort());
});

test('Esc, × or Cancel keep what was typed: the form opens with it again', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Old title', description: 'kept' })] });
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  await page.keyboard.press('n');
  await form.getByLabel('Title').fill('Half-written');
  await form.getByLabel('Description').fill('a long thought');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });
  await page.getByText('Your new entry is kept as a draft').waitFor();

  await page.getByRole('button', { name: 'New entry' }).click();
  assert.equal(await form.getByLabel('Title').inputValue(), 'Half-written');
  assert.equal(await form.getByLabel('Description').inputValue(), 'a long thought');
  await form.getByRole('button', { name: 'Close the form' }).click();
  await page.keyboard.press('n');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Half-written', 'kept after × too');
  await form.getByRole('button', { name: 'Discard them' }).click();
  assert.equal(await form.getByLabel('Title').inputValue(), '');
  await form.getByRole('button', { name: 'Cancel' }).click();

  await page.getByRole('button', { name: 'Edit “Old title”' }).click();
  await form.getByLabel('Title').fill('New title, not saved yet');
  await form.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Edit “Old title”' }).click();
  assert.equal(await form.getByLabel('Title').inputValue(), 'New title, not saved yet');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await page.locator('.card-title', { hasText: 'New title, not saved yet' }).waitFor();
  const [stored] = await server.readData();
  assert.deepEqual([stored.title, stored.description], ['New title, not saved yet', 'kept']);
  await page.getByRole('button', { name: 'Edit “New title, not saved yet”' }).click();
  assert.equal(await form.locator('#form-draft').isVisible(), false, 'a saved draft is gone');
});

test('a draft of an edit, saved later, keeps the check-ins and finishing done since it was left', async t => {
  const ZONE = 'Europe/Berlin';
  const habit = entry({ template_type: 'habit', title: 'Run', frequency: 'daily', details: { done: [localDay(ZONE, -1)] } });
  const server = await startServer(t, { data: [habit] });
  const page = await openPage(t, { timezoneId: ZONE });
  const form = page.getByRole('dialog');
  await page.getByRole('button', { name: 'Edit “Run”' }).click();
  await form.getByLabel('Description').fill('five km');
  await form.getByRole('radio', { name: 'JSON' }).check(); // only looked at: the details are left as they were
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  await page.getByRole('button', { name: 'Mark done: Run' }).click();
  await waitForData(server, ([e]) => e.details.done.length === 2);
  await page.getByRole('button', { name: 'Edit “Run”' }).click();
  assert.equal(await form.getByLabel('Description').inputValue(), 'five km', 'the draft is back');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.description === 'five km');
  let [stored] = await server.readData();
  assert.deepEqual(stored.details, { done: [localDay(ZONE, -1), localDay(ZONE, 0)] }, 'the check-in made meanwhile is kept');
  await page.getByRole('button', { name: 'Done today: Run' }).waitFor();

  // The same for a draft left, the entry finished, restored from the finished list and saved there.
  await page.getByRole('button', { name: 'Edit “Run”' }).click();
  await form.getByLabel('Title').fill('Run far');
  await form.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Finish “Run”' }).click();
  await waitForData(server, ([e]) => typeof e.details.done_at === 'string');
  await page.getByRole('button', { name: /^Finished/ }).click();
  await page.getByRole('button', { name: 'Edit “Run”' }).click();
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.title === 'Run far');
  [stored] = await server.readData();
  assert.equal(typeof stored.details.done_at, 'string', 'still finished');
  assert.equal(stored.details.done.length, 2);
  assert.deepEqual(page.problems, []);
});

test('a save still on its way when its form is closed neither closes the next form nor comes back as a draft', async t => {
  const server = await startServer(t, { data: [entry({ title: 'First' }), entry({ title: 'Second' })] });
  const page = await openPage(t);
  let release;
  const held = new Promise(r => { release = r; });
  await page.route('**/api/entries/*', async route => {
    if (route.request().method() === 'PUT') await held;
    await route.continue();
  });
  const form = page.getByRole('dialog');
  await page.getByRole('button', { name: 'Edit “First”' }).click();
  await form.getByLabel('Title').fill('First, renamed');
  await form.getByLabel('Title').press('Enter');
  await form.getByRole('button', { name: 'Saving…' }).waitFor();
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  await page.getByRole('button', { name: 'Edit “Second”' }).click();
  await form.getByLabel('Description').fill('typed while the first save was on its way');
  release();
  await waitForData(server, data => data.some(e => e.title === 'First, renamed'));
  await page.locator('.card-title', { hasText: 'First, renamed' }).waitFor();
  assert.equal(await form.isVisible(), true, 'the second form stays open');
  assert.equal(await form.getByLabel('Description').inputValue(), 'typed while the first save was on its way');
  assert.equal(await form.getByRole('button', { name: 'Save changes' }).isEnabled(), true);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.description === 'typed while the first save was on its way'));

  await page.getByRole('button', { name: 'Edit “First, renamed”' }).click();
  assert.equal(await form.locator('#form-draft').isVisible(), false, 'what was saved is no draft');
  assert.deepEqual(page.problems, []);
});

test('Enter pressed twice on a slow answer creates one entry, and the save shows', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  await page.route('**/api/entries', async route => {
    if (route.request().method() === 'POST') await new Promise(r => setTimeout(r, 700));
    await route.continue();
  });
  await quickTitle(page).fill('Only once');
  await quickTitle(page).press('Enter');
  await quickTitle(page).press('Enter');
  await page.getByRole('button', { name: 'Adding…' }).waitFor();
  await page.locator('.card', { hasText: 'Only once' }).waitFor();

  await page.getByRole('button', { name: 'New entry' }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Also once');
  await form.getByLabel('Title').press('Enter');
  await form.getByLabel('Title').press('Enter');
  await form.getByRole('button', { name: 'Saving…' }).waitFor();
  await form.waitFor({ state: 'hidden' });
  await page.waitForTimeout(900);
  assert.deepEqual((await server.readData()).map(e => e.title).sort(), ['Also once', 'Only once']);
  assert.deepEqual(await cardTitles(page), ['Also once', 'Only once']);
});

test('every date the server accepts shows, far years included, and a day without a time keeps its day', async t => {
  const ZONE = 'America/New_York';
  const dates = { 'Far ahead': '+12345-06-01T12:00:00Z', 'Before year one': '-0001-06-01T12:00:00Z',
                  'Last second': '9999-12-31T23:59:59Z', 'Leap second': '2016-12-31T23:59:60Z',
                  'All day': `${localDay(ZONE, 3)}T00:00:00Z` };
  // Events, so the ones gone by wait in the past rather than show as late.
  await startServer(t, { data: Object.entries(dates).map(([title, event_date]) => entry({ template_type: 'event', title, event_date })) });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  await page.getByRole('button', { name: 'Show past (2)' }).click();
  const groups = await page.locator('.day-group').evaluateAll(gs => gs.map(g =>
    [g.querySelector('.day-date').textContent, [...g.querySelectorAll('.agenda-item')].map(i => i.textContent)]));
  assert.deepEqual(groups.map(([day]) => day), [localDay(ZONE, 3), '9999-12-31', '+012345-06-01', '2016-12-31', '-000001-06-01']);
  assert.match(groups[0][1][0], /^All dayAll day/, 'no time, on its own day west of UTC');
  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Entries' }).click();
  assert.equal(await page.locator('.card-when').count(), 5);
  assert.match(await page.locator('.card', { hasText: 'Far ahead' }).locator('.card-when').textContent(), /12345/);
  assert.deepEqual(page.problems, []);
});

test('an answer that is not a list of entries is reported, and the page tries again', async t => {
  await startServer(t, { data: [entry({ title: 'Safe and sound' })] });
  let broken = 2;
  const page = await openPage(t, { path: '/?view=habits' }); // loads once before the route below
  await page.route('**/api/entries', route => (broken-- > 0 && route.request().method() === 'GET'
    ? route.fulfill({ status: 200, contentType: 'application/json', body: broken ? '{"entries": []}' : '<html>' })
    : route.continue()));
  await page.reload();
  const error = page.locator('#view .load-error');
  await error.waitFor();
  assert.match(await error.textContent(), /^The list could not be loaded: The server's answer is not a list of entries\. Trying again in 2 s/);
  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Entries' }).click();
  await page.locator('.card-title', { hasText: 'Safe and sound' }).waitFor({ timeout: 15000 });
  await page.locator('#connection-warning').waitFor({ state: 'hidden' });
});

test('an entry with an empty kind and null details can be edited, and keeps both', async t => {
  const server = await startServer(t, { data: [entry({ template_type: '', title: 'No kind', details: null })] });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Edit “No kind”' }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Still no kind');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await page.locator('.card-title', { hasText: 'Still no kind' }).waitFor();
  const [stored] = await server.readData();
  assert.deepEqual([stored.template_type, stored.title, stored.details], ['', 'Still no kind', null]);
});

// An edit saved by mistake (a description cleared, a title typed over) can be taken back from its
// toast; what was changed since in other members stays.
test('a saved edit can be undone, keeping a check-in made after it', async t => {
  const ZONE = 'Europe/Berlin';
  const habit = entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily', description: 'ten minutes, mornings',
                        details: { minutes: 10 } });
  const server = await startServer(t, { data: [habit] });
  const page = await openPage(t, { timezoneId: ZONE });
  const form = page.getByRole('dialog');
  await page.getByRole('button', { name: 'Edit “Stretch”' }).click();
  await form.getByLabel('Title').fill('Yoga');
  await form.getByLabel('Description').fill('');
  await form.getByLabel('Value of field 1').fill('20');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  const toast = page.locator('.toast', { hasText: 'Saved “Yoga”.' });
  await toast.waitFor();
  await waitForData(server, ([e]) => e.title === 'Yoga');
  await page.getByRole('button', { name: 'Mark done: Yoga' }).click();
  await waitForData(server, ([e]) => e.details.done?.length === 1);

  await toast.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, ([e]) => e.title === 'Stretch');
  const [stored] = await server.readData();
  assert.deepEqual([stored.title, stored.description, stored.details],
                   ['Stretch', 'ten minutes, mornings', { minutes: 10, done: [localDay(ZONE, 0)] }]);
  await page.locator('.card-title', { hasText: 'Stretch' }).waitFor();

  // Saving a form without a change offers nothing to undo.
  await page.getByRole('button', { name: 'Edit “Stretch”' }).click();
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await page.waitForTimeout(200);
  assert.equal(await page.locator('.toast', { hasText: 'Saved' }).count(), 0);
  assert.deepEqual(page.problems, []);
});

test('an entry deleted days ago can be brought back from "Recently deleted", once', async t => {
  const keep = entry({ title: 'Keep me' });
  const gift = entry({ title: 'Gift ideas', description: '- [x] book', tags: ['family'], details: { budget: 40 } });
  const trip = entry({ title: 'Trip' });
  const server = await startServer(t, { data: [keep, gift, trip] });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Delete “Gift ideas”' }).click();
  await page.locator('.toast').getByRole('button', { name: 'Dismiss' }).click();
  // A delete sent as the page closes is kept too.
  await page.getByRole('button', { name: 'Delete “Trip”' }).click();
  await page.goto('about:blank');
  await waitForData(server, data => data.length === 1);
  await page.goto(BASE);
  await ready(page);

  await page.getByRole('group').filter({ hasText: 'Backup' }).locator('summary').click();
  await page.getByRole('button', { name: 'Recently deleted…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Recently deleted' });
  assert.deepEqual(await dialog.locator('.deleted-title').allTextContents(), ['Trip', 'Gift ideas'], 'the latest first');
  assert.match(await dialog.locator('li', { hasText: 'Gift ideas' }).textContent(), /Deleted just now/);

  // A restore that does not reach the server says so and keeps the item; the next one works.
  await page.route('**/api/entries', route => (route.request().method() === 'POST' ? route.abort() : route.continue()));
  const restore = dialog.getByRole('button', { name: 'Restore “Gift ideas”' });
  await restore.click();
  await dialog.getByRole('status').filter({ hasText: 'Could not restore “Gift ideas”: the server cannot be reached.' }).waitFor();
  assert.equal(await restore.isEnabled(), true);
  await page.unroute('**/api/entries');
  await restore.click();
  await dialog.getByRole('status').filter({ hasText: 'Restored “Gift ideas”.' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Restore “Trip”',
               'the focus goes on to the next item');
  const back = (await server.readData()).filter(e => e.id === gift.id);
  assert.equal(back.length, 1, 'restored once');
  assert.deepEqual([back[0].title, back[0].description, back[0].tags, back[0].details],
                   [gift.title, gift.description, gift.tags, gift.details]);
  assert.deepEqual(await dialog.locator('.deleted-title').allTextContents(), ['Trip']);

  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Backup', 'the focus goes back to the menu');
  await page.locator('.card', { hasText: 'Gift ideas' }).waitFor();
  await page.reload();
  await ready(page);
  await page.getByRole('group').filter({ hasText: 'Backup' }).locator('summary').click();
  await page.getByRole('button', { name: 'Recently deleted…' }).click();
  assert.deepEqual(await dialog.locator('.deleted-title').allTextContents(), ['Trip'], 'what was restored has left the list');
  await dialog.getByRole('button', { name: 'Forget them all' }).click();
  await dialog.getByText('Nothing deleted lately.').waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvet.deleted')), null, 'nothing is left in the browser');
  assert.deepEqual(page.problems, []);
});
