// Finishing and restoring entries, reading one in full, sorting, exporting what is shown, and
// the shortcuts screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import ICAL from 'ical.js';
import { entry, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const cardTitles = page => page.locator('.card .card-title').allTextContents();
const query = page => new URL(page.url()).searchParams.toString();
const RFC3339_UTC = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/;

test('a finished entry leaves the list with its details kept, shows among the finished, and comes back restored', async t => {
  const report = entry({ template_type: 'task', title: 'Write report', details: { priority: 'high', steps: [1, 2] } });
  const server = await startServer(t, { data: [report, entry({ template_type: 'task', title: 'Call Sam' })] });
  const page = await openPage(t);
  const stored = async () => (await server.readData()).find(e => e.id === report.id).details;

  await page.getByRole('button', { name: 'Finish “Write report”' }).click();
  assert.deepEqual(await cardTitles(page), ['Call Sam']);
  assert.equal(await page.locator('#result-count').textContent(), '1 entry');
  await waitForData(server, data => typeof data.find(e => e.id === report.id).details.done_at === 'string');
  const details = await stored();
  assert.match(details.done_at, RFC3339_UTC);
  assert.deepEqual({ ...details, done_at: undefined }, { priority: 'high', steps: [1, 2], done_at: undefined });

  const finishedButton = page.getByRole('button', { name: /^Finished/ });
  // The filter counts are brought up to date when the browser is next idle, not with the list.
  await finishedButton.filter({ hasText: /^Finished 1$/ }).waitFor();
  assert.equal(await finishedButton.textContent(), 'Finished 1');
  await finishedButton.click();
  assert.equal(query(page), 'finished=1');
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.deepEqual(await cardTitles(page), ['Write report']);
  assert.equal(await page.locator('#result-count').textContent(), '1 finished entry');
  assert.match(await page.locator('.card .card-meta').textContent(), /^Finished /);

  await page.getByRole('button', { name: 'Restore “Write report”' }).click();
  await page.getByText('Nothing finished').waitFor();
  await waitForData(server, data => !('done_at' in data.find(e => e.id === report.id).details));
  assert.deepEqual(await stored(), { priority: 'high', steps: [1, 2] });
  await finishedButton.click();
  assert.deepEqual(await cardTitles(page), ['Call Sam', 'Write report']);

  // Refused by the server: the entry stays where it was, and the refusal is said.
  await page.route('**/api/entries/*', route => route.fulfill({ status: 404, body: 'No entry has this id.' }));
  await page.getByRole('button', { name: 'Finish “Call Sam”' }).click();
  await page.locator('.toast.alert').getByText('Could not finish: No entry has this id.').waitFor();
  assert.deepEqual(await cardTitles(page), ['Call Sam', 'Write report']);
});

test('the reader shows the whole text with safe links and the details, closes with Esc, and leads to the form', async t => {
  const note = entry({ title: 'Trip plans',
    description: 'Line one\nBook at https://example.org/trains?from=a&to=b.\nNot this: javascript:alert(1)\nAsk mailto:sam@example.org',
    details: { place: 'Harbour', budget: 1200, nested: { rooms: 2, names: ['Ann', 'Bo'] }, legs: [{ from: 'A' }] } });
  await startServer(t, { data: [note] });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Trip plans', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Trip plans' });
  await reader.waitFor();
  assert.equal(await reader.evaluate(el => el.contains(document.activeElement)), true, 'the focus moves in');

  const text = reader.locator('.reader-text');
  assert.equal(await text.innerText(), note.description, 'every line break is kept');
  const links = await reader.locator('.reader-text a').evaluateAll(as => as.map(a => [a.getAttribute('href'), a.target, a.rel]));
  assert.deepEqual(links, [['https://example.org/trains?from=a&to=b', '_blank', 'noopener noreferrer'],
                           ['mailto:sam@example.org', '', 'noopener noreferrer']]);
  assert.equal(await page.locator('a[href^="javascript"]').count(), 0);

  const value = name => reader.locator(`dt:text-is("${name}") + dd`).first().innerText();
  assert.equal(await value('place'), 'Harbour');
  assert.equal(await value('budget'), '1200');
  assert.equal(await value('rooms'), '2');
  assert.equal(await value('names'), 'Ann, Bo');
  assert.equal(await value('from'), 'A');

  await page.keyboard.press('Escape');
  await reader.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), `read:${note.id}`);

  await page.keyboard.press('Enter');
  await reader.waitFor();
  await reader.getByRole('button', { name: 'Edit' }).click();
  const form = page.getByRole('dialog', { name: 'Edit entry' });
  await form.waitFor();
  assert.equal(await form.getByLabel('Description').inputValue(), note.description);
  assert.deepEqual(page.problems, []);
});

test('sorting by title orders the cards and survives a reload; the export holds just what is shown', async t => {
  const timed = zonedInstant(ZONE, '2025-03-10', '09:30'); // 08:30 UTC
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Standup, "daily"', tags: ['work'], frequency: 'every weekday', event_date: timed,
            description: '=cmd|calc\nsecond line', details: { room: 'B' } }),
    entry({ template_type: 'event', title: 'birthday', tags: ['work'], frequency: 'yearly', event_date: '2025-06-01T00:00:00Z' }),
    entry({ template_type: 'note', title: 'Apples', tags: ['work'] }),
    entry({ template_type: 'note', title: 'Cherries', tags: ['home'] }),
  ] });
  const page = await openPage(t);
  assert.deepEqual(await cardTitles(page), ['Cherries', 'Apples', 'birthday', 'Standup, "daily"']);
  await page.getByLabel('Sort').selectOption({ label: 'Title' });
  assert.deepEqual(await cardTitles(page), ['Apples', 'birthday', 'Cherries', 'Standup, "daily"']);
  assert.equal(query(page), 'sort=title');
  await page.getByRole('button', { name: '#work' }).first().click();
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.deepEqual(await cardTitles(page), ['Apples', 'birthday', 'Standup, "daily"']);
  assert.equal(await page.getByLabel('Sort').inputValue(), 'title');

  const download = async name => {
    await page.getByText('Export', { exact: true }).click();
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name }).click()]);
    return { name: file.suggestedFilename(), text: await readFile(await file.path(), 'utf8') };
  };
  const csv = await download('Shown entries as CSV');
  assert.match(csv.name, /^quorvet-entries-\d{4}-\d{2}-\d{2}\.csv$/);
  const lines = csv.text.replace(/^\uFEFF/, '').split('\r\n');
  assert.equal(lines[0], 'id,kind,title,description,tags,frequency,event date,event end,created,updated,details');
  assert.deepEqual(lines.slice(1, 2).map(l => l.split(',').slice(1, 3)), [['note', 'Apples']]);
  assert.ok(csv.text.includes(`,event,"Standup, ""daily""","'=cmd|calc\nsecond line",work,every weekday,2025-03-10T08:30:00Z,`), csv.text);
  assert.ok(csv.text.endsWith(',"{""room"":""B""}"\r\n'));
  assert.ok(!csv.text.includes('Cherries'), 'entries filtered out are not exported');

  const ics = await download('Dated shown entries as iCalendar');
  assert.match(ics.name, /\.ics$/);
  const events = new ICAL.Component(ICAL.parse(ics.text)).getAllSubcomponents('vevent').map(c => new ICAL.Event(c));
  assert.deepEqual(events.map(e => e.summary), ['birthday', 'Standup, "daily"']);
  const [birthday, standup] = events;
  assert.equal(birthday.startDate.isDate, true);
  assert.equal(birthday.startDate.toString(), '2025-06-01');
  assert.equal(birthday.component.getFirstPropertyValue('rrule').toString(), 'FREQ=YEARLY');
  assert.equal(standup.startDate.toString(), '2025-03-10T09:30:00', '09:30 local time, the time of day it repeats at');
  assert.equal(standup.component.getFirstPropertyValue('rrule').toString(), 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR');
  assert.equal(standup.description, '=cmd|calc\nsecond line');

  const md = await download('Shown entries as a text document');
  assert.match(md.name, /^quorvet-entries-\d{4}-\d{2}-\d{2}\.md$/);
  assert.deepEqual(md.text.split('\n').filter(l => l.startsWith('## ')), ['## Apples', '## birthday', '## Standup, "daily"'],
                   'what is shown, in the order shown');
  assert.ok(md.text.includes('*event* · Mon, 10 Mar 2025, 09:30 · repeats every weekday · #work\n\n=cmd|calc\nsecond line\n\n- room: B\n'), md.text);
});

test('"?" opens the list of shortcuts, Esc closes it, and in a field "?" is just typed', async t => {
  await startServer(t);
  const page = await openPage(t);
  await page.keyboard.press('?');
  const screen = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await screen.waitFor();
  for (const key of ['/', 'n', '?', 'Esc']) assert.equal(await screen.locator(`kbd:text-is("${key}")`).count() > 0, true, key);
  await page.keyboard.press('Escape');
  await screen.waitFor({ state: 'hidden' });
  await page.getByLabel('Search', { exact: true }).fill('what?');
  await page.getByLabel('Search', { exact: true }).press('?');
  assert.equal(await screen.isVisible(), false);
  assert.equal(await page.getByLabel('Search', { exact: true }).inputValue(), 'what??');
});

test('the form shows a priority as its choice beside the tags, keeps it as written when left alone, and writes a new one in words', async t => {
  const server = await startServer(t, { data: [
    entry({ template_type: 'task', title: 'File taxes', details: { priority: 'p1', due_note: 'April' } }),
    entry({ template_type: 'task', title: 'Odd one', details: { priority: 'urgent' } }),
  ] });
  const page = await openPage(t);
  const form = page.locator('#entry-dialog[open]');
  const stored = async title => (await server.readData()).find(e => e.title === title).details;
  const edit = async title => {
    await page.getByRole('button', { name: `Edit “${title}”` }).click();
    await form.waitFor();
  };

  await edit('File taxes');
  assert.equal(await form.getByLabel('Priority').inputValue(), '1', '"p1" reads as High');
  assert.deepEqual(await form.locator('.row-name').evaluateAll(els => els.map(el => el.value)), ['due_note'],
                   'and is not a field of the details too');
  await form.getByLabel('Title').fill('File the taxes');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'File the taxes'));
  assert.deepEqual(await stored('File the taxes'), { priority: 'p1', due_note: 'April' }, 'left alone, kept as written');

  await edit('File the taxes');
  await form.getByLabel('Priority').selectOption({ label: 'Low' });
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.details.priority === 'low'));
  await edit('File the taxes');
  await form.getByLabel('Priority').selectOption({ label: 'None' });
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'File the taxes' && !('priority' in e.details)));

  // A value the page does not read stays a field of its own, and the choice says None.
  await edit('Odd one');
  assert.equal(await form.getByLabel('Priority').inputValue(), '');
  assert.deepEqual(await form.locator('.row-value').evaluateAll(els => els.map(el => el.value)), ['urgent']);
  await page.keyboard.press('Escape');

  // A new entry from the form, with a priority.
  await page.getByRole('button', { name: 'New entry' }).click();
  await form.getByLabel('Title').fill('Call the bank');
  await form.getByLabel('Priority').selectOption({ label: 'High' });
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'Call the bank'));
  assert.deepEqual(await stored('Call the bank'), { priority: 'high' });
  assert.deepEqual(page.problems, []);
});

test('a priority shows in words on the card, sorts the most urgent first, and is read from the quick-add line', async t => {
  const server = await startServer(t, { data: [
    entry({ template_type: 'task', title: 'Tidy the shed', details: { priority: 'low' }, created_at: '2025-01-03T00:00:00Z' }),
    entry({ template_type: 'task', title: 'File taxes', details: { priority: 1, due_note: 'April' }, created_at: '2025-01-02T00:00:00Z' }),
    entry({ template_type: 'task', title: 'Water plants', created_at: '2025-01-01T00:00:00Z' }),
  ] });
  const page = await openPage(t);
  const taxes = page.locator('.card', { hasText: 'File taxes' });
  assert.equal(await taxes.locator('.priority').textContent(), 'HighHigh priority');
  assert.equal(await taxes.locator('.priority [aria-hidden=true]').textContent(), 'High');
  assert.deepEqual(await taxes.locator('.details dt').allTextContents(), ['due_note'], 'the priority is not repeated as a detail');
  assert.equal(await page.locator('.card', { hasText: 'Water plants' }).locator('.priority').count(), 0);

  await page.getByLabel('Sort').selectOption('priority');
  assert.equal(query(page), 'sort=priority');
  assert.deepEqual(await cardTitles(page), ['File taxes', 'Tidy the shed', 'Water plants']);

  const line = page.getByRole('form', { name: 'Quick add' }).getByLabel('Title');
  await line.fill('Renew passport !2');
  await page.locator('#quick-preview').getByText('Adds “Renew passport”: Medium priority').waitFor();
  await line.press('Enter');
  await page.locator('.card', { hasText: 'Renew passport' }).filter({ hasNotText: 'Saving…' }).waitFor();
  assert.deepEqual(await cardTitles(page), ['File taxes', 'Renew passport', 'Tidy the shed', 'Water plants']);
  assert.equal((await server.readData()).find(e => e.title === 'Renew passport').details.priority, 'medium');
  assert.deepEqual(page.problems, []);
});
