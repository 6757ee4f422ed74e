// Skipping one occurrence of a repeating event: from the month calendar with Undo, and from the
// reader opened on an occurrence in the agenda, with a way back for each day skipped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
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

test('one occurrence changed on its own becomes an entry of its own, which the series skips; Undo and Cancel leave the series whole', async t => {
  const first = localDay(ZONE, -5), at = localDay(ZONE, 2), later = localDay(ZONE, 9);
  const series = entry({ template_type: 'event', title: 'Lesson', frequency: 'weekly', tags: ['music'],
                         event_date: zonedInstant(ZONE, first, '17:00'),
                         details: { room: 4, ends_at: zonedInstant(ZONE, first, '18:00'), skipped: [], rrule: 'FREQ=WEEKLY' } });
  const server = await startServer(t, { data: [series] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const day = key => page.evaluate(k => new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' })
    .format(new Date(`${k}T12:00:00`)) + (k.slice(0, 4) === String(new Date().getFullYear()) ? '' : ` ${k.slice(0, 4)}`), key);
  const lessonsOn = key => page.locator('.day-group').filter({ has: page.locator('.day-date', { hasText: key }) })
    .locator('li', { hasText: 'Lesson' });
  const form = page.locator('#entry-dialog');
  const changeOne = async () => {
    await lessonsOn(at).locator('.agenda-title').click();
    await page.getByRole('dialog').getByRole('button', { name: `Change this one on ${await day(at)}…` }).click();
    await form.waitFor();
    assert.ok(await form.evaluate(f => f.contains(document.activeElement)), 'the focus is in the form');
  };

  // Cancel: nothing changes, and the draft kept is this occurrence's alone.
  await changeOne();
  assert.equal(await page.locator('#form-heading').textContent(), 'New entry');
  assert.deepEqual([await page.inputValue('#f-title'), await page.inputValue('#f-date'), await page.inputValue('#f-time'),
                    await page.inputValue('#f-end-date'), await page.inputValue('#f-end-time'), await page.inputValue('#f-frequency')],
                   ['Lesson', at, '17:00', at, '18:00', '']);
  await page.fill('#f-title', 'Lesson (hall B)');
  await form.getByRole('button', { name: 'Cancel' }).click();
  await page.locator('.toast', { hasText: 'Your change of “Lesson” on' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), `agenda:${series.id}`, 'the focus is back on the occurrence');
  await page.click('#new-entry');
  assert.equal(await page.inputValue('#f-title'), '', 'a plain new entry does not get the draft');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });
  assert.deepEqual(await server.readData(), [series], 'the series is as it was');

  // Added: the series skips the day, and the one-off shows there at its new time.
  await changeOne();
  assert.equal(await page.inputValue('#f-title'), 'Lesson (hall B)', 'the draft of this occurrence is back');
  await page.fill('#f-time', '19:00');
  await page.fill('#f-end-time', '20:00');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await waitForData(server, data => data.length === 2 && data.find(e => e.id === series.id).details.skipped.length === 1);
  const data = await server.readData();
  const made = data.find(e => e.id !== series.id), kept = data.find(e => e.id === series.id);
  assert.deepEqual(kept.details.skipped, [at]);
  const instant = text => new Date(text).toISOString();
  assert.deepEqual({ ...made, id: 'x', created_at: 'x', event_date: instant(made.event_date),
                     details: { ...made.details, ends_at: instant(made.details.ends_at) } }, {
    id: 'x', template_type: 'event', title: 'Lesson (hall B)', description: '', tags: ['music'], frequency: null, status: 'Active',
    event_date: zonedInstant(ZONE, at, '19:00'), created_at: 'x', updated_at: null,
    details: { room: 4, ends_at: zonedInstant(ZONE, at, '20:00'), occurrence_of: { id: series.id, day: at } } });
  await lessonsOn(later).waitFor();
  assert.deepEqual(await lessonsOn(at).allInnerTexts().then(items => items.map(text => text.replace(/\s+/g, ' ').trim())),
                   ['19:00–20:00 Lesson (hall B) event'], 'only the one-off is on the day');
  await page.waitForFunction(id => document.activeElement.dataset.key === `agenda:${id}`, made.id);
  const toast = page.locator('.toast', { hasText: `Changed “Lesson” on ${await day(at)}: it is an entry of its own now` });
  assert.equal(await toast.count(), 1);
  assert.equal(await page.locator('.toast', { hasText: /Skipped|Added/ }).count(), 0, 'one toast says it all');

  // The one-off says where it came from, and the series reads from there.
  await page.keyboard.press('Enter');
  const reader = page.getByRole('dialog');
  assert.equal(await reader.locator('.reader-changed').textContent(), `Changed from the series “Lesson” on ${await day(at)}`);
  assert.equal(await reader.locator('.reader-details').textContent(), 'Detailsroom4', 'the note is not listed again as a detail');
  await reader.getByRole('button', { name: 'Lesson', exact: true }).click();
  await reader.getByRole('heading', { name: 'Lesson', exact: true }).waitFor();
  assert.equal(await reader.locator('.reader-kind .freq').textContent(), 'weekly');
  await page.keyboard.press('Escape');

  // Undo: the one-off is deleted and the occurrence is back.
  await toast.getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.length === 1 && data[0].details.skipped.length === 0);
  await lessonsOn(at).locator('.agenda-title', { hasText: /^Lesson$/ }).waitFor();
  assert.equal(await lessonsOn(at).count(), 1);
  await page.waitForFunction(id => document.activeElement.dataset.key === `agenda:${id}`, series.id);
  assert.deepEqual(page.problems, []);
});

test('a change of one occurrence whose answer was lost is skipped by its series once a listing finds it added', async t => {
  const first = localDay(ZONE, -5), at = localDay(ZONE, 2), later = localDay(ZONE, 9);
  const series = entry({ template_type: 'event', title: 'Lesson', frequency: 'weekly',
                         event_date: zonedInstant(ZONE, first, '17:00'), details: { skipped: [] } });
  const server = await startServer(t, { data: [series] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const form = page.locator('#entry-dialog');
  // The server makes the entry, but its answer is cut off; listings are cut off too while `listings` is false.
  let listings = true;
  await page.route('**/api/entries', async route => {
    if (route.request().method() === 'POST') {
      await route.fetch();
      return route.abort('connectionreset');
    }
    return listings ? route.continue() : route.abort('connectionreset');
  });
  const changeOne = async (day, title) => {
    await page.locator('.day-group').filter({ has: page.locator('.day-date', { hasText: day }) })
      .locator('.agenda-title', { hasText: /^Lesson$/ }).click();
    await page.getByRole('dialog').getByRole('button', { name: /^Change this one on / }).click();
    await form.waitFor();
    assert.equal(await page.inputValue('#f-date'), day);
    await page.fill('#f-title', title);
    await form.getByRole('button', { name: 'Add entry' }).click();
    await form.getByText('The server cannot be reached; nothing was saved.', { exact: false }).waitFor();
  };
  const skipped = data => data.find(e => e.id === series.id).details.skipped;

  // The form still open: the listing that follows turns it into the entry's edit, and the series skips the day.
  await changeOne(at, 'Lesson (hall B)');
  await page.locator('#form-heading', { hasText: 'Edit entry' }).waitFor();
  await waitForData(server, data => data.length === 2 && skipped(data).join() === at);
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  // The form closed and the page left before any listing came: the next visit finds it.
  listings = false;
  await changeOne(later, 'Lesson (hall C)');
  await page.keyboard.press('Escape');
  await page.locator('.toast', { hasText: 'is kept as a draft' }).waitFor();
  assert.deepEqual(skipped(await server.readData()), [at], 'not skipped before it is known to be added');
  listings = true;
  await page.reload();
  await waitForData(server, data => data.length === 3 && skipped(data).join() === [at, later].join());
  await page.locator('.toast', { hasText: 'Changed “Lesson” on' }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('the reader of a changed occurrence does not open its series once that is deleted elsewhere', async t => {
  const first = localDay(ZONE, -5), at = localDay(ZONE, 2);
  const series = entry({ template_type: 'event', title: 'Lesson', frequency: 'weekly',
                         event_date: zonedInstant(ZONE, first, '17:00'), details: { skipped: [at] } });
  const oneOff = entry({ template_type: 'event', title: 'Lesson (hall B)', event_date: zonedInstant(ZONE, at, '19:00'),
                         details: { occurrence_of: { id: series.id, day: at } } });
  await startServer(t, { data: [series, oneOff] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  await page.locator('.agenda-title', { hasText: 'Lesson (hall B)' }).click();
  const reader = page.getByRole('dialog');
  await reader.locator('.reader-changed', { hasText: 'Changed from the series “Lesson”' }).waitFor();

  // Deleted from another tab, which tells this one.
  assert.equal((await fetch(`${BASE}/api/entries/${series.id}`, { method: 'DELETE' })).status, 204);
  await page.evaluate(() => new BroadcastChannel('quorvet-entries').postMessage('changed'));
  await page.locator('.agenda-title', { hasText: /^Lesson$/ }).waitFor({ state: 'detached' });
  await reader.getByRole('button', { name: 'Lesson', exact: true }).click();
  const gone = reader.locator('.reader-changed');
  await gone.filter({ hasText: 'the series is no longer here' }).waitFor();
  assert.ok(await gone.evaluate(p => p === document.activeElement), 'the line that says so has the focus');
  assert.equal(await reader.locator('.reader-title').textContent(), 'Lesson (hall B)');
  assert.deepEqual(page.problems, []);
});
