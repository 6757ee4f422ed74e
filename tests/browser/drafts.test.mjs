// Drafts of the entry form: they outlive a reload, and a new entry's draft is saved once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rmdir } from 'node:fs/promises';
import path from 'node:path';
import { BASE, entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const ready = page => page.locator('#view[aria-busy=false]').waitFor();
// Whether the note that a draft came back shows; when it does, it is also the dialog's
// description, read out as the form opens.
const draftShown = async form => {
  const shown = await form.locator('#form-draft').isVisible();
  assert.equal(await form.getAttribute('aria-describedby'), shown ? 'form-draft-text' : null);
  return shown;
};

test('drafts and the typing of an open form come back after a reload; saved or orphaned ones do not', async t => {
  const [kept, gone] = [entry({ title: 'Kept', description: 'as stored' }), entry({ title: 'Gone' })];
  const server = await startServer(t, { data: [kept, gone] });
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  await page.keyboard.press('n');
  await form.getByLabel('Title').fill('Half-written');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Edit “Gone”' }).click();
  await form.getByLabel('Title').fill('Gone, renamed');
  await page.keyboard.press('Escape');
  // Left open, with typing not saved, when the page goes away.
  await page.getByRole('button', { name: 'Edit “Kept”' }).click();
  await form.getByLabel('Description').fill('typed, then the tab was reloaded');
  // The entry with a draft is deleted elsewhere meanwhile.
  assert.equal((await fetch(`${BASE}/api/entries/${gone.id}`, { method: 'DELETE' })).status, 204);
  await page.reload();
  await ready(page);

  await page.getByRole('button', { name: 'Edit “Kept”' }).click();
  assert.equal(await form.getByLabel('Description').inputValue(), 'typed, then the tab was reloaded');
  assert.equal(await draftShown(form), true);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.description === 'typed, then the tab was reloaded'));
  await page.getByRole('button', { name: 'New entry' }).click();
  assert.equal(await form.getByLabel('Title').inputValue(), 'Half-written');
  assert.equal(await draftShown(form), true);
  const stored = await page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('quorvet.drafts'))));
  assert.deepEqual(stored, [''], 'the saved draft and the deleted entry\'s draft are gone');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'Half-written'));

  await page.reload();
  await ready(page);
  await page.getByRole('button', { name: 'New entry' }).click();
  assert.equal(await form.getByLabel('Title').inputValue(), '');
  assert.equal(await draftShown(form), false);
  await form.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Edit “Kept”' }).click();
  assert.equal(await draftShown(form), false, 'what was saved is no draft after a reload either');
  assert.deepEqual(page.problems, []);
});

// Chromium with the site's data blocked throws at the first touch of localStorage; a full storage
// throws at every write.
const STORAGE = {
  refused: () => Object.defineProperty(window, 'localStorage', {
    get() { throw new DOMException('The site may not keep data.', 'SecurityError'); } }),
  full: () => { Storage.prototype.setItem = () => { throw new DOMException('Full.', 'QuotaExceededError'); }; },
};

for (const [mode, script] of Object.entries(STORAGE)) {
  test(`with storage ${mode}, drafts are kept for the visit and the form works`, async t => {
    const server = await startServer(t, { data: [entry({ title: 'Plan' })] });
    const page = await openPage(t);
    await page.context().addInitScript(script);
    await page.reload();
    await ready(page);
    const form = page.getByRole('dialog');
    await page.getByRole('button', { name: 'Edit “Plan”' }).click();
    await form.getByLabel('Description').fill('not kept past this visit');
    await page.keyboard.press('Escape');
    await page.getByText('Your changes to “Plan” are kept').waitFor();
    await page.getByRole('button', { name: 'Edit “Plan”' }).click();
    assert.equal(await form.getByLabel('Description').inputValue(), 'not kept past this visit');
    await form.getByRole('button', { name: 'Save changes' }).click();
    await form.waitFor({ state: 'hidden' });
    await waitForData(server, ([e]) => e.description === 'not kept past this visit');
    await page.getByRole('button', { name: 'Edit “Plan”' }).click();
    assert.equal(await draftShown(form), false);
    assert.deepEqual(page.problems, []);
  });
}

test('with storage full for one draft, an older draft kept there does not come back once saved', async t => {
  const server = await startServer(t, { data: [entry({ title: 'Plan' }), entry({ title: 'Long read' })] });
  const page = await openPage(t);
  // Room for small drafts only.
  await page.context().addInitScript(() => {
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (value.length > 20000) throw new DOMException('Full.', 'QuotaExceededError');
      return set.call(this, key, value);
    };
  });
  await page.reload();
  await ready(page);
  const form = page.getByRole('dialog');
  const edit = async (title, description) => {
    await page.getByRole('button', { name: `Edit “${title}”` }).click();
    await form.getByLabel('Description').fill(description);
  };
  await edit('Plan', 'first try');
  await page.keyboard.press('Escape');
  await edit('Long read', 'x'.repeat(30000));
  await page.keyboard.press('Escape');
  await edit('Plan', 'final');
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.description === 'final'));
  await page.reload();
  await ready(page);
  await page.getByRole('button', { name: 'Edit “Plan”' }).click();
  assert.equal(await form.getByLabel('Description').inputValue(), 'final');
  assert.equal(await draftShown(form), false);
  assert.deepEqual(page.problems, []);
});

// New entries' POSTs wait until `release()`, or for ever when `reach` is false and the page goes
// away first; `reach` sends each to the server first, holding only the answer, so the entry is
// made while the page still waits. POSTs sent after `release()` pass at once.
async function holdCreates(page, { reach = false, fail = false } = {}) {
  let release, released = false;
  const held = new Promise(r => { release = r; });
  await page.route('**/api/entries', async route => {
    if (route.request().method() !== 'POST' || released) return route.continue();
    const answer = reach ? await route.fetch() : null;
    await held;
    if (fail) return route.abort('connectionrefused').catch(() => {});
    await (answer ? route.fulfill({ response: answer }) : route.continue()).catch(() => {}); // the page may be gone
  });
  return { release: () => { released = true; release(); }, passLater: () => { released = true; } };
}

for (const outcome of ['made', 'failed']) {
  test(`a new entry's draft opened again while its save is on its way is not saved twice (${outcome})`, async t => {
    const server = await startServer(t);
    const page = await openPage(t);
    const { release } = await holdCreates(page, { fail: outcome === 'failed' });
    const form = page.getByRole('dialog');
    await page.keyboard.press('n');
    await form.getByLabel('Title').fill('Only one');
    await form.getByLabel('Title').press('Enter');
    await form.getByRole('button', { name: 'Saving…' }).waitFor();
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'New entry' }).click();
    assert.equal(await form.getByLabel('Title').inputValue(), 'Only one');
    await form.getByLabel('Description').fill('typed while it was on its way');
    await form.getByLabel('Title').press('Enter');
    assert.equal(await form.getByRole('button', { name: 'Saving…' }).isDisabled(), true, 'the form waits for the first answer');
    release();
    if (outcome === 'made') {
      await form.getByRole('heading', { name: 'Edit entry' }).waitFor();
      await waitForData(server, data => data.length === 1);
    } else {
      await form.getByText('The server cannot be reached; nothing was saved.').waitFor();
    }
    assert.equal(await form.getByLabel('Description').inputValue(), 'typed while it was on its way');
    await form.locator('button[type=submit]').click();
    await form.waitFor({ state: 'hidden' });
    await waitForData(server, data => data.some(e => e.description === 'typed while it was on its way'));
    await page.waitForTimeout(300);
    assert.deepEqual((await server.readData()).map(e => [e.title, e.description]),
                     [['Only one', 'typed while it was on its way']]);
    await page.getByRole('button', { name: 'New entry' }).click();
    assert.equal(await draftShown(form), false);
    assert.equal(await form.getByLabel('Title').inputValue(), '');
    assert.deepEqual(page.problems, []);
  });
}

for (const landed of [true, false]) {
  test(`a new entry's form left by a reload while its save was on its way comes back once (${landed ? 'made' : 'not made'})`, async t => {
    const server = await startServer(t);
    const page = await openPage(t);
    const { passLater } = await holdCreates(page, { reach: landed });
    const form = page.getByRole('dialog');
    await page.keyboard.press('n');
    await form.getByLabel('Title').fill('Landed?');
    await form.getByLabel('Title').press('Enter');
    await form.getByRole('button', { name: 'Saving…' }).waitFor();
    await form.getByLabel('Description').fill('typed after Enter');
    if (landed) await waitForData(server, data => data.length === 1);
    passLater();
    await page.reload();
    await ready(page);

    await page.getByRole('button', { name: 'New entry' }).click();
    assert.equal(await draftShown(form), !landed);
    assert.equal(await form.getByLabel('Title').inputValue(), landed ? '' : 'Landed?');
    if (landed) {
      await form.getByRole('button', { name: 'Cancel' }).click();
      await page.getByRole('button', { name: 'Edit “Landed?”' }).click();
      assert.equal(await draftShown(form), true, 'what was typed after Enter is that entry\'s draft');
    }
    assert.equal(await form.getByLabel('Description').inputValue(), 'typed after Enter');
    await form.locator('button[type=submit]').click();
    await form.waitFor({ state: 'hidden' });
    await waitForData(server, data => data.some(e => e.description === 'typed after Enter'));
    await page.waitForTimeout(300);
    assert.deepEqual((await server.readData()).map(e => e.title), ['Landed?']);
    assert.deepEqual(page.problems, []);
  });
}

// Opens the form (a new entry, or an edit of "Plan"), sends the title "Plan B" with Enter while
// every create and update waits, and types a description while it is on its way. Answers the
// function that lets the saves through.
async function typeWhileSaving(page, form, kind) {
  let release;
  const held = new Promise(r => { release = r; });
  await page.route('**/api/entries**', async route => {
    if (route.request().method() === 'GET') return route.continue();
    await held;
    await route.continue();
  });
  await (kind === 'new' ? page.keyboard.press('n') : page.getByRole('button', { name: 'Edit “Plan”' }).click());
  await form.getByLabel('Title').fill('Plan B');
  await form.getByLabel('Title').press('Enter');
  await form.getByRole('button', { name: 'Saving…' }).waitFor();
  await form.getByLabel('Description').fill('typed after Enter');
  return release;
}

// Typing goes on after Enter while the save is on its way: the form left open goes on as an edit of
// the entry as saved, with what was typed since; one closed meanwhile keeps it as that entry's draft.
for (const kind of ['new', 'edit']) {
  test(`what was typed after Enter in a form still open when its save was answered stays there (${kind})`, async t => {
    const server = await startServer(t, { data: kind === 'edit' ? [entry({ title: 'Plan' })] : [] });
    const page = await openPage(t);
    const form = page.getByRole('dialog');
    const release = await typeWhileSaving(page, form, kind);
    release();
    await form.getByRole('button', { name: 'Save changes' }).waitFor();
    assert.equal(await form.getByRole('heading').textContent(), 'Edit entry');
    assert.equal(await form.getByLabel('Description').inputValue(), 'typed after Enter');
    await form.getByRole('button', { name: 'Save changes' }).click();
    await form.waitFor({ state: 'hidden' });
    await waitForData(server, data => data[0]?.description === 'typed after Enter');
    assert.deepEqual((await server.readData()).map(e => e.title), ['Plan B']);
    assert.deepEqual(page.problems, []);
  });


  test(`what was typed after Enter in a form closed before its save was answered is kept (${kind})`, async t => {
    const plan = entry({ title: 'Plan' });
    const server = await startServer(t, { data: kind === 'edit' ? [plan] : [] });
    const page = await openPage(t);
    const form = page.getByRole('dialog');
    const release = await typeWhileSaving(page, form, kind);
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'hidden' });
    release();
    await waitForData(server, data => data.length === 1 && data[0].title === 'Plan B');
    await page.getByRole('button', { name: 'Edit “Plan B”' }).waitFor();
    await page.reload();
    await ready(page);

    await page.getByRole('button', { name: 'Edit “Plan B”' }).click();
    assert.equal(await form.getByLabel('Description').inputValue(), 'typed after Enter');
    assert.equal(await form.getByLabel('Title').inputValue(), 'Plan B');
    assert.equal(await draftShown(form), true);
    await form.getByRole('button', { name: 'Save changes' }).click();
    await form.waitFor({ state: 'hidden' });
    await waitForData(server, data => data[0].description === 'typed after Enter');
    await page.getByRole('button', { name: 'New entry' }).click();
    assert.equal(await form.getByLabel('Title').inputValue(), '', 'no new entry\'s draft is left to add it again');
    assert.equal(await draftShown(form), false);
    assert.equal((await server.readData()).length, 1);
    assert.deepEqual(page.problems, []);
  });
}

test('a draft discarded while its save is on its way leaves a form for another new entry', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  const { release } = await holdCreates(page);
  const form = page.getByRole('dialog');
  await page.keyboard.press('n');
  await form.getByLabel('Title').fill('First');
  await form.getByLabel('Title').press('Enter');
  await form.getByRole('button', { name: 'Saving…' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'New entry' }).click();
  await form.getByRole('button', { name: 'Discard them' }).click();
  await form.getByLabel('Title').fill('Second');
  release();
  await waitForData(server, data => data.length === 1);
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.length === 2);
  assert.deepEqual((await server.readData()).map(e => e.title).sort(), ['First', 'Second']);
  assert.deepEqual(page.problems, []);
});

// The server holds a new entry it could not write to disk (a 500 that says the change is kept), so
// typing done after Enter stays in the form, as an edit of that entry, as after a save that worked.
test('what was typed after Enter stays in the form when the new entry is held but not written to disk', async t => {
  const server = await startServer(t);
  const dataPath = path.join(server.dir, 'data.json');
  await mkdir(dataPath); // every save fails while a directory is in the data file's place
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  const release = await typeWhileSaving(page, form, 'new');
  release();
  await page.locator('#disk-warning').waitFor();
  await form.getByRole('button', { name: 'Save changes' }).waitFor();
  assert.equal(await form.getByLabel('Description').inputValue(), 'typed after Enter');

  await rmdir(dataPath);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data[0]?.description === 'typed after Enter');
  assert.deepEqual((await server.readData()).map(e => e.title), ['Plan B']);
  assert.deepEqual(page.problems, []);
});

// The dialog tells of its closing a moment after it closed: a form opened again within that moment
// (Esc, then "n" at once) must find the draft of the one before, and not have it thrown away.
test('a form opened again the moment it was closed brings back what was typed in it', async t => {
  await startServer(t);
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  await page.keyboard.press('n');
  await form.getByLabel('Title').fill('Half');
  await page.evaluate(() => {
    document.querySelector('dialog').close();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', bubbles: true }));
  });
  await form.waitFor();
  assert.equal(await form.getByLabel('Title').inputValue(), 'Half');
  assert.equal(await draftShown(form), true);
  // The late closing of the form before, queued before this task, closes nothing now.
  await page.evaluate(() => new Promise(resolve => setTimeout(resolve)));
  assert.equal(await form.isVisible(), true);
  await form.getByRole('button', { name: 'Cancel' }).click();
  await form.waitFor({ state: 'hidden' });
  await page.keyboard.press('n');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Half');
  assert.deepEqual(page.problems, []);
});

// A check-in made in another tab while a habit's target is being edited here, in an open form and
// in a draft left for later: saving the target keeps the check-in.
test('editing a detail keeps a check-in made meanwhile in another tab, in an open form and in a draft', async t => {
  const swim = entry({ template_type: 'habit', title: 'Swim', frequency: 'weekly',
                       details: { target: 3, done: ['2026-11-02'] } });
  const server = await startServer(t, { data: [swim] });
  const page = await openPage(t);
  const other = await page.context().newPage();
  await other.goto(`${BASE}/?view=habits`);
  await ready(other);
  const form = page.getByRole('dialog');
  const checkIn = async () => {
    await other.getByRole('button', { name: 'Mark done: Swim' }).click();
    await waitForData(server, ([e]) => e.details.done.length === 2);
    // The tab with the form hears of it.
    await page.getByRole('button', { name: 'Done today: Swim' }).waitFor();
  };

  await page.getByRole('button', { name: 'Edit “Swim”' }).click();
  await form.getByLabel('Value of field 1').fill('4');
  await checkIn();
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.details.target === 4);
  const [afterEdit] = await server.readData();
  assert.equal(afterEdit.details.done.length, 2, 'the check-in made while the form was open is kept');

  // The target changed again and left as a draft; the check-in is taken back in the other tab.
  await page.getByRole('button', { name: 'Edit “Swim”' }).click();
  await form.getByLabel('Value of field 1').fill('5');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });
  await other.reload();
  await ready(other);
  await other.getByRole('button', { name: 'Done today: Swim' }).click();
  await waitForData(server, ([e]) => e.details.done.length === 1);
  await page.reload();
  await ready(page);
  await page.getByRole('button', { name: 'Edit “Swim”' }).click();
  assert.equal(await form.getByLabel('Value of field 1').inputValue(), '5');
  assert.equal(await draftShown(form), true);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, ([e]) => e.details.target === 5);
  assert.deepEqual((await server.readData())[0].details, { target: 5, done: ['2026-11-02'] },
                   'the draft does not bring back the check-in taken back since');
  assert.deepEqual(page.problems, []);
});

// The server makes the entry, but the connection breaks before its answer arrives: the page can only
// say that the server could not be reached. Sending the form again changes that entry to what the
// form holds now instead of adding it a second time under the same id.
test('a new entry sent again after its answer was lost is not added twice', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  const form = page.getByRole('dialog');
  // Until the form is sent again, the server seems gone: the create's answer and the listings that
  // follow it are cut off.
  let down = true, listingsCut = 0;
  await page.route('**/api/entries', async route => {
    if (!down) return route.continue();
    if (route.request().method() === 'POST') await route.fetch(); // the server makes the entry
    else listingsCut += 1;
    await route.abort('connectionreset');
  });
  await page.keyboard.press('n');
  await form.getByLabel('Title').fill('Once');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.getByText('The server cannot be reached; nothing was saved.', { exact: false }).waitFor();
  await waitForData(server, data => data.length === 1);
  await form.getByLabel('Description').fill('and then some');
  // The page asked for the list at once and was cut off too; it asks again only seconds later.
  await page.waitForFunction(() => !document.getElementById('connection-warning').hidden);
  assert.equal(listingsCut, 1);
  down = false;
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data[0].description === 'and then some');
  const data = await server.readData();
  assert.deepEqual(data.map(e => [e.title, e.description]), [['Once', 'and then some']]);
  assert.equal(await page.locator('.card', { hasText: 'Once' }).count(), 1);

  // The same with the quick-add line, sent again as it was.
  [down, listingsCut] = [true, 0];
  const line = page.getByRole('form', { name: 'Quick add' });
  await line.getByLabel('Title').fill('Quick');
  await line.getByLabel('Title').press('Enter');
  await page.getByText('The server cannot be reached; nothing was added.').waitFor();
  await waitForData(server, data => data.length === 2);
  while (listingsCut === 0) await new Promise(r => setTimeout(r, 20));
  down = false;
  await line.getByLabel('Title').press('Enter');
  await page.waitForFunction(() => document.querySelector('#quick-add input[name=title], #quick-title').value === '');
  assert.deepEqual((await server.readData()).map(e => e.title).sort(), ['Once', 'Quick']);
  assert.equal(await page.locator('.card', { hasText: 'Quick' }).count(), 1);
  assert.deepEqual(page.problems, []);
});

test('a quick-add line sent again after its answer was lost is not added twice, though what it reads moved with the clock', async t => {
  const server = await startServer(t);
  const page = await openPage(t);
  await page.clock.install({ time: new Date('2027-01-12T10:59:30Z') }); // 11:59:30 in Berlin
  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  let down = true;
  await page.route('**/api/entries', async route => {
    if (!down) return route.continue();
    if (route.request().method() === 'POST') await route.fetch();
    await route.abort('connectionreset');
  });
  const title = page.getByRole('form', { name: 'Quick add' }).getByLabel('Title');
  await title.fill('Lunch at noon');
  await title.press('Enter');
  await page.getByText('The server cannot be reached; nothing was added.').waitFor();
  await waitForData(server, data => data.length === 1);
  await page.clock.runFor('01:00'); // past noon: the line now reads tomorrow's noon
  await page.locator('#quick-read', { hasText: 'Tomorrow' }).waitFor();
  down = false;
  await title.press('Enter');
  await page.waitForFunction(() => document.querySelector('#quick-title').value === '');
  const data = await server.readData();
  assert.deepEqual(data.map(e => [e.title, e.event_date]), [['Lunch', '2027-01-12T11:00:00Z']]);
  assert.deepEqual(page.problems, []);
});
