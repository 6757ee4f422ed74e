// The month view: entries on their days, repeating events on every day they fall, moving by month.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const allDay = day => `${day}T00:00:00Z`;
const event = (title, event_date, frequency = null) => entry({ template_type: 'event', title, event_date, frequency });

// The days of the grid on which an entry's title shows.
const daysOf = (page, title) => page.locator('td.cal-day').evaluateAll((cells, title) => cells
  .filter(td => [...td.querySelectorAll('.cal-item')].some(b => b.textContent.endsWith(title)))
  .map(td => td.dataset.day), title);

test('repeating events show on every day they fall within the month shown, month ends included', async t => {
  await startServer(t, { data: [
    event('Team call', allDay('2027-01-04'), 'weekly'),          // a Monday
    event('Bins', allDay('2027-01-06'), 'fortnightly'),          // a Wednesday, every other week
    event('Rent', allDay('2027-01-31'), 'monthly'),              // falls on the last day of shorter months
    event('Leap', allDay('2024-02-29'), 'yearly'),
    event('Standup', zonedInstant(ZONE, '2027-03-25', '09:15'), 'every weekday'),
    event('Dentist', zonedInstant(ZONE, '2027-03-10', '10:00')),
    event('Later', allDay('2027-05-03'), 'daily'),               // starts after the month: not shown
    event('Odd rule', allDay('2027-03-02'), 'every second Tuesday'), // not a rule: its own day only
  ] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  assert.equal(await page.getByRole('heading', { level: 2 }).first().textContent(), 'March 2027');
  const cases = [
    // [month, title, days]
    ['2027-03', 'Team call', ['2027-03-01', '2027-03-08', '2027-03-15', '2027-03-22', '2027-03-29']],
    ['2027-03', 'Bins', ['2027-03-03', '2027-03-17', '2027-03-31']],
    ['2027-03', 'Rent', ['2027-03-31']],
    ['2027-03', 'Standup', ['2027-03-25', '2027-03-26', '2027-03-29', '2027-03-30', '2027-03-31', '2027-04-01', '2027-04-02']],
    ['2027-03', 'Dentist', ['2027-03-10']],
    ['2027-03', 'Later', []],
    ['2027-03', 'Odd rule', ['2027-03-02']],
    ['2027-02', 'Rent', ['2027-02-28']],
    ['2027-02', 'Leap', ['2027-02-28']],
    ['2027-04', 'Rent', ['2027-03-31', '2027-04-30']],      // the grid starts on Monday 29 March
  ];
  for (const [month, title, days] of cases) {
    const heading = new Intl.DateTimeFormat('en-GB', { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(`${month}-01T12:00:00Z`));
    if (!page.url().endsWith(`month=${month}`)) {
      await page.goto(`${new URL(page.url()).origin}/?view=calendar&month=${month}`);
      await page.getByRole('heading', { name: heading }).waitFor();
    }
    assert.deepEqual(await daysOf(page, title), days, `${title} in ${month}`);
  }
  await page.goto(`${new URL(page.url()).origin}/?view=calendar&month=2027-03`);
  const dentist = page.locator('td[data-day="2027-03-10"] .cal-item');
  assert.equal(await dentist.textContent(), '10:00Dentist');
  await dentist.click();
  assert.equal(await page.getByRole('dialog').getByLabel('Title').inputValue(), 'Dentist');
  assert.deepEqual(page.problems, []);
});

test('previous, next and today move the month, and the address keeps it', async t => {
  await startServer(t, { data: [event('Today’s thing', allDay(localDay(ZONE)))] });
  const page = await openPage(t, { path: '/?view=calendar', timezoneId: ZONE });
  const title = () => page.locator('.cal-head h2').textContent();
  const thisMonth = await title();
  assert.equal(thisMonth, new Intl.DateTimeFormat('en-GB', { month: 'long', year: 'numeric', timeZone: ZONE }).format(new Date()));
  assert.equal(await page.locator('td.cal-day.today .cal-item').textContent(), 'Today’s thing');
  assert.match(await page.locator('td.cal-day.today').textContent(), /today/);
  const count = page.locator('#result-count');
  assert.equal(await count.textContent(), '1 dated entry this month');

  await page.getByRole('button', { name: 'Next month' }).click();
  await page.getByRole('button', { name: 'Next month' }).click();
  await page.getByRole('button', { name: 'Previous month' }).click();
  assert.notEqual(await title(), thisMonth);
  const month = new URL(page.url()).searchParams.get('month');
  assert.match(month, /^\d{4}-\d{2}$/);
  await page.reload();
  await page.locator('.cal-head h2').waitFor();
  assert.equal(new URL(page.url()).searchParams.get('month'), month);
  assert.equal(await page.locator('td.cal-day.today').count(), 0);
  // The count names the month it counts when that is not this one.
  assert.equal(await count.textContent(), `0 dated entries in ${await title()}`);

  await page.getByRole('button', { name: 'Today', exact: true }).click();
  assert.equal(await title(), thisMonth);
  assert.equal(await count.textContent(), '1 dated entry this month');
  assert.equal(new URL(page.url()).search, '?view=calendar');
});

test('a day with more entries than fit shows them all when its "+N more" is pressed, from the keyboard too', async t => {
  const busy = ['08:00', '09:00', '10:00', '11:00', '12:00', '13:00'].map(time => event(`At ${time}`, zonedInstant(ZONE, '2027-03-10', time)));
  await startServer(t, { data: [...busy, event('Next day', allDay('2027-03-11'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  const day = page.locator('td[data-day="2027-03-10"]');
  assert.equal(await day.locator('.cal-item').count(), 3);
  const more = day.getByRole('button', { name: /^\+3 more/ });
  await more.focus();
  await page.keyboard.press('Enter');
  await day.locator('.cal-item').nth(5).waitFor();
  assert.deepEqual(await day.locator('.cal-item').allTextContents(), busy.map(e => `${e.title.slice(3)}${e.title}`));
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '11:00At 11:00', 'the focus goes to the first entry shown');
  assert.equal(await page.locator('td[data-day="2027-03-11"] .cal-item').count(), 1);
  assert.deepEqual(page.problems, []);
});

test('after an entry opened from the calendar is saved or closed, the focus is back on it in its day', async t => {
  await startServer(t, { data: [event('Dentist', zonedInstant(ZONE, '2027-03-10', '10:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  const item = page.locator('td[data-day="2027-03-10"] .cal-item');
  const key = await item.getAttribute('data-key');
  // The form hears that its dialog closed a moment after it is hidden.
  const focusBack = () => page.waitForFunction(k => document.activeElement.dataset.key === k, key);
  await item.focus();
  await page.keyboard.press('Enter');
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Dentist, check-up');
  await form.getByLabel('Title').press('Enter');
  await item.filter({ hasText: 'Dentist, check-up' }).waitFor();
  await focusBack();
  await page.keyboard.press('Enter');
  await form.waitFor();
  await page.keyboard.press('Escape');
  await focusBack();
});

test('a click on a day\'s free space, or on its "+", opens the form for an event on that day', async t => {
  const server = await startServer(t, { data: [event('Dentist', zonedInstant(ZONE, '2027-03-10', '10:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  const form = page.getByRole('dialog');
  await page.locator('td[data-day="2027-03-10"] .cal-item').click();
  assert.equal(await form.getByRole('heading').textContent(), 'Edit entry', 'an entry of the day opens as itself');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  await page.locator('td[data-day="2027-03-18"]').click({ position: { x: 30, y: 60 } });
  assert.equal(await form.getByRole('heading').textContent(), 'New entry');
  assert.equal(await form.getByLabel('Kind').inputValue(), 'event');
  assert.equal(await form.getByLabel('Event day').inputValue(), '2027-03-18');
  await form.getByLabel('Title').fill('Plumber');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await page.locator('td[data-day="2027-03-18"] .cal-item', { hasText: 'Plumber' }).waitFor();
  const plumber = (await server.readData()).find(e => e.title === 'Plumber');
  assert.deepEqual([plumber.template_type, plumber.event_date], ['event', '2027-03-18T00:00:00Z']);

  await page.locator('td[data-day="2027-03-25"]').hover();
  await page.getByRole('button', { name: /^Add an event on .*25/ }).click();
  assert.equal(await form.getByLabel('Event day').inputValue(), '2027-03-25');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  // From the keyboard: "n" on an entry of a day.
  await page.locator('td[data-day="2027-03-10"] .cal-item').focus();
  await page.keyboard.press('n');
  assert.equal(await form.getByRole('heading').textContent(), 'New entry');
  assert.equal(await form.getByLabel('Event day').inputValue(), '2027-03-10');
  assert.deepEqual(page.problems, []);
});

// Drags an item to a day's free space with the mouse; `whileOver` runs with the pointer over that day.
async function dragTo(page, item, day, whileOver = async () => {}) {
  const from = await item.boundingBox();
  const to = await page.locator(`td[data-day="${day}"]`).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width / 2, to.y + to.height - 8, { steps: 6 });
  await whileOver();
  await page.mouse.up();
}
const at = (day, time) => zonedInstant(ZONE, day, time).replace('.000Z', 'Z'); // as the server writes it
const stored = async (server, title) => (await server.readData()).find(e => e.title === title);
const toasts = page => page.locator('#toast .toast span').allTextContents();

test('an item dragged to another day moves there, keeping its local time across summer time or staying all-day', async t => {
  const server = await startServer(t, { data: [
    event('Brunch', zonedInstant(ZONE, '2027-03-27', '09:30'), null),
    entry({ template_type: 'event', title: 'Market', event_date: allDay('2027-03-27'), details: { stall: 4 }, tags: ['food'] }),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  const item = title => page.locator('.cal-item', { hasText: title });

  await dragTo(page, item('Brunch'), '2027-03-29', async () => {
    assert.deepEqual(await page.locator('td.drop-target').evaluateAll(tds => tds.map(td => td.dataset.day)), ['2027-03-29']);
  });
  assert.equal(await page.locator('td.drop-target').count(), 0);
  assert.equal(await page.locator('td[data-day="2027-03-29"] .cal-item').textContent(), '09:30Brunch');
  assert.deepEqual(await toasts(page), ['Moved “Brunch” to Mon 29 Mar.']);
  await waitForData(server, data => data.find(e => e.title === 'Brunch').event_date === '2027-03-29T07:30:00Z');

  await dragTo(page, item('Market'), '2027-03-29');
  await waitForData(server, data => data.find(e => e.title === 'Market').event_date === '2027-03-29T00:00:00Z');
  const market = await stored(server, 'Market');
  assert.deepEqual([market.details, market.tags], [{ stall: 4 }, ['food']], 'nothing else of the entry changes');
  assert.deepEqual(await daysOf(page, 'Market'), ['2027-03-29']);

  // Let go on its own day, a drag changes nothing and opens no form.
  await dragTo(page, item('Market'), '2027-03-29');
  assert.equal(await page.getByRole('dialog').isVisible(), false);
  assert.equal((await stored(server, 'Market')).updated_at, market.updated_at);
  assert.equal((await toasts(page)).length, 2);
  assert.deepEqual(page.problems, []);
});

test('a repeating event dragged moves its whole series; Undo, also from Alt+arrow, puts the date back', async t => {
  const server = await startServer(t, { data: [
    event('Team call', zonedInstant(ZONE, '2027-03-02', '09:00'), 'weekly'), // Tuesdays
    event('Dentist', zonedInstant(ZONE, '2027-03-10', '10:00')),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  await dragTo(page, page.locator('td[data-day="2027-03-16"] .cal-item'), '2027-03-18');
  assert.deepEqual(await daysOf(page, 'Team call'), ['2027-03-04', '2027-03-11', '2027-03-18', '2027-03-25', '2027-04-01']);
  assert.deepEqual(await toasts(page), ['Moved the series of “Team call” to Thu 18 Mar, every occurrence 2 days later.']);
  await waitForData(server, data => data.find(e => e.title === 'Team call').event_date === at('2027-03-04', '09:00'));
  await page.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.find(e => e.title === 'Team call').event_date === at('2027-03-02', '09:00'));
  assert.deepEqual(await daysOf(page, 'Team call'), ['2027-03-02', '2027-03-09', '2027-03-16', '2027-03-23', '2027-03-30']);

  // From the keyboard: Alt with the arrows moves the focused item a week, then a day, and the focus goes with it.
  const dentistAt = day => data => data.find(e => e.title === 'Dentist').event_date === at(day, '10:00');
  await page.locator('.cal-item', { hasText: 'Dentist' }).focus();
  await page.keyboard.press('Alt+ArrowDown');
  await waitForData(server, dentistAt('2027-03-17'));
  await page.keyboard.press('Alt+ArrowLeft');
  await waitForData(server, dentistAt('2027-03-16'));
  assert.equal(await page.evaluate(() => document.activeElement.closest('td').dataset.day), '2027-03-16');
  // The first move's Undo, with the entry changed since, leaves it where it is now.
  await page.locator('#toast .toast', { hasText: 'Wed 17 Mar' }).getByRole('button', { name: 'Undo' }).click();
  assert.equal((await toasts(page)).at(-1), '“Dentist” was changed meanwhile, so its date stays as it is now.');
  await page.locator('#toast .toast', { hasText: 'Tue 16 Mar' }).getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, dentistAt('2027-03-17'));
  assert.deepEqual(page.problems, []);
});

test('a move the server refuses puts the item back on its day and says why', async t => {
  const server = await startServer(t, { data: [event('Dentist', zonedInstant(ZONE, '2027-03-10', '10:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  let answer;
  const answered = new Promise(resolve => { answer = resolve; });
  await page.route('**/api/entries/*', async route => {
    await answered;
    await route.fulfill({ status: 422, body: 'event_date: not a date' });
  });
  await dragTo(page, page.locator('.cal-item', { hasText: 'Dentist' }), '2027-03-12');
  assert.deepEqual(await daysOf(page, 'Dentist'), ['2027-03-12'], 'the move shows at once');
  answer();
  await page.locator('#toast .toast.alert', { hasText: 'Could not move “Dentist”: event_date: not a date' }).waitFor();
  assert.deepEqual(await daysOf(page, 'Dentist'), ['2027-03-10']);
  assert.equal(await page.locator('#toast .toast', { hasText: 'Moved “Dentist”' }).count(), 0, 'its Undo is gone');
  assert.equal((await stored(server, 'Dentist')).event_date, zonedInstant(ZONE, '2027-03-10', '10:00'));
});

test('an item moved with Alt+arrow onto a day too full to show it keeps the focus, the day showing all it holds', async t => {
  const busy = ['08:00', '09:00', '10:00', '11:00'].map(time => event(`At ${time}`, zonedInstant(ZONE, '2027-03-11', time)));
  const server = await startServer(t, { data: [...busy, event('Late', zonedInstant(ZONE, '2027-03-10', '22:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  await page.locator('.cal-item', { hasText: 'Late' }).focus();
  await page.keyboard.press('Alt+ArrowRight');
  await waitForData(server, data => data.find(e => e.title === 'Late').event_date === at('2027-03-11', '22:00'));
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '22:00Late');
  assert.equal(await page.locator('td[data-day="2027-03-11"] .cal-item').count(), 5);
  // Back again, with the focus still on it.
  await page.keyboard.press('Alt+ArrowLeft');
  await waitForData(server, data => data.find(e => e.title === 'Late').event_date === at('2027-03-10', '22:00'));
  assert.equal(await page.evaluate(() => document.activeElement.closest('td')?.dataset.day), '2027-03-10');
  assert.deepEqual(page.problems, []);
});

test('an edit saved while a move of the same entry is on its way keeps the move, and the move keeps the edit', async t => {
  const server = await startServer(t, { data: [event('Dentist', zonedInstant(ZONE, '2027-03-10', '10:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  let release;
  const held = new Promise(resolve => { release = resolve; });
  let puts = 0;
  await page.route('**/api/entries/*', async route => {
    if (route.request().method() === 'PUT' && ++puts === 1) await held; // the move
    await route.continue();
  });
  await page.locator('.cal-item', { hasText: 'Dentist' }).focus();
  await page.keyboard.press('Alt+ArrowRight');
  await page.locator('td[data-day="2027-03-11"] .cal-item', { hasText: 'Dentist' }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('Dentist, check-up');
  await form.getByRole('button', { name: 'Save changes' }).click();
  release();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.title === 'Dentist, check-up' && e.event_date === at('2027-03-11', '10:00'));
  assert.deepEqual(await daysOf(page, 'Dentist, check-up'), ['2027-03-11']);
  assert.deepEqual(page.problems, []);
});
