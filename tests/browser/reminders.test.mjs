// Reminders: asked for only when turned on, one notification per occurrence, across reloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, localDay, openPage, startServer } from './harness.mjs';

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
  await page.getByLabel(/Remind me of events and habits/).check();
  await page.waitForFunction(() => window.notes.length >= 3);
  assert.equal(await page.evaluate(() => window.asked), 1);
  assert.deepEqual((await notes(page)).filter(n => n !== 'Soon'), ['1 habit still to do', 'Daily check', 'Past call']);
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
  assert.equal((await notes(page)).length, 4);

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
