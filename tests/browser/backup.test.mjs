// Download every entry, then import the file into an empty store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BASE, entry, openPage, startServer } from './harness.mjs';
import { sampleEntries } from './tools/sample-entries.mjs';

// What must come back unchanged: everything but the creation time, which the server sets.
const comparable = ({ created_at, ...rest }) => rest;
const listing = async () => (await fetch(`${BASE}/api/entries`)).json();

async function importFile(page, file) {
  await page.getByText('Backup', { exact: true }).click();
  await page.locator('#import').setInputFiles(file);
  return page.locator('#import-summary');
}

test('entries exported and imported into an empty store come back the same, in the same order', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-backup-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const first = await startServer(t, { data: [...sampleEntries('Europe/Berlin'),
    entry({ title: 'Edited once', updated_at: '2025-02-03T04:05:06.789Z', details: [1, 'two', { three: null }] })] });
  const before = await listing();
  let page = await openPage(t);
  await page.getByText('Backup', { exact: true }).click();
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.getByRole('button', { name: 'Download all entries' }).click()]);
  assert.match(download.suggestedFilename(), /^quorvet-entries-\d{4}-\d{2}-\d{2}\.json$/);
  const file = path.join(work, download.suggestedFilename());
  await download.saveAs(file);
  assert.deepEqual(JSON.parse(await readFile(file, 'utf8')), before);
  await first.stop();

  await startServer(t);
  page = await openPage(t);
  const summary = await importFile(page, file);
  await summary.getByText(`Imported ${before.length} entries.`).waitFor();
  const after = await listing();
  assert.deepEqual(after.map(comparable), before.map(comparable));
  assert.equal(await page.locator('.card').count(), before.length);

  // The same file again: every id is already stored, so nothing is duplicated.
  await importFile(page, file);
  await summary.getByText(`Imported 0 entries, refused ${before.length}.`).waitFor();
  assert.equal((await listing()).length, before.length);
  // Closed from the keyboard, the summary leaves the focus on the view, not on nothing.
  await summary.getByRole('button', { name: 'Close the import summary' }).focus();
  await page.keyboard.press('Enter');
  await summary.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'view');
});

test('an import reports what the server refused and why', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-backup-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const file = path.join(work, 'mixed.json');
  await writeFile(file, JSON.stringify([{ template_type: 'note', title: 'Fine', details: {} },
                                        { template_type: 'note', details: {} },
                                        'not an entry']));
  await startServer(t);
  const page = await openPage(t);
  const summary = await importFile(page, file);
  await summary.getByText('Imported 1 entry, refused 2.').waitFor();
  const reasons = await summary.locator('li').allTextContents();
  assert.equal(reasons.length, 2);
  assert.ok(reasons.some(r => r.includes('missing field `title`')), reasons.join('\n'));
  assert.ok(reasons.some(r => r === 'item 3: not an entry object'), reasons.join('\n'));
  assert.doesNotMatch(await summary.textContent(), /null/, 'nothing stray in the summary');
  assert.deepEqual(await page.locator('.card-title').allTextContents(), ['Fine']);
});

// With the data file unwritable, changes live only in the server's memory: the warning offers a
// backup file that holds them.
test('the disk warning offers a backup that holds the changes the disk did not take', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-backup-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const server = await startServer(t);
  await mkdir(path.join(server.dir, 'data.json')); // every save fails while a directory is in its place
  const page = await openPage(t);
  const line = page.getByRole('form', { name: 'Quick add' });
  await line.getByLabel('Title').fill('Only in memory');
  await line.getByLabel('Title').press('Enter');
  const warning = page.locator('#disk-warning');
  await warning.waitFor();
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        warning.getByRole('button', { name: 'Download a backup now' }).click()]);
  const file = path.join(work, download.suggestedFilename());
  await download.saveAs(file);
  assert.deepEqual(JSON.parse(await readFile(file, 'utf8')).map(e => e.title), ['Only in memory']);
  await warning.getByRole('button', { name: 'Dismiss the disk warning' }).focus();
  await page.keyboard.press('Enter');
  await warning.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'view', 'the focus is not lost');
  assert.deepEqual(page.problems, []);
});

test('the offer of a backup speaks of a single entry as one', async t => {
  await startServer(t, { data: [entry({ title: 'Passport number' })] });
  const page = await openPage(t, { backupReminder: true });
  const text = (await page.locator('#backup-reminder p').textContent()).replace(/\s+/g, ' ');
  assert.match(text, /No backup of your 1 entry has been downloaded/);
  assert.doesNotMatch(text, /\b(them|they|entries)\b/);
});

test('a backup is offered for entries never backed up, until one is made, put off or turned off', async t => {
  await startServer(t, { data: [entry({ title: 'Passport number' }), entry({ title: 'Recipes' })] });
  const page = await openPage(t, { backupReminder: true });
  const banner = page.locator('#backup-reminder');
  await banner.getByText('No backup of your 2 entries has been downloaded from this browser yet.').waitFor();
  // Looked at again (each minute, or when another tab writes its notes), the banner, a status that
  // is read out at every change, is left as it is.
  const changes = await banner.evaluate(async el => {
    let n = 0;
    new MutationObserver(records => { n += records.length; }).observe(el, { subtree: true, childList: true, characterData: true });
    for (let i = 0; i < 2; i += 1) dispatchEvent(new StorageEvent('storage', { key: 'quorvet.backup' }));
    await new Promise(r => setTimeout(r, 50));
    return n;
  });
  assert.equal(changes, 0);

  const [download] = await Promise.all([page.waitForEvent('download'),
    banner.getByRole('button', { name: 'Download a backup' }).click()]);
  assert.match(download.suggestedFilename(), /^quorvet-entries-\d{4}-\d{2}-\d{2}\.json$/);
  await banner.waitFor({ state: 'hidden' });
  await page.locator('#backup-menu > summary').click();
  await page.getByText('Last backup from this browser: just now.').waitFor();
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await banner.isHidden(), true, 'nothing to offer after a backup');

  // A month and more later, with a change since: offered again; "Later" puts it off for a week.
  await page.evaluate(() => localStorage.setItem('quorvet.backup', JSON.stringify({ last: new Date(Date.now() - 40 * 86400000).toISOString() })));
  await page.getByRole('button', { name: 'Edit “Recipes”' }).click();
  await page.getByRole('dialog').getByLabel('Title').fill('Recipes to try');
  await page.getByRole('dialog').getByRole('button', { name: 'Save changes' }).click();
  await page.reload();
  await banner.getByText('The last backup from this browser was 40 days ago, and your entries have changed since.').waitFor();
  await banner.getByRole('button', { name: 'Later' }).click();
  await banner.waitFor({ state: 'hidden' });
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await banner.isHidden(), true, 'put off');

  // Turned off, and on again from the Backup menu (which also ends the putting off).
  await page.evaluate(() => localStorage.setItem('quorvet.backup', JSON.stringify({ last: new Date(Date.now() - 40 * 86400000).toISOString() })));
  await page.reload();
  await banner.getByRole('button', { name: 'I keep my own copies' }).click();
  await page.getByText('Backup reminders are off. The Backup menu turns them on again.').waitFor();
  assert.equal(await banner.isHidden(), true);
  await page.locator('#backup-menu > summary').click();
  const remind = page.getByLabel('Remind me to keep a backup');
  assert.equal(await remind.isChecked(), false);
  await remind.check();
  await banner.waitFor();
  assert.deepEqual(page.problems, []);
});

test('a table from a spreadsheet imports through the Backup menu, and the same table again adds nothing', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-csv-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const file = path.join(work, 'tasks.csv');
  await writeFile(file, '\uFEFFTitle;Notes;Tags;Due;Priority\r\nDentist;Bring the card;health;2030-06-01 09:30;high\r\n' +
                        'Tax return;;;2030-05-31;\r\nCall Sam;;;01/06/2030;\r\n');
  await startServer(t);
  const page = await openPage(t);
  const importTable = async () => {
    await page.getByText('Backup', { exact: true }).click();
    await page.locator('#import-csv').setInputFiles(file);
  };
  await importTable();
  const summary = page.locator('#import-summary');
  await summary.getByText('Imported 2 entries, refused 1.').waitFor();
  await summary.getByText('Call Sam: the date "01/06/2030" is not written as 2027-03-15 or 2027-03-15 14:30').waitFor();
  assert.deepEqual(await page.locator('.card .card-title').allTextContents(), ['Dentist', 'Tax return'], 'in the table\'s order');
  const dentist = (await listing()).find(e => e.title === 'Dentist');
  assert.deepEqual([dentist.description, dentist.tags, dentist.details], ['Bring the card', ['health'], { Priority: 'high' }]);
  assert.equal(Date.parse(dentist.event_date), Date.parse('2030-06-01T07:30:00Z'), 'Berlin summer time is UTC+2');

  await importTable();
  await summary.getByText('Imported 0 entries, 2 already there, refused 1.').waitFor();
  assert.equal((await listing()).length, 2);
  assert.deepEqual(page.problems, []);
});

test('note files import together through the Backup menu, a refused one named, and the same files again add nothing', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-notes-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const files = [['packing.md', '---\ntags: [travel]\ndue: 2030-06-01\n---\n# Packing list\n\n- [ ] passport\r\n- [ ] charger\r\n'],
                 ['idea.txt', '\uFEFFA thought worth keeping.\n#someday'],
                 ['photo.txt', Buffer.from([0xff, 0xd8, 0xff, 0xe0])]];
  for (const [name, content] of files) await writeFile(path.join(work, name), content);
  await startServer(t);
  const page = await openPage(t);
  const importNotes = async () => {
    await page.getByText('Backup', { exact: true }).click();
    await page.getByText('Import notes (.md, .txt)…').click({ trial: true });
    await page.locator('#import-notes').setInputFiles(files.map(([name]) => path.join(work, name)));
  };
  await importNotes();
  const summary = page.locator('#import-summary');
  await summary.getByText('Imported 2 entries, refused 1.').waitFor();
  assert.deepEqual(await summary.locator('li').allTextContents(), ['photo.txt: it is not UTF-8 text']);
  assert.deepEqual(await page.locator('.card .card-title').allTextContents(), ['Packing list', 'idea'], 'in the order chosen');
  const byTitle = Object.fromEntries((await listing()).map(e => [e.title, e]));
  assert.deepEqual([byTitle['Packing list'].template_type, byTitle['Packing list'].description, byTitle['Packing list'].tags],
                   ['note', '- [ ] passport\n- [ ] charger', ['travel']]);
  assert.equal(Date.parse(byTitle['Packing list'].event_date), Date.parse('2030-06-01T00:00:00Z'));
  assert.deepEqual([byTitle.idea.description, byTitle.idea.tags], ['A thought worth keeping.', ['someday']]);
  await page.locator('.card', { hasText: 'Packing list' }).getByText('0/2 done').waitFor();

  await importNotes();
  await summary.getByText('Imported 0 entries, 2 already there, refused 1.').waitFor();
  assert.equal((await listing()).length, 2);
  assert.deepEqual(page.problems, []);
});

test('files chosen while an import runs are not taken silently', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-busy-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const [first, second] = [path.join(work, 'first.md'), path.join(work, 'second.md')];
  await writeFile(first, 'the first');
  await writeFile(second, 'the second');
  await startServer(t);
  const page = await openPage(t);
  // The first import's request is held until the second files are chosen.
  let release;
  const held = new Promise(resolve => { release = resolve; });
  await page.route('**/api/entries', async route => {
    if (route.request().method() === 'POST') await held;
    await route.continue();
  });
  await page.locator('#import-notes').setInputFiles(first);
  const summary = page.locator('#import-summary');
  await summary.getByText('Importing 0 of 1 entries…').waitFor();
  await page.locator('#import-notes').setInputFiles(second);
  await page.getByRole('alert').getByText('An import is still running, so the files just chosen were not imported.', { exact: false }).waitFor();
  release();
  await summary.getByText('Imported 1 entry.').waitFor();
  assert.deepEqual((await listing()).map(e => e.title), ['first']);
  await page.locator('#import-notes').setInputFiles(second);
  await page.locator('.card', { hasText: 'the second' }).waitFor();
  assert.equal((await listing()).length, 2);
  assert.deepEqual(page.problems, []);
});

test('a file that cannot be read once chosen is said so, through each kind of import', async t => {
  const work = await mkdtemp(path.join(tmpdir(), 'quorvet-unreadable-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const file = path.join(work, 'first.md');
  await writeFile(file, 'the first');
  await startServer(t);
  const page = await openPage(t);
  const summary = page.locator('#import-summary');
  // Moved or deleted since it was chosen, say.
  await page.evaluate(() => {
    const gone = () => Promise.reject(new DOMException('The file is gone.', 'NotReadableError'));
    Blob.prototype.text = gone;
    Blob.prototype.arrayBuffer = gone;
  });
  for (const input of ['#import', '#import-ics', '#import-csv']) {
    await page.locator(input).setInputFiles(file);
    await summary.getByText('“first.md” could not be read; nothing was imported.').waitFor();
    await summary.getByRole('button', { name: 'Close the import summary' }).click();
  }
  await page.locator('#import-notes').setInputFiles(file);
  await summary.getByText('Imported 0 entries, refused 1.').waitFor();
  assert.deepEqual(await summary.locator('li').allTextContents(), ['first.md: it could not be read']);
  assert.deepEqual(await listing(), []);
  assert.deepEqual(page.problems, []);
});
