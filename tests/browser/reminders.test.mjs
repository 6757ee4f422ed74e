// Reminders: asked for only when turned on, one notification per occurrence, across reloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, localDay, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

// Every notification the page makes is recorded in window.notes (and kept in window.shown, where
// its onclick can be called as a click on it would); asking for leave counts in
// window.asked and gives the browser's own answer, or `answer` when one is given.
async function observeNotifications(page, answer = null) {
  await page.context().addInitScript(answer => {
    const Real = window.Notification;
    window.notes = [];
    window.shown = []; // the notifications themselves, to be clicked
    window.asked = 0;
    window.Notification = class {
      constructor(title, options = {}) {
        window.notes.push({ title, ...options, at: Date.now() });
        this.title = title;
        window.shown.push(this);
      }
      close() {}
      static get permission() { return answer ?? Real.permission; }
      static requestPermission() { window.asked += 1; return answer ? Promise.resolve(answer) : Real.requestPermission(); }
    };
  }, answer);
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
}

const notes = page => page.evaluate(() => window.notes.map(n => n.title).sort());

test('reminders ask for leave when turned on, then remind of each due event once', async t => {
  const now = Date.now();
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Past call', event_date: new Date(now - 60000).toISOString() }),
    entry({ template_type: 'event', title: 'Soon', event_date: new Date(now + 12000).toISOString() }),
    entry({ template_type: 'event', title: 'Daily check', frequency: 'daily', event_date: new Date(now - 86400000 - 30000).toISOString() }),
    entry({ template_type: 'event', title: 'Long ago', event_date: new Date(now - 3 * 3600000).toISOString() }),
    entry({ template_type: 'event', title: 'All day', event_date: `${localDay('Europe/Berlin')}T00:00:00Z` }),
    entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily' }),
    entry({ template_type: 'habit', title: 'Read', frequency: 'daily', details: { done: [localDay('Europe/Berlin')] } }),
  ] });
  const page = await openPage(t);
  await page.context().grantPermissions(['notifications'], { origin: BASE });
  await observeNotifications(page);
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.asked), 0, 'nothing is asked before reminders are turned on');
  assert.deepEqual(await notes(page), []);

  await page.locator('#reminder-menu summary').click();
  await page.getByLabel('Habits not yet done, at').fill('00:00');
  await page.getByLabel('Events without a time, at').fill('00:00');
  await page.getByLabel(/Remind me of events and habits/).check();
  await page.waitForFunction(() => window.notes.length >= 4);
  assert.equal(await page.evaluate(() => window.asked), 1);
  assert.deepEqual((await notes(page)).filter(n => n !== 'Soon'), ['1 habit still to do', 'All day', 'Daily check', 'Past call']);
  assert.equal(await page.evaluate(() => window.notes.find(n => n.title === 'All day').body), 'Today, all day');
  assert.equal(await page.evaluate(() => window.notes.find(n => n.title === '1 habit still to do').body), 'Stretch');
  // A click on one opens its event; on the habits' one, the habits.
  const click = title => page.evaluate(title => window.shown.find(n => n.title === title).onclick(), title);
  await click('Past call');
  await page.getByRole('dialog', { name: 'Past call' }).waitFor();
  // With another entry open in the reader, the one clicked takes its place.
  await click('Daily check');
  await page.getByRole('dialog', { name: 'Daily check' }).waitFor();
  await page.keyboard.press('Escape');
  await click('1 habit still to do');
  await page.waitForFunction(() => new URLSearchParams(location.search).get('view') === 'habits');
  await page.locator('.card', { hasText: 'Stretch' }).waitFor();
  // The one still to come is shown at its time, not before.
  await page.waitForFunction(() => window.notes.some(n => n.title === 'Soon'), null, { timeout: 15000 });
  const soon = await page.evaluate(() => window.notes.find(n => n.title === 'Soon').at);
  assert.ok(soon >= now + 12000 && soon < now + 14000, `shown ${soon - now} ms after the start`);
  assert.equal((await notes(page)).length, 5);

  // A reload and a second tab remind of nothing again; the setting is kept.
  await page.reload();
  const other = await page.context().newPage();
  await other.goto(BASE);
  await page.waitForTimeout(1500);
  assert.deepEqual(await notes(page), []);
  assert.deepEqual(await notes(other), []);
  assert.equal(await page.getByLabel(/Remind me of events and habits/).isChecked(), true);
  assert.equal(await page.evaluate(() => window.asked), 0);
});

test('refused leave leaves reminders off and says how to allow them', async t => {
  await startServer(t);
  const page = await openPage(t);
  await observeNotifications(page, 'denied');
  await page.locator('#reminder-menu summary').click();
  await page.getByLabel(/Remind me of events and habits/).click();
  await page.locator('#reminders-error').waitFor();
  assert.match(await page.locator('#reminders-error').textContent(), /blocked for this page/);
  assert.equal(await page.getByLabel(/Remind me of events and habits/).isChecked(), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvet.reminders')), null);
});

test('a timed event can remind ahead of its start, as chosen in the menu and kept across reloads', async t => {
  const now = Date.now();
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'In nine minutes', event_date: new Date(now + 9 * 60000).toISOString() }),
    entry({ template_type: 'event', title: 'In two hours', event_date: new Date(now + 2 * 3600000).toISOString() }),
  ] });
  const page = await openPage(t);
  await page.context().grantPermissions(['notifications'], { origin: BASE });
  await observeNotifications(page);
  await page.locator('#reminder-menu summary').click();
  await page.getByLabel('Habits not yet done, at').fill('23:59');
  await page.getByLabel(/Remind me of events and habits/).check();
  await page.waitForTimeout(300);
  assert.deepEqual(await notes(page), [], 'at their start, neither is due yet');

  await page.getByLabel('Events with a time of day').selectOption('10');
  await page.waitForFunction(() => window.notes.length === 1);
  const [note] = await page.evaluate(() => window.notes);
  assert.equal(note.title, 'In nine minutes');
  assert.match(note.body, /, in (9|10) min$/);
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.getByLabel('Events with a time of day').inputValue(), '10');
  await page.waitForTimeout(500);
  assert.deepEqual(await notes(page), [], 'the reminder shown is not shown again');
  assert.deepEqual(page.problems, []);
});

test('a habit paused gets no reminder, from the day it is paused until it is resumed', async t => {
  // 19:30 in Berlin on Wednesday 10 March 2027; the habits are reminded of at 20:00.
  await startServer(t, { data: [
    entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily' }),
    entry({ template_type: 'habit', title: 'Read', frequency: 'daily', details: { paused: [['2027-03-08', null]] } }),
    entry({ template_type: 'habit', title: 'Walk', frequency: 'daily', details: { skipped: ['2027-03-10'] } }),
  ] });
  const page = await openPage(t, { path: '/?view=habits' });
  await page.context().grantPermissions(['notifications'], { origin: BASE });
  await page.clock.install({ time: new Date('2027-03-10T18:30:00Z') });
  await observeNotifications(page);
  await page.locator('#reminder-menu summary').click();
  await page.getByLabel('Habits not yet done, at').fill('20:00');
  await page.getByLabel(/Remind me of events and habits/).check();
  await page.locator('#reminder-menu summary').click();
  await page.clock.runFor('31:00');
  assert.deepEqual(await page.evaluate(() => window.notes.map(n => [n.title, n.body])), [['1 habit still to do', 'Stretch']],
                   'neither the paused habit nor the one skipped today');

  // Stretch paused, Read resumed: the next evening reminds of Read and Walk only.
  await page.getByRole('button', { name: 'Pause “Stretch”' }).click();
  await page.getByRole('button', { name: 'Resume “Read”' }).click();
  await page.getByRole('button', { name: 'Mark done: Read' }).waitFor();
  await page.getByRole('button', { name: 'Resume “Stretch”' }).waitFor();
  await page.clock.runFor('24:00:00');
  const names = await page.evaluate(() => window.notes.map(n => [n.title, n.body.split(', ').sort().join(', ')]));
  assert.deepEqual(names, [['1 habit still to do', 'Stretch'], ['2 habits still to do', 'Read, Walk']]);
  assert.deepEqual(page.problems, []);
});

test('the form’s Remind choice keeps an event’s own notice in its details, and the menu keeps the all-day time', async t => {
  const tomorrow = localDay('Europe/Berlin', 1);
  const server = await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Bins', frequency: 'weekly', event_date: `${tomorrow}T00:00:00Z` }),
    entry({ template_type: 'event', title: 'Dentist', event_date: '2031-05-06T07:30:00Z', details: { place: 'Elm Street' } }),
    entry({ template_type: 'event', title: 'Train', event_date: '2031-05-07T07:30:00Z', details: { remind_before: 30, seat: 12 } }),
  ] });
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  const card = title => page.locator('.card', { hasText: title });
  const stored = async title => (await server.readData()).find(e => e.title === title).details;
  const edit = async (title, choice) => {
    await card(title).getByRole('button', { name: `Edit “${title}”` }).click();
    if (choice) await form.getByLabel('Remind').selectOption({ label: choice });
    await form.getByRole('button', { name: 'Save changes' }).click();
    await form.waitFor({ state: 'hidden' });
  };

  await edit('Dentist', '1 day before');
  await waitForData(server, data => data.find(e => e.title === 'Dentist').details.remind_before === 1440);
  assert.deepEqual(await stored('Dentist'), { place: 'Elm Street', remind_before: 1440 });
  await card('Dentist').locator('.notice-mark', { hasText: 'Reminder: 1 day before' }).waitFor();
  assert.deepEqual(await card('Dentist').locator('.details dt').allTextContents(), ['place']);
  // Opened again, the notice is in the choice and not among the detail fields.
  await card('Dentist').getByRole('button', { name: 'Edit “Dentist”' }).click();
  assert.equal(await form.getByLabel('Remind').inputValue(), '1440');
  assert.deepEqual(await form.locator('.row-name').evaluateAll(rows => rows.map(r => r.value)), ['place']);
  await form.getByLabel('Remind').selectOption({ label: 'Never' });
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.find(e => e.title === 'Dentist').details.remind_before === false);
  await card('Dentist').locator('.notice-mark', { hasText: 'No reminder' }).waitFor();
  await edit('Dentist', 'Default');
  await waitForData(server, data => !('remind_before' in data.find(e => e.title === 'Dentist').details));

  // A notice the choice does not list shows as it is, and an edit of something else keeps it.
  await card('Train').getByRole('button', { name: 'Edit “Train”' }).click();
  assert.equal(await form.getByLabel('Remind').locator('option:checked').textContent(), '30 min before');
  await form.getByLabel('Title').fill('Train to Leeds');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'Train to Leeds'));
  assert.deepEqual(await stored('Train to Leeds'), { remind_before: 30, seat: 12 });

  // A new event gets the choice once it has a day; clearing the day takes the notice along.
  await page.keyboard.press('n');
  await form.getByLabel('Title').fill('Party');
  assert.equal(await form.getByLabel('Remind').isVisible(), false, 'no reminder without a date');
  await form.getByLabel('Event day').fill('2031-06-01');
  await form.getByLabel('Remind').selectOption({ label: '1 week before' });
  await form.getByRole('button', { name: 'Clear the event date' }).click();
  assert.equal(await form.getByLabel('Remind').isVisible(), false);
  await form.getByLabel('Event day').fill('2031-06-01');
  assert.equal(await form.getByLabel('Remind').inputValue(), '', 'back to the default');
  await form.getByLabel('Remind').selectOption({ label: '1 week before' });
  await form.getByRole('button', { name: 'Add entry' }).click();
  await waitForData(server, data => data.find(e => e.title === 'Party')?.details.remind_before === 10080);

  // The menu's time for events without a time, and the day before, are kept across a reload, and
  // remind of tomorrow's bin day at once.
  await page.context().grantPermissions(['notifications'], { origin: BASE });
  await observeNotifications(page);
  await page.locator('#reminder-menu summary').click();
  await page.getByLabel('Events without a time, at').fill('00:00');
  await page.getByLabel('Which day events without a time remind').selectOption({ label: 'the day before' });
  await page.getByLabel(/Remind me of events and habits/).check();
  await page.waitForFunction(() => window.notes.some(n => n.title === 'Bins'));
  assert.deepEqual(await page.evaluate(() => window.notes.map(n => [n.title, n.body])), [['Bins', 'Tomorrow, all day']]);
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.getByLabel('Events without a time, at').inputValue(), '00:00');
  assert.equal(await page.getByLabel('Which day events without a time remind').inputValue(), '1');
  await page.waitForTimeout(500);
  assert.deepEqual(await notes(page), [], 'not reminded twice');
  assert.deepEqual(page.problems, []);
});

test('an entry without a date keeps remind_before among its detail fields, to be seen and changed there', async t => {
  const server = await startServer(t, { data: [
    entry({ template_type: 'note', title: 'Recipe', details: { remind_before: 60, oven: 200 } }),
  ] });
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  await page.locator('.card', { hasText: 'Recipe' }).getByRole('button', { name: 'Edit “Recipe”' }).click();
  assert.equal(await form.getByLabel('Remind').isVisible(), false);
  const names = await form.locator('.row-name').evaluateAll(rows => rows.map(r => r.value));
  assert.deepEqual([...names].sort(), ['oven', 'remind_before']);
  await form.getByLabel(`Value of field ${names.indexOf('remind_before') + 1}`).fill('90');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data[0].details.remind_before === 90);
  assert.deepEqual(page.problems, []);
});
