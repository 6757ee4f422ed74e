// Late entries: listed on top of the agenda, to be finished there, and marked on their cards as the
// clock passes their time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const dayOnly = offset => `${localDay(ZONE, offset)}T00:00:00Z`;
const at = (offset, time) => zonedInstant(ZONE, localDay(ZONE, offset), time);

test('the agenda lists late tasks on top, not past events or repeating ones, and finishes them there', async t => {
  const passport = entry({ template_type: 'task', title: 'Renew passport', event_date: dayOnly(-3) });
  const server = await startServer(t, { data: [
    passport,
    entry({ template_type: 'task', title: 'Call the bank', event_date: at(-2, '09:00') }),
    entry({ template_type: 'event', title: 'Book club', event_date: at(-3, '19:00') }),
    entry({ template_type: 'task', title: 'Bins out', frequency: 'weekly', event_date: dayOnly(-10) }),
    entry({ template_type: 'task', title: 'Today, all day', event_date: dayOnly(0) }),
    entry({ template_type: 'task', title: 'Done last week', event_date: dayOnly(-5), details: { done_at: new Date().toISOString() } }),
  ] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE, viewport: { width: 360, height: 800 } });
  const headings = () => page.locator('.agenda-heading').allTextContents();
  const late = page.locator('.day-group.overdue .agenda-item');
  assert.deepEqual(await headings(), ['Overdue', 'Upcoming']);
  assert.deepEqual(await late.evaluateAll(items => items.map(i => i.innerText.replace(/\s+/g, ' '))), [
    `${shortDay(-2)} 09:00 Call the bank 2 days late`,
    `${shortDay(-3)} Renew passport 3 days late`,
  ], 'on a phone the kind gives way to the title');
  assert.equal(await page.locator('#result-count').textContent(), '5 dated entries, 2 overdue');
  for (const box of await late.evaluateAll(items => items.map(i => i.getBoundingClientRect().right))) {
    assert.ok(box <= 360, 'the item fits a phone screen');
  }
  // The past keeps the rest: the event that happened, not the late tasks.
  await page.getByRole('button', { name: 'Show past (1)' }).click();
  assert.deepEqual(await page.locator('.day-group:not(.overdue) .agenda-title').allTextContents(),
                   ['Today, all day', 'Bins out', 'Book club']);

  await page.getByRole('button', { name: 'Finish “Renew passport”' }).click();
  await waitForData(server, data => typeof data.find(e => e.id === passport.id)?.details?.done_at === 'string');
  assert.deepEqual(await late.locator('.agenda-title').allTextContents(), ['Call the bank']);
  assert.equal(await page.locator('#result-count').textContent(), '4 dated entries, 1 overdue');
  const undo = page.locator('.toast', { hasText: 'Finished “Renew passport”' }).getByRole('button', { name: 'Undo' });
  assert.ok(await undo.evaluate(el => el === document.activeElement), 'the focus goes to Undo');
  await undo.click();
  await waitForData(server, data => data.find(e => e.id === passport.id)?.details?.done_at === undefined);
  await late.filter({ hasText: 'Renew passport' }).waitFor();
  await page.waitForFunction(id => document.activeElement?.dataset.key === `agenda:${id}`, passport.id,
                             { timeout: 2000 }).catch(() => assert.fail('after Undo the focus is on the entry back in the agenda'));

  // The cards say the same: the late task is marked, the event, the repeating and today's are not.
  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Entries' }).click();
  const marked = await page.locator('.card').evaluateAll(cards => cards
    .filter(c => c.querySelector('.card-when .overdue-mark')).map(c => c.querySelector('.card-read').textContent));
  assert.deepEqual(marked.sort(), ['Call the bank', 'Renew passport']);
  await page.locator('.card', { hasText: 'Renew passport' }).locator('.card-when').getByText('Overdue', { exact: true }).waitFor();

  // The filter row shows only the late ones, and says how many there are.
  const filter = page.getByRole('button', { name: 'Overdue 2' });
  await filter.click();
  await page.waitForURL(/[?&]overdue=1/);
  assert.equal(await filter.getAttribute('aria-pressed'), 'true');
  assert.deepEqual((await page.locator('.card-read').allTextContents()).sort(), ['Call the bank', 'Renew passport']);
  assert.equal(await page.locator('#result-count').textContent(), '2 of 5 entries');
  await page.getByRole('button', { name: /^Finished/ }).click();
  assert.equal(await page.locator('.card-read').textContent(), 'Done last week', 'nothing finished is late: the list shows whole');
  assert.equal(await page.locator('#show-overdue').isHidden(), true);
  assert.deepEqual(page.problems, []);
});

test('an entry with an end is late once its end is over, not while it is under way, says how late from its end, and is put off by it', async t => {
  const server = await startServer(t, { data: [
    entry({ template_type: 'task', title: 'Write the report', event_date: at(-2, '09:00'), details: { ends_at: at(1, '17:00') } }),
    entry({ template_type: 'task', title: 'Pack', event_date: dayOnly(-4), details: { ends_at: dayOnly(-2) } }),
    entry({ template_type: 'task', title: 'Move flat', event_date: at(-3, '09:00'), details: { ends_at: at(-1, '09:00') } }),
  ] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  // Noon today, so that an end at 09:00 yesterday is a day late whatever the hour the test runs at.
  await page.clock.install({ time: new Date(at(0, '12:00')) });
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.deepEqual(await page.locator('.day-group.overdue .agenda-item').evaluateAll(items => items.map(i => i.innerText.replace(/\s+/g, ' '))), [
    `${shortDay(-1)} 09:00 Move flat 1 day late task`,
    `${shortDay(-2)} Pack 2 days late task`,
  ]);
  assert.equal(await page.locator('#result-count').textContent(), '3 dated entries, 2 overdue');
  // Put off to tomorrow, its end is what goes there, its start as many days along.
  await page.getByRole('button', { name: 'Put “Move flat” off to tomorrow' }).click();
  await waitForData(server, data => Date.parse(data.find(e => e.title === 'Move flat').details.ends_at) === Date.parse(at(1, '09:00')));
  assert.equal(Date.parse((await server.readData()).find(e => e.title === 'Move flat').event_date), Date.parse(at(-1, '09:00')));
  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Entries' }).click();
  assert.equal(await page.locator('.card', { hasText: 'Write the report' }).locator('.overdue-mark').count(), 0);
  assert.deepEqual(page.problems, []);
});

test('as the clock passes an entry\'s time, its card is marked in place and the agenda moves it on top', async t => {
  // 09:58 in Berlin, a call due at 10:00 today and a letter due today without a time.
  await startServer(t, { data: [
    entry({ template_type: 'task', title: 'Call the plumber', event_date: '2027-01-12T09:00:00Z' }),
    entry({ template_type: 'task', title: 'Post the letter', event_date: '2027-01-12T00:00:00Z' }),
  ] });
  const page = await openPage(t, { timezoneId: ZONE });
  await page.clock.install({ time: new Date('2027-01-12T08:58:00Z') });
  await page.reload();
  const call = page.locator('.card', { hasText: 'Call the plumber' });
  await call.locator('.card-when').waitFor();
  assert.equal(await page.locator('.overdue-mark').count(), 0);
  // A mark of our own on the element: a card drawn anew would not carry it.
  await call.evaluate(el => { el.dataset.mark = 'kept'; });
  await page.clock.runFor('03:00');
  await call.locator('.overdue-mark').waitFor();
  assert.equal(await call.getAttribute('data-mark'), 'kept');
  assert.equal(await page.locator('.overdue-mark').count(), 1, 'the letter is due all day');

  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Agenda' }).click();
  const late = page.locator('.day-group.overdue .agenda-item');
  assert.deepEqual(await late.locator('.agenda-title').allTextContents(), ['Call the plumber']);
  await late.getByText('1 min late').waitFor();
  await page.clock.runFor('01:00:00');
  await late.getByText('1 h late').waitFor();
  // Past midnight the letter is late as well, the most recently late first.
  await page.clock.runFor('14:00:00');
  await page.locator('#result-count').getByText('2 dated entries, 2 overdue').waitFor();
  assert.deepEqual(await late.locator('.agenda-title').allTextContents(), ['Post the letter', 'Call the plumber']);
  assert.deepEqual(page.problems, []);
});

function shortDay(offset) {
  const key = localDay(ZONE, offset);
  return new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' })
    .format(new Date(`${key}T00:00:00Z`));
}

test('"Another day…" puts a late entry off a week or to a day chosen, and refuses a day gone by', async t => {
  const call = entry({ template_type: 'task', title: 'Call the bank', event_date: at(-2, '09:00') });
  const passport = entry({ template_type: 'task', title: 'Renew passport', event_date: dayOnly(-3) });
  const server = await startServer(t, { data: [call, passport] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const late = page.locator('.day-group.overdue .agenda-title');

  const more = page.locator(`[data-key="put-off-more:${call.id}"]`);
  assert.equal(await more.getAttribute('aria-label'), 'Put “Call the bank” off to another day');
  await more.click();
  await page.getByRole('button', { name: /^In a week: / }).click();
  await waitForData(server, data => Date.parse(data.find(e => e.id === call.id).event_date) === Date.parse(at(7, '09:00')));
  assert.deepEqual(await late.allTextContents(), ['Renew passport']);

  await page.locator(`[data-key="put-off-more:${passport.id}"]`).click();
  const pick = page.getByLabel('Day to put “Renew passport” off to');
  await pick.fill(localDay(ZONE, -1));
  await page.getByRole('button', { name: 'Put off', exact: true }).click();
  await page.getByRole('alert').filter({ hasText: 'Choose today or a day after it.' }).waitFor();
  assert.equal((await server.readData()).find(e => e.id === passport.id).event_date, passport.event_date, 'nothing moved');
  await pick.fill(localDay(ZONE, 10));
  await pick.press('Enter');
  await waitForData(server, data => data.find(e => e.id === passport.id).event_date.startsWith(localDay(ZONE, 10)));
  assert.equal(await late.count(), 0);
  assert.deepEqual(page.problems, []);
});

test('"Another day…" closes as the focus moves on out of it, and stays open, with the day typed, as the Overdue group is drawn anew', async t => {
  // 23:59 in Berlin on 12 Jan: the plumber falls late and the day changes while the bank's menu is open.
  const bank = entry({ template_type: 'task', title: 'Call the bank', event_date: '2027-01-10T09:00:00Z' });
  const plumber = entry({ template_type: 'task', title: 'Call the plumber', event_date: '2027-01-12T22:59:30Z' });
  const server = await startServer(t, { data: [bank, plumber] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE, viewport: { width: 360, height: 800 } });
  await page.clock.install({ time: new Date('2027-01-12T22:59:00Z') });
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  const more = page.locator(`[data-key="put-off-more:${bank.id}"]`);
  const menu = page.locator('details.later-menu', { has: more });
  const pick = page.getByLabel('Day to put “Call the bank” off to');

  // The panel hangs over the rows below: Tab past its last control closes it.
  await more.click();
  await page.getByRole('button', { name: 'Put off', exact: true }).focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Finish “Call the bank”');
  assert.equal(await menu.evaluate(el => el.open), false, 'closed once the focus left it');

  await more.click();
  await pick.fill('2027-01-12');
  await page.clock.runFor('01:00');
  await page.locator('.day-group.overdue .agenda-title', { hasText: 'Call the plumber' }).waitFor();
  assert.equal(await menu.evaluate(el => el.open), true, 'still open');
  assert.equal(await pick.inputValue(), '2027-01-12', 'with the day typed');
  assert.ok(await pick.evaluate(el => el === document.activeElement), 'and the focus in it');
  // It is now the 13th: the 12th is a day gone by.
  await pick.press('Enter');
  await page.getByRole('alert').filter({ hasText: 'Choose today or a day after it.' }).waitFor();
  assert.equal((await server.readData()).find(e => e.id === bank.id).event_date, bank.event_date, 'nothing moved');
  await pick.fill('2027-01-13');
  await pick.press('Enter');
  await waitForData(server, data => Date.parse(data.find(e => e.id === bank.id).event_date) === Date.parse('2027-01-13T09:00:00Z'));
  assert.deepEqual(page.problems, []);
});

test('a late entry put off to tomorrow keeps its time of day, leaves the Overdue group with the focus, and can be undone', async t => {
  const call = entry({ template_type: 'task', title: 'Call the bank', event_date: at(-2, '09:00') });
  const passport = entry({ template_type: 'task', title: 'Renew passport', event_date: dayOnly(-3) });
  const server = await startServer(t, { data: [call, passport] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const late = page.locator('.day-group.overdue .agenda-title');
  const stored = async id => (await server.readData()).find(e => e.id === id).event_date;

  await page.getByRole('button', { name: 'Put “Call the bank” off to tomorrow' }).click();
  await waitForData(server, data => Date.parse(data.find(e => e.id === call.id).event_date) === Date.parse(at(1, '09:00')));
  assert.deepEqual(await late.allTextContents(), ['Renew passport']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), `agenda:${call.id}`,
               'the focus goes with the entry to its new day');
  await page.locator('.toast', { hasText: 'Moved “Call the bank”' }).getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => Date.parse(data.find(e => e.id === call.id).event_date) === Date.parse(at(-2, '09:00')));
  await late.filter({ hasText: 'Call the bank' }).waitFor();

  // A day without a time stays one.
  await page.getByRole('button', { name: 'Put “Renew passport” off to tomorrow' }).click();
  await waitForData(server, data => data.find(e => e.id === passport.id).event_date.startsWith(localDay(ZONE, 1)));
  assert.equal(Date.parse(await stored(passport.id)), Date.parse(dayOnly(1)));
  assert.deepEqual(page.problems, []);
});
