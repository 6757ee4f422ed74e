// An event's end: set and changed in the form, shown in the agenda and the calendar, carried by a move.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const at = (day, time) => zonedInstant(ZONE, day, time);
const ready = page => page.locator('#view[aria-busy=false]').waitFor();
const stored = async (server, title) => (await server.readData()).find(e => e.title === title);

test('the form sets an end, refuses one before the start, and an edit of it keeps a pin made meanwhile in another tab', async t => {
  const server = await startServer(t);
  const page = await openPage(t, { timezoneId: ZONE });
  const form = page.getByRole('dialog');
  await page.keyboard.press('n');
  await form.getByLabel('Kind').fill('event');
  await form.getByLabel('Title').fill('Meeting');
  assert.equal(await form.getByLabel('End time').isVisible(), false, 'no end without a start');
  await form.getByLabel('Event day').fill('2030-01-11');
  await form.getByLabel('Event time').fill('09:00');
  assert.equal(await form.getByLabel('End day').inputValue(), '2030-01-11', 'the end is on the start\'s day to begin with');
  await form.getByLabel('End time').fill('08:30');
  await form.getByRole('button', { name: 'Add entry' }).click();
  const refusal = form.locator('#f-end-error');
  assert.equal(await refusal.textContent(), 'The end is before the start: pick a later end, or clear it.');
  assert.equal(await form.getByLabel('End day').getAttribute('aria-invalid'), 'true');
  await form.getByLabel('End time').fill('10:30');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e?.details.ends_at === at('2030-01-11', '10:30'));
  const card = page.locator('.card', { hasText: 'Meeting' });
  assert.match(await card.locator('.card-when').textContent(), /11 Jan 2030, 09:00–10:30$/);
  assert.equal(await card.locator('.details').count(), 0, 'the end is not listed again among the details');

  // Opened again, the end is in its own fields, not among the details; the start moved to
  // another day takes the end along.
  await card.getByRole('button', { name: 'Edit “Meeting”' }).click();
  assert.deepEqual([await form.getByLabel('End day').inputValue(), await form.getByLabel('End time').inputValue()],
                   ['2030-01-11', '10:30']);
  assert.equal(await form.locator('.detail-row').count(), 0);
  await form.getByLabel('Event day').fill('2030-01-12');
  assert.equal(await form.getByLabel('End day').inputValue(), '2030-01-12');
  await form.getByLabel('Event day').fill('2030-01-11');

  // The end changed here while the other tab pins the entry: both stay.
  const other = await page.context().newPage();
  await other.goto(BASE);
  await ready(other);
  await other.getByRole('button', { name: 'Pin “Meeting”' }).click();
  await waitForData(server, ([e]) => e.details.pinned === true);
  await page.locator('.card .pin-mark').waitFor(); // this tab heard of it
  await form.getByLabel('End day').fill('2030-01-13');
  await form.getByLabel('End time').fill('');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.details.ends_at === '2030-01-13T00:00:00.000Z');
  assert.deepEqual((await server.readData())[0].details, { ends_at: '2030-01-13T00:00:00.000Z', pinned: true });
  assert.match(await card.locator('.card-when').textContent(), /11 Jan 2030, 09:00 – .*13 Jan 2030$/);

  // Clearing the start clears the end with it.
  await card.getByRole('button', { name: 'Edit “Meeting”' }).click();
  await form.getByRole('button', { name: 'Clear the event date' }).click();
  assert.equal(await form.getByLabel('End day').isVisible(), false);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.event_date === null);
  assert.deepEqual((await server.readData())[0].details, { pinned: true });
  assert.deepEqual(page.problems, []);
});

test('the agenda shows the span of each event, and the calendar puts one over several days on each of them', async t => {
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Meeting', event_date: at('2030-01-11', '09:00'),
            details: { ends_at: at('2030-01-11', '10:30') } }),
    entry({ template_type: 'event', title: 'Trip', event_date: '2030-01-11T00:00:00Z', details: { ends_at: '2030-01-13T00:00:00Z' } }),
    entry({ template_type: 'event', title: 'Party', event_date: at('2030-01-31', '21:00'),
            details: { ends_at: at('2030-02-01', '02:00') } }),
  ] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const item = title => page.locator('.agenda-item', { hasText: title });
  assert.equal(await item('Meeting').locator('time').textContent(), '09:00–10:30');
  assert.equal(await item('Trip').locator('time').textContent(), 'All day');
  assert.equal(await item('Trip').locator('.agenda-span').textContent(), 'Fri 11 Jan – Sun 13 Jan');
  assert.equal(await item('Party').locator('.agenda-span').textContent(), 'Thu 31 Jan 21:00 – Fri 1 Feb 02:00');

  await page.goto(`${BASE}/?view=calendar&month=2030-01`);
  await ready(page);
  const daysOf = title => page.locator('td.cal-day').evaluateAll((cells, title) => cells
    .filter(td => [...td.querySelectorAll('.cal-item')].some(b => b.textContent.endsWith(title))).map(td => td.dataset.day), title);
  assert.deepEqual(await daysOf('Trip'), ['2030-01-11', '2030-01-12', '2030-01-13']);
  assert.deepEqual(await daysOf('Meeting'), ['2030-01-11']);
  // The grid of January ends on Sunday 3 February: the party goes on into its Friday.
  assert.deepEqual(await daysOf('Party'), ['2030-01-31', '2030-02-01']);
  assert.deepEqual(await page.locator('td[data-day="2030-02-01"] .cal-item').allTextContents(), ['Continued: –02:00Party']);
  assert.equal(await page.locator('td[data-day="2030-01-12"] .cal-item.cont').count(), 1);
  assert.deepEqual(page.problems, []);
});

test('a calendar move takes the end along by as many days, and Undo puts both back', async t => {
  const server = await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Trip', event_date: '2030-01-11T00:00:00Z',
            details: { ends_at: '2030-01-13T00:00:00Z', place: 'coast' } }),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&month=2030-01', timezoneId: ZONE });
  // Moved from its last day: the whole trip goes a week later.
  await page.locator('td[data-day="2030-01-13"] .cal-item').focus();
  await page.keyboard.press('Alt+ArrowDown');
  await waitForData(server, ([e]) => e.event_date === '2030-01-18T00:00:00Z');
  assert.deepEqual((await stored(server, 'Trip')).details, { ends_at: '2030-01-20T00:00:00.000Z', place: 'coast' });
  assert.equal(await page.evaluate(() => document.activeElement.closest('td').dataset.day), '2030-01-20');
  assert.equal(await page.locator('.cal-item', { hasText: 'Trip' }).count(), 3);
  await page.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, ([e]) => e.event_date === '2030-01-11T00:00:00Z');
  assert.deepEqual((await stored(server, 'Trip')).details, { ends_at: '2030-01-13T00:00:00Z', place: 'coast' });
  assert.deepEqual(page.problems, []);
});
