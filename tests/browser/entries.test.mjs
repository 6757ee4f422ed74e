// Creating, quick-adding, editing, deleting with Undo, and what the form refuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const cardTitles = page => page.locator('.card .card-title').allTextContents();
const quickAdd = page => page.getByRole('form', { name: 'Quick add' });

test('an entry made with the full form shows on the page and is written to data.json', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  await page.keyboard.press('n');
  const form = page.getByRole('dialog');
  await form.getByLabel('Kind').fill('event');
  await form.getByLabel('Title').fill('Dentist');
  await form.getByLabel('Description').fill('Check-up\nBring the card');
  const tags = form.getByLabel('Tags');
  await tags.fill('health');
  await tags.press('Enter');
  await tags.fill('town,');
  await form.getByLabel('Frequency', { exact: true }).selectOption('fortnightly');
  await form.getByLabel('Event day').fill('2030-06-01');
  await form.getByLabel('Event time').fill('09:30');
  await form.getByRole('button', { name: 'Add a field' }).click();
  await form.getByLabel('Name of field 1').fill('distance');
  await form.getByLabel('Value of field 1').fill('5');
  await form.getByRole('button', { name: 'Add a field' }).click();
  await form.getByLabel('Name of field 2').fill('place');
  await form.getByLabel('Value of field 2').fill('Elm Street 12');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });

  const card = page.locator('.card', { hasText: 'Dentist' });
  await card.waitFor();
  assert.match(await card.locator('.card-when').textContent(), /1 Jun 2030.*09:30/);
  assert.deepEqual(await card.locator('.tag').allTextContents(), ['#health', '#town']);
  const [stored] = await server.readData();
  assert.equal(stored.template_type, 'event');
  assert.equal(stored.description, 'Check-up\nBring the card');
  assert.deepEqual(stored.tags, ['health', 'town']);
  assert.equal(stored.frequency, 'fortnightly');
  assert.equal(Date.parse(stored.event_date), Date.parse('2030-06-01T07:30:00Z'), 'Berlin summer time is UTC+2');
  assert.deepEqual(stored.details, { distance: 5, place: 'Elm Street 12' });
  assert.deepEqual(page.problems, []);
});

test('the quick-add line creates an entry of the kind typed, with Enter', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  await quickAdd(page).getByLabel('Kind').fill('task');
  await quickAdd(page).getByLabel('Title').fill('Renew passport');
  await quickAdd(page).getByLabel('Title').press('Enter');
  // The card shows at once, marked as being saved; the line empties once the server has the entry.
  const card = page.locator('.card', { hasText: 'Renew passport' });
  await card.waitFor();
  await card.filter({ hasNotText: 'Saving…' }).waitFor();
  assert.equal(await quickAdd(page).getByLabel('Title').inputValue(), '', 'the line is ready for the next one');
  const [stored] = await server.readData();
  assert.deepEqual([stored.template_type, stored.title, stored.details], ['task', 'Renew passport', {}]);
});

test('the quick-add line reads a day, a time, a repeat and tags, says so, and can keep the line as typed', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  const title = quickAdd(page).getByLabel('Title');
  const preview = page.locator('#quick-preview');
  // A screen reader hears what was read, from a live region there before anything is, and not
  // the line again at each key of the title.
  const said = quickAdd(page).locator('[aria-live]');
  assert.equal(await said.count(), 1);
  assert.equal(await said.evaluate(el => el.closest('[hidden]')), null);
  await page.keyboard.press('a');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'quick-title', '"a" goes to the line');
  await page.keyboard.type('Dentist on 2030-06-01 at 9:30 #health');
  await preview.getByText(/^Adds “Dentist”: Saturday,? 1 June 2030, 09:30 · #health$/).waitFor();
  const heard = await said.textContent();
  assert.match(heard, /^Reads Saturday,? 1 June 2030, 09:30; tagged health$/);
  await title.pressSequentially(' now');
  await preview.getByText(/^Adds “Dentist now”/).waitFor();
  assert.equal(await said.textContent(), heard);
  await title.fill('Dentist on 2030-06-01 at 9:30 #health');
  await title.press('Enter');
  await page.locator('.card', { hasText: 'Dentist' }).filter({ hasNotText: 'Saving…' }).waitFor();
  assert.equal(await preview.isHidden(), true, 'the line is empty again, and so is what it says');
  const description = () => title.evaluate(el => el.getAttribute('aria-describedby').split(' ')
    .map(id => document.getElementById(id).textContent).join('').trim());
  assert.equal(await description(), '', 'to a screen reader too');
  let [stored] = await server.readData();
  assert.deepEqual([stored.title, stored.tags, stored.frequency], ['Dentist', ['health'], null]);
  assert.equal(Date.parse(stored.event_date), Date.parse('2030-06-01T07:30:00Z'), 'Berlin summer time is UTC+2');

  // Kept as typed: the whole line is the title, nothing else is set.
  await title.fill('Read 2030-06-01 #x');
  await preview.getByRole('button', { name: 'Keep as typed' }).click();
  await preview.getByText('Adds “Read 2030-06-01 #x” as typed').waitFor();
  assert.equal(await preview.getByRole('button', { name: 'Keep as typed' }).getAttribute('aria-pressed'), 'true');
  await title.press('Enter');
  await page.waitForFunction(() => document.querySelector('#quick-title').value === '');
  stored = (await server.readData()).find(e => e.title.startsWith('Read'));
  assert.deepEqual([stored.title, stored.tags, stored.event_date], ['Read 2030-06-01 #x', [], null]);
  // The next line is read again.
  await title.fill('Trip 2030-07-01 every week #travel');
  await preview.getByText(/^Adds “Trip”: Monday,? 1 July 2030 · weekly · #travel$/).waitFor();
  assert.equal(await preview.getByRole('button', { name: 'Keep as typed' }).getAttribute('aria-pressed'), 'false');

  // "More…" opens the full form with what was read.
  await quickAdd(page).getByRole('button', { name: 'More…' }).click();
  const form = page.getByRole('dialog');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Trip');
  await form.getByRole('button', { name: 'Remove tag travel' }).waitFor();
  assert.equal(await form.locator('#f-frequency').inputValue(), 'weekly');
  assert.equal(await form.locator('#f-date').inputValue(), '2030-07-01');
  assert.equal(await form.locator('#f-time').inputValue(), '');
  // Added from there, the line is done with, as after Enter.
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  assert.equal(await title.inputValue(), '');
  assert.equal(await preview.isHidden(), true);
  assert.deepEqual(page.problems, []);
});

test('an edit replaces the edited fields and keeps the rest, details and their numbers included', async t => {
  const original = entry({ template_type: 'habit', title: 'Run', description: 'old', tags: ['a', 'b'], frequency: 'daily',
                           event_date: '2030-01-02T10:00:00.250Z',
                           details: { goal: '10k', done: ['2025-01-01'], big: 'BIG', price: 'PRICE' } });
  // Numbers a JavaScript number cannot hold as written.
  const dataText = JSON.stringify([original]).replace('"BIG"', '18446744073709551615').replace('"PRICE"', '12.0');
  const server = await startServer(t, { dataText });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Edit “Run”' }).click();
  const form = page.getByRole('dialog');
  assert.equal(await form.getByLabel('Kind').getAttribute('readonly'), '', 'the server keeps the kind');
  await form.getByLabel('Title').fill('Morning run');
  await form.getByLabel('Description').fill('new');
  await form.getByRole('button', { name: 'Remove tag a' }).click();
  await form.locator('.detail-row', { has: page.locator('input[value=goal]') }).locator('.row-value').fill('half marathon');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await page.locator('.card-title', { hasText: 'Morning run' }).waitFor();

  const [stored] = await server.readData();
  assert.equal(stored.id, original.id);
  assert.deepEqual([stored.title, stored.description, stored.tags, stored.frequency], ['Morning run', 'new', ['b'], 'daily']);
  assert.equal(Date.parse(stored.event_date), Date.parse(original.event_date), 'an untouched date is sent as it was');
  assert.deepEqual(Object.keys(stored.details).sort(), ['big', 'done', 'goal', 'price']);
  assert.deepEqual([stored.details.goal, stored.details.done], ['half marathon', ['2025-01-01']]);
  const text = await server.readDataText();
  assert.match(text, /"big": 18446744073709551615\b/);
  assert.match(text, /"price": 12\.0\b/);
  assert.notEqual(stored.updated_at, null);
  assert.match(await page.locator('.card-meta').textContent(), /^Updated /);
});

test('a deleted entry goes away at once, Undo brings it back untouched, and the delete is sent when its time is up', async t => {
  const keep = entry({ title: 'Keep me' });
  const gone = entry({ title: 'Gift ideas', tags: ['family'], details: { budget: 40 } });
  const server = await startServer(t, { data: [keep, gone] });
  const page = await openPage(t);
  const before = await cardTitles(page);
  await page.getByRole('button', { name: 'Delete “Gift ideas”' }).click();
  await page.locator('.card', { hasText: 'Gift ideas' }).waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Undo', 'the focus goes to Undo');

  await page.keyboard.press('Enter');
  await page.locator('.card', { hasText: 'Gift ideas' }).waitFor();
  assert.deepEqual(await cardTitles(page), before);
  assert.deepEqual(await server.readData(), [keep, gone], 'nothing was sent; the creation time is kept');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Edit “Gift ideas”');

  // Dismissing the message gives up the Undo, and the delete goes to the server.
  await page.getByRole('button', { name: 'Delete “Gift ideas”' }).click();
  await page.locator('.toast').getByRole('button', { name: 'Dismiss' }).click();
  await waitForData(server, data => data.length === 1);
  assert.deepEqual((await server.readData()).map(e => e.title), ['Keep me']);
});

test('raw JSON details that do not parse are refused in the form, with the reason', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  await page.getByRole('button', { name: 'New entry' }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Broken details');
  await form.getByRole('radio', { name: 'JSON' }).check();
  await form.getByLabel('Details as JSON').fill('{"a": }');
  await form.getByRole('button', { name: 'Add entry' }).click();
  const error = form.locator('#f-details-error');
  await error.waitFor();
  assert.match(await error.textContent(), /^Details are not valid JSON: /);
  assert.equal(await form.isVisible(), true);
  assert.deepEqual(await server.readData() ?? [], []);
});

test('the server\'s refusal is shown next to the field it names, or next to the form', async t => {
  await startServer(t);
  const page = await openPage(t);
  const refusal = 'Failed to deserialize the JSON body into the target type: title: invalid type: integer `5`, expected a string at line 1 column 40';
  await page.route('**/api/entries', route => route.request().method() === 'POST'
    ? route.fulfill({ status: 422, contentType: 'text/plain; charset=utf-8', body: refusal })
    : route.continue());
  await page.keyboard.press('n');
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Anything');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.locator('#f-title-error', { hasText: refusal }).waitFor();
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  const tooLarge = 'Failed to buffer the request body: length limit exceeded';
  await page.unroute('**/api/entries');
  await page.route('**/api/entries', route => route.request().method() === 'POST'
    ? route.fulfill({ status: 413, contentType: 'text/plain; charset=utf-8', body: tooLarge })
    : route.continue());
  await quickAdd(page).getByLabel('Title').fill('Big');
  await quickAdd(page).getByLabel('Title').press('Enter');
  await page.locator('#quick-error', { hasText: tooLarge }).waitFor();
});

test('markup in entry texts is shown as the characters it is', async t => {
  const markup = '<img src=x onerror=alert(1)>';
  await startServer(t, { data: [entry({ title: 'Seeded', description: `<b>${markup}</b>`, tags: [markup],
                                        details: { note: markup } })] });
  const page = await openPage(t);
  await quickAdd(page).getByLabel('Title').fill(markup);
  await quickAdd(page).getByLabel('Title').press('Enter');
  const card = page.locator('.card').first();
  await card.locator('.card-title', { hasText: markup }).waitFor();
  assert.equal(await card.locator('.card-title').textContent(), markup);
  const seeded = page.locator('.card', { hasText: 'Seeded' });
  assert.equal(await seeded.locator('.card-desc').textContent(), `<b>${markup}</b>`);
  assert.equal(await seeded.locator('.tag').textContent(), `#${markup}`);
  assert.equal(await page.locator('main img, main b').count(), 0);
  await page.waitForTimeout(200);
  assert.deepEqual(page.problems, [], 'no script ran');
});

test('Duplicate in the reader opens a new entry filled from it, and saving adds a second entry', async t => {
  const list = entry({ template_type: 'habit', title: 'Packing', description: 'Bag:\n- [x] tent\n- [ ] rope', tags: ['trip'],
                       frequency: 'weekly', details: { target: 2, done: ['2027-01-01'], pinned: true, place: 'hut' } });
  const server = await startServer(t, { data: [list] });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Packing', exact: true }).click();
  await page.getByRole('dialog', { name: 'Packing' }).getByRole('button', { name: 'Duplicate' }).click();
  const form = page.getByRole('dialog', { name: 'New entry' });
  await form.waitFor();
  assert.equal(await form.getByLabel('Kind').inputValue(), 'habit');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Packing');
  assert.equal(await form.getByLabel('Description').inputValue(), 'Bag:\n- [ ] tent\n- [ ] rope', 'the list starts unticked');
  await form.getByLabel('Title').fill('Packing for the coast');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.length === 2);
  const [first, copy] = await server.readData();
  assert.deepEqual([first.id, first.description, first.details], [list.id, list.description, { done: ['2027-01-01'], pinned: true, place: 'hut', target: 2 }],
                   'the entry duplicated is left as it was');
  assert.notEqual(copy.id, list.id);
  assert.deepEqual([copy.template_type, copy.title, copy.description, copy.tags, copy.frequency, copy.details],
                   ['habit', 'Packing for the coast', 'Bag:\n- [ ] tent\n- [ ] rope', ['trip'], 'weekly', { place: 'hut', target: 2 }]);
  await page.locator('.card', { hasText: 'Packing for the coast' }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('a time or a span of days typed in the quick-add line gives the event its end', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  await quickAdd(page).getByLabel('Kind').fill('event');
  await quickAdd(page).getByLabel('Title').fill('Dinner on 2030-06-01 19:00 to 21:30');
  await page.locator('#quick-preview').getByText(/^Adds “Dinner”: Saturday,? 1 June 2030, 19:00–21:30$/).waitFor();
  await quickAdd(page).getByLabel('Title').press('Enter');
  await waitForData(server, data => data.length === 1);
  const [stored] = await server.readData();
  assert.equal(Date.parse(stored.event_date), Date.parse('2030-06-01T17:00:00Z'));
  assert.equal(Date.parse(stored.details.ends_at), Date.parse('2030-06-01T19:30:00Z'), 'Berlin summer time is UTC+2');
  await page.locator('.card', { hasText: 'Dinner' }).getByText(/19:00–21:30/).waitFor();

  // A span of days ends on its last day.
  await page.waitForFunction(() => document.querySelector('#quick-title').value === '');
  await quickAdd(page).getByLabel('Title').fill('Trip on 2030-06-07 to 2030-06-09');
  await page.locator('#quick-preview').getByText(/^Adds “Trip”: Friday,? 7 June 2030 – Sunday,? 9 June 2030$/).waitFor();
  await quickAdd(page).getByLabel('Title').press('Enter');
  await waitForData(server, data => data.length === 2);
  const trip = (await server.readData()).find(e => e.title === 'Trip');
  assert.deepEqual([trip.event_date, trip.details.ends_at].map(Date.parse), ['2030-06-07T00:00:00Z', '2030-06-09T00:00:00Z'].map(Date.parse));
  assert.deepEqual(page.problems, []);
});

// The agenda draws a page at a time: an event that sorts beyond it is further down, not past.
test('an event added beyond the page of the agenda drawn is said to be further down it', async t => {
  const upcoming = Array.from({ length: 40 }, (_, i) => entry({
    title: `Class ${i + 1}`, template_type: 'event', event_date: `2030-03-${String(i % 28 + 1).padStart(2, '0')}T00:00:00Z` }));
  const server = await startServer(t, { data: upcoming });
  const page = await openPage(t, { path: '/?view=agenda' });
  const line = quickAdd(page).getByLabel('Title');
  await line.fill('Dentist on 2031-01-15');
  await line.press('Enter');
  await page.locator('#toast .toast').getByText('Added “Dentist”, not shown here: it is further down the list.').waitFor();
  await waitForData(server, data => data.length === 41);
  assert.deepEqual(page.problems, []);
});

test('a new entry the view does not show is named in a message that opens it', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Garden plan', template_type: 'note' })] });
  const page = await openPage(t, { path: '/?q=garden' });
  const toast = page.locator('#toast .toast');
  const line = quickAdd(page).getByLabel('Title');

  // Shown where it lands: no message.
  await line.fill('Garden bench');
  await line.press('Enter');
  await page.locator('.card', { hasText: 'Garden bench' }).filter({ hasNotText: 'Saving…' }).waitFor();
  assert.equal(await toast.count(), 0);

  await line.fill('Buy milk');
  await line.press('Enter');
  await toast.getByText('Added “Buy milk”, not shown here: the search leaves it out.').waitFor();
  await toast.getByRole('button', { name: 'Open “Buy milk”' }).click();
  await page.getByRole('dialog', { name: 'Buy milk' }).waitFor();
  await page.keyboard.press('Escape');

  // The agenda lists dated entries only; one added with a date shows there.
  await page.goto(`${new URL(page.url()).origin}/?view=agenda`);
  await page.locator('#view[aria-busy=false]').waitFor();
  await line.fill('Call Sam');
  await line.press('Enter');
  await toast.getByText('Added “Call Sam”, not shown here: it has no date.').waitFor();
  await line.fill('Dentist tomorrow at 9:00');
  await line.press('Enter');
  await page.locator('#view').getByText('Dentist').waitFor();
  await waitForData(server, data => data.length === 5);
  assert.equal(await toast.filter({ hasText: 'Dentist' }).count(), 0);

  await page.goto(`${new URL(page.url()).origin}/?view=calendar&month=2030-05`);
  await page.locator('#view[aria-busy=false]').waitFor();
  await line.fill('Trip on 2030-06-07');
  await line.press('Enter');
  await toast.getByText('Added “Trip”, not shown here: its day is in another month.').waitFor();
  assert.deepEqual(page.problems, []);
});
