// The month view: entries on their days, repeating events on every day they fall, moving by month.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';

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
