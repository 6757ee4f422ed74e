// Skipping one occurrence of a repeating event: from the month calendar with Undo, and from the
// reader opened on an occurrence in the agenda, with a way back for each day skipped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const skippedOf = data => data[0]?.details.skipped;

// The days of the grid on which the title shows.
const daysOf = (page, title) => page.locator('td.cal-day').evaluateAll((cells, title) => cells
  .filter(td => [...td.querySelectorAll('.cal-item')].some(b => b.textContent.endsWith(title)))
  .map(td => td.dataset.day), title);

test('an occurrence skipped in the month leaves its day, and Undo brings it back with the focus', async t => {
  const server = await startServer(t, { data: [entry({ template_type: 'event', title: 'Lesson', frequency: 'weekly',
                                                       event_date: zonedInstant(ZONE, '2027-03-02', '17:00'), details: { room: 4 } })] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  const tuesdays = ['2027-03-02', '2027-03-09', '2027-03-16', '2027-03-23', '2027-03-30'];
  assert.deepEqual(await daysOf(page, 'Lesson'), tuesdays);

  const day = page.locator('td[data-day="2027-03-09"] li');
  await day.hover();
  await day.getByRole('button', { name: 'Skip “Lesson” on Tue 9 Mar' }).click();
  await page.locator('td[data-day="2027-03-09"] .cal-item').waitFor({ state: 'detached' });
  assert.deepEqual(await daysOf(page, 'Lesson'), tuesdays.filter(d => d !== '2027-03-09'));
  const toast = page.locator('.toast').filter({ hasText: 'Skipped “Lesson” on Tue 9 Mar.' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Undo', 'the button pressed is gone: Undo has the focus');
  await waitForData(server, data => skippedOf(data)?.join() === '2027-03-09' && data[0].details.room === 4);
  assert.equal(await page.locator('#result-count').textContent(), '1 dated entry in March 2027');

  await toast.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => skippedOf(data)?.length === 0);
  await page.waitForFunction(() => document.activeElement.dataset.key?.endsWith(':2027-03-09'));
  assert.deepEqual(await daysOf(page, 'Lesson'), tuesdays);

  // From the keyboard: "s" on the item skips it; the first one skipped leaves the series' date.
  await page.locator('td[data-day="2027-03-02"] .cal-item').focus();
  await page.keyboard.press('s');
  await waitForData(server, data => skippedOf(data)?.join() === '2027-03-02');
  assert.deepEqual(await daysOf(page, 'Lesson'), tuesdays.slice(1));
  assert.equal(Date.parse((await server.readData())[0].event_date), Date.parse(zonedInstant(ZONE, '2027-03-02', '17:00')));

  // The series moved a day later takes its skipped day along.
  await page.locator('td[data-day="2027-03-09"] .cal-item').focus();
  await page.keyboard.press('Alt+ArrowRight');
  await waitForData(server, data => skippedOf(data)?.join() === '2027-03-03');
  assert.deepEqual(await daysOf(page, 'Lesson'), ['2027-03-10', '2027-03-17', '2027-03-24', '2027-03-31']);
  assert.deepEqual(page.problems, []);
});

test('the reader skips the occurrence it was opened on, lists the days skipped and brings each back', async t => {
  const today = localDay(ZONE);
  const server = await startServer(t, { data: [entry({ template_type: 'event', title: 'Swim', frequency: 'daily',
                                                       event_date: `${today}T00:00:00Z`,
                                                       details: { skipped: [localDay(ZONE, 3)] } })] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const day = key => page.evaluate(k => new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' })
    .format(new Date(`${k}T12:00:00`)) + (k.slice(0, 4) === String(new Date().getFullYear()) ? '' : ` ${k.slice(0, 4)}`), key);
  await page.locator('.agenda-title', { hasText: 'Swim' }).click();
  const reader = page.getByRole('dialog');
  const skips = reader.getByRole('region', { name: /^Skipped/ });
  assert.match(await skips.textContent(), new RegExp(`This occurrence: ${await day(today)}`));
  assert.deepEqual(await skips.getByRole('listitem').allTextContents(), [`${await day(localDay(ZONE, 3))}×`]);
  assert.equal(await reader.locator('.reader-details').count(), 0, 'the skipped days are not listed again as details');

  await skips.getByRole('button', { name: 'Skip this one' }).click();
  await waitForData(server, data => skippedOf(data)?.join() === [today, localDay(ZONE, 3)].join());
  await skips.getByRole('button', { name: 'Bring it back' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Bring it back', 'the focus stays on the button');
  assert.equal(await skips.getByRole('status').textContent(), `Skipped ${await day(today)}.`);
  assert.equal(await skips.getByRole('listitem').count(), 2);

  await skips.getByRole('button', { name: `Bring back ${await day(localDay(ZONE, 3))}` }).click();
  await waitForData(server, data => skippedOf(data)?.join() === today);
  assert.equal(await skips.getByRole('listitem').count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'reader-skips-heading', 'the button gone, the heading has the focus');

  // Behind the reader, the agenda has gone on to tomorrow's.
  await page.keyboard.press('Escape');
  await page.locator(`.day-group[aria-label="Tomorrow"] .agenda-title`, { hasText: 'Swim' }).waitFor();
  assert.equal(await page.locator('.day-group.today .agenda-title', { hasText: 'Swim' }).count(), 0);
  assert.deepEqual(page.problems, []);
});
