// The page for people who use the keyboard or a screen reader: no rule of axe-core broken in any
// view, light or dark, with the form, its errors and the messages showing; the focus going
// somewhere sensible after a save and on an error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BASE, entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { sampleEntries } from './tools/sample-entries.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// A description with every kind of formatting, shown on a card and in the reader.
// Its links to entries: one to "Trip" (an entry in some tests, missing in others) and one to a
// title no entry has.
const FORMATTED = '# Plan\nSome **bold**, *italic*, ~~struck~~ and `code`; [a link](https://example.org), [[Trip]] and [[Nowhere|a page to come]].\n## Lists\n' +
  '- one\n  - nested\n3. three\n> a quote\n```\nas written\n```\n---\n- [ ] a box\n- [x] **done** box';

async function violations(page, what) {
  if (!await page.evaluate(() => 'axe' in window)) await page.addScriptTag({ path: AXE });
  // Colours are measured once what is fading in (a message rising) has settled; an animation the
  // browser holds back (a page under load, one paused) is waited for two seconds at most.
  await page.evaluate(() => Promise.race([new Promise(resolve => setTimeout(resolve, 2000)), Promise.all(document.getAnimations()
    .filter(a => a.effect?.getComputedTiming().endTime !== Infinity).map(a => a.finished.catch(() => {})))]));
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map(v => `${v.id} (${v.impact}): ${v.help}\n${v.nodes.slice(0, 3).map(n => `    ${n.target.join(' ')}: ${n.failureSummary}`).join('\n')}`));
  return found.map(v => `${what}: ${v}`);
}

test('axe-core finds nothing in any view, light or dark, nor in the form and the messages', async t => {
  // Today is busy: its day in the calendar has more than fit, and a "+N more" for the rest.
  const busy = [10, 11, 12, 13, 14].map(hour => entry({ template_type: 'event', title: `Busy at ${hour}`,
                                                       event_date: zonedInstant('Europe/Berlin', localDay('Europe/Berlin'), `${hour}:00`) }));
  // A task left undone shows as late: on top of the agenda and marked on its card.
  const late = entry({ template_type: 'task', title: 'Post the forms', event_date: `${localDay('Europe/Berlin', -2)}T00:00:00Z` });
  // A habit paused since today, with days skipped and paused before: its card and history show both.
  const day = n => localDay('Europe/Berlin', n);
  const offDays = entry({ template_type: 'habit', title: 'Swim laps', frequency: 'weekly', details: {
    target: 3, done: [day(-8), day(-2)], skipped: [day(-2), day(-1)], paused: [[day(-6), day(-4)], [day(0), null]] } });
  await startServer(t, { data: [...sampleEntries('Europe/Berlin'),
                                entry({ template_type: 'habit', title: 'Stretch', frequency: 'every weekday' }), late, ...busy,
                                entry({ title: 'Formatted notes', description: FORMATTED }), offDays,
                                ...['high', 'medium', 'low'].map(priority => entry({ template_type: 'task', title: `A ${priority} one`,
                                                                                      details: { priority } }))] });
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    const page = await openPage(t, { colorScheme });
    const nav = page.getByRole('navigation', { name: 'Views' });
    for (const view of ['Entries', 'Agenda', 'Calendar', 'Habits']) {
      await nav.getByRole('link', { name: view }).click();
      // What a view folds away is opened too: the agenda's past, a habit's history.
      if (view === 'Agenda') await page.getByRole('button', { name: /^Show past/ }).click();
      if (view === 'Habits') await page.locator('details.history summary').first().click();
      if (view === 'Habits') await page.locator('.card', { hasText: 'Swim laps' }).locator('details.history summary').click();
      if (view === 'Calendar') await page.locator('.cal-more').waitFor();
      if (view === 'Entries') await page.locator('.overdue-mark').waitFor();
      if (view === 'Agenda') await page.locator('.day-group.overdue').waitFor();
      found.push(...await violations(page, `${colorScheme} ${view}`));
      // The calendar by week too, today's with its busy hours and the line of the current time.
      if (view === 'Calendar') {
        await page.getByRole('button', { name: 'Week', exact: true }).click();
        await page.locator('.wk-col.today .wk-now').waitFor();
        found.push(...await violations(page, `${colorScheme} Calendar by week`));
        await page.getByRole('button', { name: 'Month', exact: true }).click();
      }
    }
    await nav.getByRole('link', { name: 'Entries' }).click();
    await page.getByRole('button', { name: /: Morning run$/ }).click();
    await page.locator('.card .danger').first().click();
    await page.route('**/api/entries/*', route => route.fulfill({ status: 404, body: 'No entry has this id.' }));
    // The refused check-in is another habit's: a second change to Morning run while its check-in
    // is still on its way is not sent at all, so it would raise no alert.
    await page.getByRole('button', { name: /: Water the plants$/ }).click();
    await page.locator('.toast.alert').waitFor();
    await page.getByText('Backup', { exact: true }).click();
    found.push(...await violations(page, `${colorScheme} messages and menu`));
    await page.locator('#reminder-menu summary').click();
    found.push(...await violations(page, `${colorScheme} reminders menu`));
    await page.keyboard.press('Escape');
    await page.keyboard.press('n');
    await page.getByRole('dialog').getByRole('button', { name: 'Add entry' }).click();
    await page.getByRole('dialog').getByText('Formatting', { exact: true }).click();
    found.push(...await violations(page, `${colorScheme} form with an error`));
  }
  assert.deepEqual(found, []);
});

test('axe-core finds nothing in the reader, the shortcuts screen, the finished list and the export menu', async t => {
  await startServer(t, { data: [
    entry({ title: 'Trip', description: 'See https://example.org and mailto:a@example.org\nsecond line',
            tags: ['travel'], details: { place: 'Harbour', nested: { rooms: 2, names: ['Ann'] }, legs: [{ from: 'A' }] } }),
    entry({ template_type: 'task', title: 'Done already', details: { done_at: '2025-01-02T03:04:05Z' } }),
    entry({ title: 'Formatted notes', description: FORMATTED }),
  ] });
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    const page = await openPage(t, { colorScheme });
    await page.getByRole('button', { name: 'Trip', exact: true }).click();
    await page.getByRole('dialog', { name: 'Trip' }).waitFor();
    found.push(...await violations(page, `${colorScheme} reader`));
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Formatted notes', exact: true }).click();
    await page.getByRole('dialog', { name: 'Formatted notes' }).waitFor();
    found.push(...await violations(page, `${colorScheme} reader of a formatted description`));
    await page.keyboard.press('Escape');
    await page.keyboard.press('?');
    await page.getByRole('dialog', { name: 'Keyboard shortcuts' }).waitFor();
    found.push(...await violations(page, `${colorScheme} shortcuts`));
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: /^Finished/ }).click();
    await page.getByText('Export', { exact: true }).click();
    found.push(...await violations(page, `${colorScheme} finished list and export menu`));
  }
  assert.deepEqual(found, []);
});

test('axe-core finds nothing where a search marks its words, light or dark: cards, an agenda item and the reader', async t => {
  await startServer(t, { data: [
    entry({ title: 'Trip to the harbour', description: 'See https://example.org and mailto:a@example.org\nsecond line',
            tags: ['travel'], details: { place: 'Harbour', nested: { names: ['Ann'] } } }),
    entry({ template_type: 'event', title: 'Harbour tour', tags: ['travel'], details: { guide: 'Ann' },
            event_date: zonedInstant('Europe/Berlin', localDay('Europe/Berlin', 1), '10:00') }),
  ] });
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    // Marks in a title, a description and a detail shown; a tag found by "#"; a match in details
    // the card leaves out, said under it.
    const page = await openPage(t, { colorScheme, path: `/?q=${encodeURIComponent('harbour ann #trav')}` });
    await page.locator('.card .match-note').first().waitFor();
    found.push(...await violations(page, `${colorScheme} searched cards`));
    await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Agenda' }).click();
    await page.locator('.agenda-item mark').waitFor();
    found.push(...await violations(page, `${colorScheme} searched agenda`));
    await page.goto(`${BASE}/?q=${encodeURIComponent('example ann #trav')}`);
    await page.getByRole('button', { name: 'Trip to the harbour', exact: true }).click();
    await page.locator('.reader a mark').first().waitFor();
    found.push(...await violations(page, `${colorScheme} searched reader`));
  }
  assert.deepEqual(found, []);
});

test('a refused form puts the focus on the field at fault; a save puts it back on the entry', async t => {
  await startServer(t, { data: [entry({ title: 'Read' })] });
  const page = await openPage(t);
  await page.keyboard.press('n');
  const form = page.getByRole('dialog');
  await form.getByLabel('Title').fill('   ');
  await form.getByLabel('Event time').fill('10:00');
  await form.getByRole('button', { name: 'Add entry' }).click();
  const focused = () => page.evaluate(() => [document.activeElement.id, document.activeElement.getAttribute('aria-invalid')]);
  assert.deepEqual(await focused(), ['f-title', 'true']);
  assert.equal(await form.getByLabel('Title').evaluate(el => el.getAttribute('aria-describedby')), 'f-title-error');
  assert.equal(await form.locator('#f-title-error').textContent(), 'A title is needed.');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: 'Edit “Read”' }).click();
  await form.getByLabel('Title').fill('Read more');
  await form.getByLabel('Title').press('Enter');
  await form.waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.activeElement.getAttribute('aria-label') === 'Edit “Read more”');
});

test('the import control shows the focus like any button', async t => {
  await startServer(t);
  const page = await openPage(t);
  await page.getByText('Backup', { exact: true }).click();
  await page.locator('#import').focus();
  const ring = await page.locator('label[for=import]').evaluate(el => getComputedStyle(el).outlineStyle);
  assert.notEqual(ring, 'none');
});

test('axe-core finds nothing in checklists, the tag rename, the selection bar, the calendar\'s moves, the disk warning, an .ics summary, Undo messages and recently deleted entries', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-a11y-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const ics = path.join(work, 'work.ics');
  await writeFile(ics, ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Elsewhere//EN',
    'BEGIN:VEVENT', 'UID:lunch@elsewhere', 'DTSTART:20270312T113000Z', 'SUMMARY:Team lunch', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:gone@elsewhere', 'DTSTART:20270320T090000Z', 'SUMMARY:Called off', 'STATUS:CANCELLED', 'END:VEVENT',
    'END:VCALENDAR', ''].join('\r\n'));
  // Each scheme has a server of its own: the states below change the entries.
  for (const colorScheme of ['light', 'dark']) await t.test(colorScheme, async t => {
  await startServer(t, { data: [
    entry({ title: 'Packing', tags: ['trip'], description: 'For the weekend\n- [x] tent\n- [ ] rope\n  - [ ] pegs' }),
    entry({ title: 'Tickets', tags: ['trip'] }),
    entry({ template_type: 'event', title: 'Dentist', tags: ['trip'], event_date: zonedInstant('Europe/Berlin', '2027-03-10', '10:00') }),
  ] });
  const found = [];
    const page = await openPage(t, { colorScheme, path: '/?tag=trip' });
    const dismissToasts = async () => { while (await page.locator('.toast-close').count()) await page.locator('.toast-close').first().click(); };
    // Each state is opened as a user would, then checked; `undo` leaves the page as it was.
    const states = [
      ['checklist on a card and the tag rename refusing a name', async () => {
        await page.locator('.card', { hasText: 'Packing' }).getByRole('checkbox', { name: 'rope' }).click();
        await page.getByRole('button', { name: 'Rename #trip…' }).click();
        await page.getByLabel('New name for #trip').fill('a, b');
        await page.getByLabel('New name for #trip').press('Enter');
        await page.locator('#rename-tag-error').waitFor();
      }, () => page.keyboard.press('Escape')],
      ['the offer of a backup', async () => {
        await page.evaluate(() => localStorage.setItem('quorvet.backup', '{}'));
        await page.reload();
        await page.locator('#backup-reminder').waitFor();
      }, async () => {
        await page.evaluate(() => localStorage.setItem('quorvet.backup', '{"off":true}'));
        await page.reload();
        await page.locator('#view[aria-busy=false]').waitFor();
      }],
      ['what the quick-add line read, kept as typed', async () => {
        await page.getByRole('form', { name: 'Quick add' }).getByLabel('Title').fill('Dentist tomorrow 9:30 #health');
        await page.getByRole('button', { name: 'Keep as typed' }).click();
      }, () => page.getByRole('form', { name: 'Quick add' }).getByLabel('Title').fill('')],
      ['checklist in the reader', async () => {
        await page.getByRole('button', { name: 'Packing', exact: true }).click();
        await page.getByRole('dialog', { name: 'Packing' }).getByRole('checkbox', { name: 'pegs' }).waitFor();
      }, () => page.keyboard.press('Escape')],
      ['the selection bar with entries selected, and its tag field refusing a name', async () => {
        await page.getByRole('button', { name: 'Select', exact: true }).click();
        await page.getByRole('checkbox', { name: 'Select “Packing”' }).check();
        await page.getByRole('checkbox', { name: 'Select “Dentist”' }).click({ modifiers: ['Shift'] });
        await page.getByRole('button', { name: 'Add tag…' }).click();
        await page.getByLabel('Tag to add to 3 entries').fill('a, b');
        await page.getByLabel('Tag to add to 3 entries').press('Enter');
        await page.locator('#bulk-tag-error').waitFor();
      }, async () => { await page.keyboard.press('Escape'); await page.keyboard.press('Escape'); }],
      ['Undo after an edit and after a rename that missed an entry', async () => {
        await page.getByRole('button', { name: 'Edit “Tickets”' }).click();
        await page.getByRole('dialog').getByLabel('Title').fill('Train tickets');
        await page.getByRole('dialog').getByLabel('Title').press('Enter');
        await page.locator('.toast', { hasText: 'Saved “Train tickets”.' }).waitFor();
        let puts = 0;
        await page.route('**/api/entries/*', route => (route.request().method() === 'PUT' && ++puts === 1
          ? route.fulfill({ status: 422, body: 'tags: not allowed' }) : route.continue()));
        await page.getByRole('button', { name: 'Rename #trip…' }).click();
        await page.getByLabel('New name for #trip').fill('travel');
        await page.getByLabel('New name for #trip').press('Enter');
        await page.locator('.toast.alert', { hasText: 'Renamed #trip to #travel' }).getByRole('button', { name: 'Undo' }).waitFor();
        await page.unrouteAll({ behavior: 'wait' });
      }, dismissToasts],
      ['calendar: a day\'s "+", a drag over another day', async () => {
        await page.goto(`${BASE}/?view=calendar&month=2027-03`);
        const item = await page.locator('.cal-item', { hasText: 'Dentist' }).boundingBox();
        const to = await page.locator('td[data-day="2027-03-12"]').boundingBox();
        await page.mouse.move(item.x + item.width / 2, item.y + item.height / 2);
        await page.mouse.down();
        await page.mouse.move(to.x + to.width / 2, to.y + to.height - 8, { steps: 6 });
        await page.locator('td.drop-target .cal-add').waitFor();
      }, async () => { await page.keyboard.press('Escape'); await page.mouse.up(); }],
      ['calendar: Undo after a move from the keyboard', async () => {
        await page.locator('.cal-item', { hasText: 'Dentist' }).focus();
        await page.keyboard.press('Alt+ArrowRight');
        await page.locator('.toast', { hasText: 'Moved “Dentist”' }).getByRole('button', { name: 'Undo' }).waitFor();
      }, dismissToasts],
      ['the disk warning and an .ics import with items skipped and refused', async () => {
        await page.route('**/api/entries**', route => ({
          POST: () => route.fulfill({ status: 422, body: 'title: not allowed' }),
          PUT: () => route.fulfill({ status: 500, body: 'The data file could not be written.' }),
        })[route.request().method()]?.() ?? route.continue());
        await page.locator('.cal-item', { hasText: 'Dentist' }).focus();
        await page.keyboard.press('Alt+ArrowRight');
        await page.getByRole('button', { name: 'Download a backup now' }).waitFor();
        await page.getByText('Backup', { exact: true }).click();
        await page.locator('#import-ics').setInputFiles(ics);
        await page.locator('#import-summary', { hasText: 'skipped 1, refused 1' }).waitFor();
        await page.keyboard.press('Escape');
      }, () => page.unrouteAll({ behavior: 'wait' })],
      ['recently deleted, with a restore that failed', async () => {
        await page.goto(BASE);
        await page.getByRole('button', { name: 'Delete “Dentist”' }).click();
        await page.locator('.toast').getByRole('button', { name: 'Dismiss' }).click();
        await page.getByText('Backup', { exact: true }).click();
        await page.getByRole('button', { name: 'Recently deleted…' }).click();
        await page.route('**/api/entries', route => (route.request().method() === 'POST' ? route.abort() : route.continue()));
        await page.getByRole('button', { name: 'Restore “Dentist”' }).click();
        await page.locator('.deleted-status.error').waitFor();
      }, async () => { await page.unrouteAll({ behavior: 'wait' }); await page.keyboard.press('Escape'); }],
    ];
    for (const [what, open, undo] of states) {
      await open();
      found.push(...await violations(page, `${colorScheme} ${what}`));
      await undo();
    }
  assert.deepEqual(found, []);
  });
});

test('axe-core finds nothing on a phone: the header\'s tabs, a menu open and the selection bar', async t => {
  await startServer(t, { data: sampleEntries('Europe/Berlin') });
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    const page = await openPage(t, { colorScheme, viewport: { width: 360, height: 780 } });
    // On a phone the menu's button is its icon alone, named "Backup".
    await page.locator('#backup-menu > summary[aria-label="Backup"]').click();
    found.push(...await violations(page, `${colorScheme} phone, the backup menu`));
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Select', exact: true }).click();
    await page.locator('.card .select-entry').first().click();
    found.push(...await violations(page, `${colorScheme} phone, selecting`));
  }
  assert.deepEqual(found, []);
});
