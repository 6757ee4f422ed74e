// Importing an iCalendar file through the Backup menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BASE, entry, openPage, startServer } from './harness.mjs';

const listing = async () => (await fetch(`${BASE}/api/entries`)).json();
const byTitle = (a, b) => a.title.localeCompare(b.title);

async function workDir(t) {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-ics-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  return work;
}

async function importCalendar(page, file) {
  await page.getByText('Backup', { exact: true }).click();
  await page.locator('#import-ics').setInputFiles(file);
  return page.locator('#import-summary');
}

test('a calendar file imported twice adds its events once', async t => {
  const file = path.join(await workDir(t), 'work.ics');
  await writeFile(file, [
    'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Elsewhere//EN',
    'BEGIN:VEVENT', 'UID:lunch@elsewhere', 'DTSTART;TZID=Europe/Berlin:20250314T123000', 'DURATION:PT1H',
    'SUMMARY:Team lunch', 'LOCATION:Noodle bar', 'CATEGORIES:work', 'BEGIN:VALARM', 'TRIGGER:-PT10M',
    'ACTION:DISPLAY', 'DESCRIPTION:Lunch soon', 'END:VALARM', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:trip@elsewhere', 'DTSTART;VALUE=DATE:20250401', 'SUMMARY:Trip', 'RRULE:FREQ=WEEKLY;COUNT=3',
    'END:VEVENT',
    'BEGIN:VEVENT', 'UID:gone@elsewhere', 'DTSTART:20250320T090000Z', 'SUMMARY:Called off', 'STATUS:CANCELLED', 'END:VEVENT',
    'END:VCALENDAR', '',
  ].join('\r\n'));
  await startServer(t);
  const page = await openPage(t);
  const summary = await importCalendar(page, file);
  await summary.getByText('Imported 2 entries, skipped 1.').waitFor();
  assert.deepEqual(await summary.locator('li').allTextContents(), ['Called off: cancelled']);
  const stored = (await listing()).sort(byTitle);
  assert.deepEqual(stored.map(({ template_type, title, tags, frequency, event_date, details }) =>
    ({ template_type, title, tags, frequency, event_date, details })), [
    { template_type: 'event', title: 'Team lunch', tags: ['work'], frequency: null, event_date: '2025-03-14T11:30:00Z',
      details: { location: 'Noodle bar', ical_uid: 'lunch@elsewhere', ends_at: '2025-03-14T12:30:00.000Z' } },
    { template_type: 'event', title: 'Trip', tags: [], frequency: null, event_date: '2025-04-01T00:00:00Z',
      details: { ical_uid: 'trip@elsewhere', rrule: 'FREQ=WEEKLY;COUNT=3' } },
  ].sort(byTitle));
  assert.equal(await page.locator('.card').count(), 2);

  await importCalendar(page, file);
  await summary.getByText('Imported 0 entries, 2 already there, skipped 1.').waitFor();
  assert.equal((await listing()).length, 2);

  // The answers of a third import are lost on the way, though the server made its entries; the
  // page, which never heard of them, imports the file once more at once.
  await fetch(`${BASE}/api/entries/${stored[0].id}`, { method: 'DELETE' });
  await fetch(`${BASE}/api/entries/${stored[1].id}`, { method: 'DELETE' });
  await page.route('**/api/entries', async route => {
    if (route.request().method() !== 'POST') return route.continue();
    await route.fetch();
    await route.abort('connectionreset');
  });
  await importCalendar(page, file);
  await summary.getByText('Imported 0 entries, skipped 1, refused 2.').waitFor();
  await page.unrouteAll({ behavior: 'wait' });
  assert.equal((await listing()).length, 2);
  await importCalendar(page, file);
  await summary.getByText('Imported 0 entries, 2 already there, skipped 1.').waitFor();
  assert.equal((await listing()).length, 2, 'not added a second time');
  assert.deepEqual(page.problems, []);
});

test('dated entries exported as iCalendar and imported into an empty store come back', async t => {
  const work = await workDir(t);
  const first = await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Dentist, then; lunch', description: 'Bring the card\nand "forms" \\ here',
            tags: ['health', 'a,b'], event_date: '2025-03-10T08:30:00.000Z' }),
    entry({ template_type: 'event', title: 'Stand-up', event_date: '2025-03-10T08:00:00.000Z', frequency: 'every weekday' }),
    entry({ template_type: 'event', title: 'Rent', event_date: '2025-01-31T00:00:00.000Z', frequency: 'monthly' }),
    entry({ template_type: 'event', title: 'Birthday', event_date: '2024-02-29T00:00:00.000Z', frequency: 'yearly' }),
    entry({ template_type: 'event', title: 'Review', event_date: '2025-03-30T07:15:00.000Z', frequency: 'fortnightly' }),
  ] });
  const before = await listing();
  let page = await openPage(t);
  await page.getByText('Export', { exact: true }).click();
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.getByRole('button', { name: 'Dated shown entries as iCalendar' }).click()]);
  const file = path.join(work, 'entries.ics');
  await download.saveAs(file);
  await first.stop();

  await startServer(t);
  page = await openPage(t);
  const summary = await importCalendar(page, file);
  await summary.getByText(`Imported ${before.length} entries.`).waitFor();
  // What a calendar file carries; "every weekday" comes back under the page's plain name for it.
  const carried = ({ title, description, tags, event_date, frequency }) =>
    ({ title, description, tags, event_date: new Date(event_date).toISOString(),
       frequency: frequency === 'every weekday' ? 'weekdays' : frequency });
  assert.deepEqual((await listing()).map(carried).sort(byTitle), before.map(carried).sort(byTitle));
});
