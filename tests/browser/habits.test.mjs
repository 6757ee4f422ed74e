// A habit's history: days marked or unmarked after the fact, targets per period, the heat maps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { entry, localDay, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
// The label a day carries in the heat maps, "Mon 14 Dec: done".
const label = (key, done) => `${new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' })
  .format(new Date(`${key}T12:00:00Z`))}: ${done ? 'done' : 'not done'}`;

// Clicks the day in the month grid, going back a month first when the day is in the month before.
async function toggleDay(card, key) {
  await card.locator('.hm-month').waitFor(); // the history drawn, else the day would seem to be in the month before
  const day = card.locator('.hm-month').getByRole('button', { name: new RegExp(`^${label(key, true).split(':')[0]}:`) });
  if (await day.count() === 0) await card.getByRole('button', { name: 'Previous month' }).click();
  await day.click();
}

test('a forgotten day marked later joins the streak, and unmarking a day breaks it', async t => {
  const day = n => localDay(ZONE, n);
  const server = await startServer(t, { data: [entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily',
                                                        details: { done: [day(-3), day(-2), day(0)] } })] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  const card = page.locator('.card', { hasText: 'Stretch' });
  const streak = card.locator('.streak');
  assert.equal(await streak.textContent(), '1-day streak');

  await card.getByText('History').click();
  // Opened, the history takes the whole row instead of spilling over the cards beside it.
  const [cardBox, rowBox] = [await card.boundingBox(), await page.locator('.cards').boundingBox()];
  assert.ok(Math.abs(cardBox.width - rowBox.width) < 1, `card ${cardBox.width} px in a row of ${rowBox.width} px`);
  assert.equal(await card.locator('.history-body').evaluate(el => [...el.childNodes].filter(n => n.nodeType === Node.TEXT_NODE).length), 0,
               'nothing stray, such as "null", between the parts of the history');
  await toggleDay(card, day(-1));
  await card.locator('.hm-month').getByRole('button', { name: label(day(-1), true), pressed: true }).waitFor();
  assert.equal(await streak.textContent(), '4-day streak');
  assert.match(await card.locator('.history-stats').textContent(), /Longest streak4 days/);
  // A check-in shows at once; the file has it once the server answered.
  await waitForData(server, ([e]) => isDeepStrictEqual(e.details.done, [day(-3), day(-2), day(-1), day(0)]));

  await toggleDay(card, day(-2));
  await card.locator('.hm-month').getByRole('button', { name: label(day(-2), false), pressed: false }).waitFor();
  assert.equal(await streak.textContent(), '2-day streak');
  assert.equal(await card.locator('details.history').getAttribute('open'), '', 'the history stays open across the change');
  await waitForData(server, ([e]) => isDeepStrictEqual(e.details.done, [day(-3), day(-1), day(0)]));
  assert.deepEqual(page.problems, []);
});

test('a weekly habit with a target of 3 counts a week as met only with three check-ins', async t => {
  // The week before this one holds three check-ins; the week before that, two.
  const monday = localDay(ZONE, -((new Date(`${localDay(ZONE)}T12:00:00Z`).getUTCDay() + 6) % 7));
  const at = n => new Date(Date.parse(`${monday}T12:00:00Z`) + n * 86400000).toISOString().slice(0, 10);
  const done = [at(-14), at(-12), at(-7), at(-6), at(-4)];
  const server = await startServer(t, { data: [entry({ template_type: 'habit', title: 'Swim', frequency: 'weekly',
                                                        details: { target: 3, done } })] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  const card = page.locator('.card', { hasText: 'Swim' });
  assert.equal(await card.locator('.streak').textContent(), '1-week streak');
  assert.equal(await card.locator('.progress').textContent(), '0 of 3 this week');

  await card.getByText('History').click();
  const stats = card.locator('.history-stats');
  assert.match(await stats.textContent(), /Completion50% \(1 of 2 weeks\)/);
  // The year map names each day, done or not.
  const year = card.locator('.hm-year');
  await year.getByRole('img', { name: label(at(-6), true) }).waitFor();
  await year.getByRole('img', { name: label(at(-5), false) }).waitFor();
  assert.match(await year.locator('h4').textContent(), /5 check-ins/);

  await card.getByLabel('Times a week').fill('2');
  await card.getByLabel('Times a week').press('Tab');
  await card.locator('.streak', { hasText: '2-week streak' }).waitFor();
  await waitForData(server, ([e]) => e.details.target === 2);
  assert.match(await card.locator('.history-stats').textContent(), /Completion100% \(2 of 2 weeks\)/);

  // A target that is not a whole number of at least 1 is refused with the reason, and nothing is sent.
  for (const typed of ['0', '1.5']) {
    await card.getByLabel('Times a week').fill(typed);
    await card.getByLabel('Times a week').press('Tab');
    assert.equal(await card.getByLabel('Times a week').evaluate(input => input.validationMessage),
                 'A target is a whole number of at least 1.', typed);
  }
  await card.getByLabel('Times a week').fill('2');
  await card.getByLabel('Times a week').press('Tab');
  assert.equal(await card.getByLabel('Times a week').evaluate(input => input.validationMessage), '');
  assert.equal((await server.readData())[0].details.target, 2);
});

test('a target half typed is not wiped by the page bringing its clock texts up to date', async t => {
  const server = await startServer(t, { data: [entry({ template_type: 'habit', title: 'Swim', frequency: 'weekly' })] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  await page.clock.install();
  await page.reload();
  const card = page.locator('.card', { hasText: 'Swim' });
  await card.getByText('History').click();
  await card.getByLabel('Times a week').fill('3');
  await page.clock.runFor('01:05');
  assert.equal(await card.getByLabel('Times a week').inputValue(), '3');
  await card.getByLabel('Times a week').press('Tab');
  await card.locator('.progress', { hasText: '0 of 3 this week' }).waitFor();
  await waitForData(server, ([e]) => e.details.target === 3);
  // Once the field is left, the minute's refresh goes on.
  await page.clock.runFor('01:05');

  // The list loaded again (the page came back into view) while a target is typed: the card is
  // drawn anew, and the target typed is taken as the field is left.
  await card.getByLabel('Times a week').fill('4');
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.clock.runFor(100);
  await card.locator('.progress', { hasText: '0 of 4 this week' }).waitFor();
  await waitForData(server, ([e]) => e.details.target === 4);
  assert.deepEqual(page.problems, []);
});

test('past midnight with a target half typed, the other habits are drawn for the new day', async t => {
  // 23:59 in Berlin; Stretch done today.
  const server = await startServer(t, { data: [
    entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily', details: { done: ['2027-03-10'] } }),
    entry({ template_type: 'habit', title: 'Swim', frequency: 'weekly' }),
  ] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  await page.clock.install({ time: new Date('2027-03-10T22:59:00Z') });
  await page.reload();
  const swim = page.locator('.card', { hasText: 'Swim' });
  await swim.getByText('History').click();
  await swim.getByLabel('Times a week').fill('3');
  await page.clock.runFor('02:05');
  const check = page.getByRole('button', { name: /: Stretch$/ });
  assert.equal(await check.getAttribute('aria-pressed'), 'false', 'Stretch is not done on the new day');
  assert.equal(await swim.getByLabel('Times a week').inputValue(), '3');
  // The click leaves the target field, which takes the 3, and checks Stretch in on the new day.
  await check.click();
  await waitForData(server, data => data.find(e => e.title === 'Stretch').details.done.length === 2 &&
                                    data.find(e => e.title === 'Swim').details.target === 3);
  assert.deepEqual((await server.readData()).find(e => e.title === 'Stretch').details.done, ['2027-03-10', '2027-03-11']);
  assert.deepEqual(page.problems, []);
});

// The label of a day in the month and the year, for the other states a day can be in.
const stateLabel = (key, state) => label(key, true).replace(/done$/, state);

test('a day skipped keeps the streak: chosen in the month by keyboard, or with "Skip today" on the card', async t => {
  const day = n => localDay(ZONE, n);
  const server = await startServer(t, { data: [entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily',
                                                        details: { done: [day(-3), day(-2), day(0)], note: 'mat' } })] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  const card = page.locator('.card', { hasText: 'Stretch' });
  const streak = card.locator('.streak');
  assert.equal(await streak.textContent(), '1-day streak');

  await card.getByText('History').click();
  await card.locator('.hm-month').waitFor();
  if (await card.locator('.hm-month').getByRole('button', { name: new RegExp(`^${label(day(-1), true).split(':')[0]}:`) }).count() === 0) {
    await card.getByRole('button', { name: 'Previous month' }).click();
  }
  // "A click marks": Done, or by the arrow keys, Skipped; the focus stays on the choice as the month is drawn anew.
  const marks = card.getByRole('group', { name: 'A click marks' });
  await marks.getByLabel('Done').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await marks.getByLabel('Skipped').isChecked(), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), `hmark:${(await server.readData())[0].id}:skipped`);
  await card.locator('.hm-month').getByRole('button', { name: label(day(-1), false) }).press('Enter');
  await card.locator('.hm-month').getByRole('button', { name: stateLabel(day(-1), 'skipped'), pressed: true }).waitFor();
  assert.equal(await streak.textContent(), '3-day streak', 'the skipped day carries the streak across, adding nothing');
  assert.match(await card.locator('.history-stats').textContent(), /Longest streak3 days.*Completion100% \(3 of 3 days\)/);
  await card.locator('.hm-year').getByRole('img', { name: stateLabel(day(-1), 'skipped') }).waitFor();
  await waitForData(server, ([e]) => isDeepStrictEqual(e.details, { done: [day(-3), day(-2), day(0)], note: 'mat', skipped: [day(-1)] }));

  // The choice is kept as the card is drawn anew; in "Skipped", a done day is pressed once skipped too.
  assert.equal(await marks.getByLabel('Skipped').isChecked(), true);
  await card.locator('.hm-month').getByRole('button', { name: label(day(0), true) }).click();
  await card.locator('.hm-month').getByRole('button', { name: `${label(day(0), true)}, skipped too`, pressed: true }).waitFor();
  assert.equal(await streak.textContent(), '3-day streak', 'a day done and skipped counts as done');
  await card.locator('.hm-month').getByRole('button', { name: `${label(day(0), true)}, skipped too` }).click();
  // Back on "Done", a click marks a day done as it always did.
  await marks.getByLabel('Done').check();
  await card.locator('.hm-month').getByRole('button', { name: stateLabel(day(-1), 'skipped'), pressed: false }).click();
  await card.locator('.hm-month').getByRole('button', { name: `${label(day(-1), true)}, skipped too`, pressed: true }).waitFor();
  await waitForData(server, ([e]) => isDeepStrictEqual(e.details.done, [day(-3), day(-2), day(-1), day(0)]) &&
                                     isDeepStrictEqual(e.details.skipped, [day(-1)]));

  // "Skip today" on the card, by keyboard: a toggle, the focus kept on it; not offered while today is done.
  assert.equal(await card.getByRole('button', { name: 'Skip today for “Stretch”' }).count(), 0);
  await card.getByRole('button', { name: 'Done today: Stretch' }).click(); // today undone, then skipped
  await card.getByRole('button', { name: 'Skip today for “Stretch”' }).press('Space');
  const skipped = card.getByRole('button', { name: 'Skipped today for “Stretch”', pressed: true });
  await skipped.waitFor();
  assert.equal(await skipped.evaluate(b => b === document.activeElement), true);
  assert.equal(await streak.textContent(), '3-day streak', 'today skipped carries the streak from yesterday');
  await waitForData(server, ([e]) => isDeepStrictEqual(e.details.skipped, [day(-1), day(0)]) && !e.details.done.includes(day(0)));
  assert.deepEqual(page.problems, []);
});

test('a pause shows on the card and in the history, survives a reload, and ends the day before it is resumed', async t => {
  const day = n => localDay(ZONE, n);
  const server = await startServer(t, { data: [
    entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily', details: { done: [day(-2), day(-1)] } }),
    entry({ template_type: 'habit', title: 'Swim', frequency: 'daily', details: { done: [day(-6), day(-5)], paused: [[day(-4), null]] } }),
  ] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  const stretch = page.locator('.card', { hasText: 'Stretch' });
  const swim = page.locator('.card', { hasText: 'Swim' });
  const since = key => `Paused since ${label(key, true).split(':')[0]}`;

  // Paused from today, by keyboard: the check-in gives way to "Paused since", the focus stays on the button.
  await stretch.getByRole('button', { name: 'Pause “Stretch”' }).press('Enter');
  await stretch.getByText(since(day(0))).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Resume “Stretch”');
  assert.equal(await stretch.getByRole('button', { name: /^(Mark done|Done today):/ }).count(), 0, 'no check-in while paused');
  assert.equal(await stretch.locator('.streak').textContent(), '2-day streak');
  await page.locator('.toast', { hasText: 'Paused “Stretch”.' }).waitFor();
  await waitForData(server, data => isDeepStrictEqual(data.find(e => e.title === 'Stretch').details.paused, [[day(0), null]]));
  // Undo takes the pause away whole.
  await page.locator('.toast', { hasText: 'Paused “Stretch”.' }).getByRole('button', { name: 'Undo' }).click();
  await stretch.getByRole('button', { name: 'Mark done: Stretch' }).waitFor();
  await waitForData(server, data => !('paused' in data.find(e => e.title === 'Stretch').details));

  // A pause begun four days ago: the card, the month and the year say so, the streak carries over it.
  assert.equal(await swim.getByText(since(day(-4))).count(), 1);
  assert.equal(await swim.locator('.streak').textContent(), '2-day streak');
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  await swim.getByText(since(day(-4))).waitFor();
  await swim.getByText('History').click();
  const stats = swim.locator('.history-stats');
  assert.equal(await stats.locator('div', { hasText: 'Paused' }).locator('dd').textContent(), `since ${label(day(-4), true).split(':')[0]}`);
  assert.match(await stats.textContent(), /Completion100% \(2 of 2 days\)/, 'the days paused are left out');
  await swim.locator('.hm-year').getByRole('img', { name: stateLabel(day(-2), 'paused') }).waitFor();
  await swim.locator('.hm-month').getByRole('button', { name: stateLabel(day(0), 'paused') }).waitFor();

  // Resumed today: the pause ends yesterday, the check-in is back, and both survive a reload.
  await swim.getByRole('button', { name: 'Resume “Swim”' }).click();
  await swim.getByRole('button', { name: 'Mark done: Swim' }).waitFor();
  await waitForData(server, data => isDeepStrictEqual(data.find(e => e.title === 'Swim').details.paused, [[day(-4), day(-1)]]));
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await swim.getByText(/Paused since/).count(), 0);
  assert.equal(await swim.locator('.streak').textContent(), '2-day streak', 'today is still open');
  await swim.getByText('History').click();
  const range = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' })
    .formatRange(new Date(`${day(-4)}T12:00:00Z`), new Date(`${day(-1)}T12:00:00Z`));
  // Spaces as the browser's own formatter puts them may differ from this one's.
  assert.equal((await stats.locator('div', { hasText: 'Paused' }).locator('dd').textContent()).replace(/\s/g, ' '), range.replace(/\s/g, ' '));
  await swim.locator('.hm-month').getByRole('button', { name: label(day(0), false) }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('where weeks start on Sunday, a weekly habit counts its weeks from Sunday and its month is laid out so', async t => {
  // Swim done on Monday 1 and Sunday 7 March: one week from Monday, two from Sunday. Today is
  // Wednesday 10 March.
  const data = [entry({ template_type: 'habit', title: 'Swim', frequency: 'weekly', details: { done: ['2027-03-01', '2027-03-07'] } })];
  for (const [locale, streak, letters, blanks] of [['en-GB', '1-week streak', 'MTWTFSS', 0],
                                                   ['en-US', '2-week streak', 'SMTWTFS', 1]]) {
    await t.test(locale, async t => {
      await startServer(t, { data });
      const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE, locale });
      await page.clock.install({ time: new Date('2027-03-10T11:00:00Z') });
      await page.reload();
      const card = page.locator('.card', { hasText: 'Swim' });
      await card.getByText(streak).waitFor();
      await card.getByText('History').click();
      await card.locator('.hm-month').waitFor();
      assert.equal((await card.locator('.hm-weekdays span').allTextContents()).join(''), letters);
      assert.equal(await card.locator('.hm-month .hm-grid .hm-blank').count(), blanks, 'March 2027 begins on a Monday');
      assert.deepEqual(page.problems, []);
    });
  }
});

test('an Undo pressed while another change of the habit is on its way waits for it, and both stay', async t => {
  const day = n => localDay(ZONE, n);
  const server = await startServer(t, { data: [entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily' })] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  const card = page.locator('.card', { hasText: 'Stretch' });
  await card.getByRole('button', { name: 'Pause “Stretch”' }).click();
  await waitForData(server, ([e]) => Array.isArray(e.details.paused));

  // Yesterday marked in the history, its save held on the way while Undo is pressed.
  let release;
  const held = new Promise(resolve => { release = resolve; });
  await page.route('**/api/entries/*', async route => { await held; await route.continue(); });
  await card.getByText('History').click();
  await card.locator('.hm-month').waitFor();
  await toggleDay(card, day(-1));
  await page.locator('.toast', { hasText: 'Paused “Stretch”.' }).getByRole('button', { name: 'Undo' }).click();
  release();
  await waitForData(server, ([e]) => !('paused' in e.details) && isDeepStrictEqual(e.details.done, [day(-1)]));
  await card.getByRole('button', { name: 'Mark done: Stretch' }).waitFor();
  assert.deepEqual(page.problems, []);
});
