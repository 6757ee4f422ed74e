// Filters in the address, the agenda's order, and habit check-ins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const cardTitles = page => page.locator('.card .card-title').allTextContents();
const query = page => new URL(page.url()).searchParams.toString();

test('kind, tag and text filters combine, show in the address and survive a reload', async t => {
  await startServer(t, { data: [
    entry({ template_type: 'habit', title: 'Morning run', tags: ['health', 'outdoor'], details: { place: 'Riverside Park' } }),
    entry({ template_type: 'note', title: 'Gift ideas', tags: ['family'] }),
    entry({ template_type: 'habit', title: 'Read', tags: ['reading'] }),
    entry({ template_type: 'event', title: 'Walk', description: 'along the river', tags: ['outdoor'] }),
  ] });
  const page = await openPage(t);
  assert.deepEqual(await cardTitles(page), ['Walk', 'Read', 'Gift ideas', 'Morning run']);

  await page.getByRole('group', { name: 'Kind' }).getByRole('button', { name: /^habit/ }).click();
  assert.deepEqual(await cardTitles(page), ['Read', 'Morning run']);
  assert.equal(query(page), 'kind=habit');

  await page.getByRole('button', { name: '#outdoor' }).first().click();
  assert.deepEqual(await cardTitles(page), ['Morning run']);
  assert.equal(query(page), 'kind=habit&tag=outdoor');

  await page.getByRole('group', { name: 'Kind' }).getByRole('button', { name: /^All/ }).click();
  await page.keyboard.press('/');
  await page.keyboard.type('river');
  await page.waitForURL(/q=river/);
  assert.deepEqual(await cardTitles(page), ['Walk', 'Morning run'], 'description and details texts are searched');
  assert.equal(query(page), 'tag=outdoor&q=river');

  await page.reload();
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.deepEqual(await cardTitles(page), ['Walk', 'Morning run']);
  assert.equal(await page.getByLabel('Search', { exact: true }).inputValue(), 'river');
  assert.equal(await page.getByRole('button', { name: 'Tag outdoor, remove filter' }).isVisible(), true);

  await page.getByLabel('Search', { exact: true }).fill('nothing like this');
  await page.getByText('No entries match').waitFor();
  await page.getByRole('button', { name: 'Clear filters' }).click();
  assert.equal((await cardTitles(page)).length, 4);
  assert.equal(query(page), '');
});

test('the agenda groups by local day: today marked, upcoming in order, then the past', async t => {
  const at = (offset, time, title) => entry({ template_type: 'event', title,
                                              event_date: zonedInstant(ZONE, localDay(ZONE, offset), time) });
  await startServer(t, { data: [
    at(-1, '10:00', 'yesterday'), at(10, '08:00', 'in ten days'), at(0, '23:30', 'tonight'),
    at(-5, '09:00', 'five days ago'), at(1, '08:00', 'tomorrow'), at(0, '00:15', 'just after midnight'),
    entry({ title: 'no date' }),
  ] });
  const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE });
  const groups = page.locator('.day-group');
  // The past is folded away until asked for.
  assert.equal(await groups.count(), 3);
  assert.deepEqual(await page.locator('.agenda-heading').allTextContents(), ['Upcoming']);
  await page.getByRole('button', { name: 'Show past (2)' }).click();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Upcoming',
               'the focus stays where the button was, not back at the start of the page');
  const titles = await groups.evaluateAll(gs => gs.map(g => [...g.querySelectorAll('.agenda-title')].map(b => b.textContent)));
  assert.deepEqual(titles, [['just after midnight', 'tonight'], ['tomorrow'], ['in ten days'], ['yesterday'], ['five days ago']]);
  const names = await groups.evaluateAll(gs => gs.map(g => g.getAttribute('aria-label')));
  assert.deepEqual(names.slice(0, 2), ['Today', 'Tomorrow']);
  assert.equal(names[3], 'Yesterday');
  assert.equal(await groups.first().locator('.pill').textContent(), 'today');
  assert.deepEqual(await page.locator('.agenda-heading').allTextContents(), ['Upcoming', 'Past']);
  // A short agenda has no "Show more", and nothing stands in its place.
  assert.doesNotMatch(await page.locator('#view').innerText(), /\bnull\b/);
  // A title opens the entry in the reader, as a card's title does; closed, the focus is back on it.
  await page.getByRole('button', { name: 'tomorrow', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'tomorrow' });
  await reader.waitFor();
  await page.keyboard.press('Escape');
  await reader.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'tomorrow');
});

test('a habit check-in records the local day, and its streak survives a reload', async t => {
  const habit = entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily',
                        details: { minutes: 10, done: [localDay(ZONE, -2), localDay(ZONE, -1)] } });
  const server = await startServer(t, { data: [habit] });
  const page = await openPage(t, { path: '/?view=habits', timezoneId: ZONE });
  const card = page.locator('.card', { hasText: 'Stretch' });
  assert.equal(await card.locator('.streak').textContent(), '2-day streak');

  await card.getByRole('button', { name: 'Mark done' }).click();
  await card.getByRole('button', { name: 'Done today', pressed: true }).waitFor();
  assert.equal(await card.locator('.streak').textContent(), '3-day streak');
  // The check-in shows at once; the file has it once the server answered.
  await waitForData(server, ([e]) => e.details.done.length === 3);
  const [stored] = await server.readData();
  assert.deepEqual(stored.details, { minutes: 10, done: [localDay(ZONE, -2), localDay(ZONE, -1), localDay(ZONE, 0)] });
  assert.deepEqual([stored.title, stored.frequency, stored.template_type], ['Stretch', 'daily', 'habit']);

  await page.goto(BASE);
  const again = page.locator('.card', { hasText: 'Stretch' });
  await again.getByRole('button', { name: 'Done today', pressed: true }).waitFor();
  assert.equal(await again.locator('.streak').textContent(), '3-day streak');
  assert.equal(await again.locator('.day.done').count(), 3);
  assert.equal(await again.locator('.day.today.done').count(), 1);

  await again.getByRole('button', { name: 'Done today' }).click();
  await again.getByRole('button', { name: 'Mark done', pressed: false }).waitFor();
  assert.equal(await again.locator('.streak').textContent(), '2-day streak', 'undoing today keeps the streak of the days before');
});

test('each minute the "ago" texts move on in the cards already drawn; a new day draws them anew', async t => {
  // 23:40 in Berlin (UTC+1 in March), a note added two minutes before, a habit done today.
  const start = new Date('2027-03-10T22:40:00Z');
  await startServer(t, { data: [
    entry({ template_type: 'habit', title: 'Stretch', frequency: 'daily', details: { done: ['2027-03-10'] } }),
    entry({ title: 'Shopping', created_at: '2027-03-10T22:38:00Z' }),
  ] });
  const page = await openPage(t, { timezoneId: ZONE });
  await page.clock.install({ time: start });
  await page.reload();
  const note = page.locator('.card', { hasText: 'Shopping' });
  await note.getByText('Added 2 min ago').waitFor();
  // A mark of our own on the element: a card drawn anew would not carry it.
  await note.evaluate(el => { el.dataset.mark = 'kept'; });

  await page.clock.runFor('05:00');
  await note.getByText('Added 7 min ago').waitFor();
  assert.equal(await note.getAttribute('data-mark'), 'kept');

  // A card out of view is brought up to date when it shows again.
  const views = page.getByRole('navigation', { name: 'Views' });
  await views.getByRole('link', { name: 'Habits' }).click();
  await page.clock.runFor('05:00');
  await views.getByRole('link', { name: 'Entries' }).click();
  await note.getByText('Added 12 min ago').waitFor();
  assert.equal(await note.getAttribute('data-mark'), 'kept');

  // Past midnight the habit is no longer done today, so every card is drawn for the new day.
  const check = page.getByRole('button', { name: /: Stretch$/ });
  assert.equal(await check.getAttribute('aria-pressed'), 'true');
  await page.clock.runFor('11:00');
  await page.locator('.card', { hasText: 'Stretch' }).getByRole('button', { name: 'Mark done: Stretch' }).waitFor();
  assert.equal(await note.getAttribute('data-mark'), null);
  await note.getByText('Added 23 min ago').waitFor();
  assert.deepEqual(page.problems, []);
});

test('printed, a view keeps its entries and heading, in light colours, without the controls around them', async t => {
  await startServer(t, { data: [entry({ title: 'Shopping', description: '- [ ] bread\n- [x] milk', tags: ['home'] })] });
  const page = await openPage(t, { colorScheme: 'dark' });
  await page.emulateMedia({ media: 'print' });
  for (const gone of ['header.top', '#quick-add', '#search', '.card-actions', '#select-mode']) {
    assert.equal(await page.locator(gone).isVisible(), false, `${gone} is not printed`);
  }
  for (const kept of ['.view-heading', '.card-title', '.card-checklist', '.tag']) {
    assert.equal(await page.locator(kept).first().isVisible(), true, `${kept} is printed`);
  }
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--surface').trim()), '#ffffff');
});

test('printed, a long list holds every entry, the dark setting changes no colour, and an open reader prints alone', async t => {
  const late = entry({ template_type: 'task', title: 'Late task', event_date: zonedInstant(ZONE, localDay(ZONE, -2), '10:00') });
  const notes = Array.from({ length: 34 }, (_, i) => entry({ title: `Item ${i}` }));
  const busy = Array.from({ length: 6 }, (_, i) => entry({ template_type: 'event', title: `Talk ${i}`, created_at: '2024-01-01T00:00:00Z',
                                                            event_date: zonedInstant(ZONE, localDay(ZONE), `${10 + i}:00`) }));
  await startServer(t, { data: [...busy, late, ...notes] });
  const page = await openPage(t, { colorScheme: 'dark' });
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
  await page.locator('.card', { hasText: 'Item 33' }).waitFor();
  await page.emulateMedia({ media: 'print' });

  // Paper has no "Show more": the printed list is the whole list, and the page drawn comes back after.
  assert.equal(await page.locator('.card').count(), 30);
  await page.evaluate(() => dispatchEvent(new Event('beforeprint')));
  assert.equal(await page.locator('.card').count(), 41);
  assert.equal(await page.locator('button.more').count(), 0);
  await page.evaluate(() => dispatchEvent(new Event('afterprint')));
  assert.equal(await page.locator('.card').count(), 30);
  // Nor has it a day's "+3 more" in the calendar.
  await page.goto(`${BASE}/?view=calendar`);
  await page.locator('.cal-more').waitFor();
  await page.evaluate(() => dispatchEvent(new Event('beforeprint')));
  assert.equal(await page.locator('.cal-item', { hasText: 'Talk' }).count(), 6);
  assert.equal(await page.locator('.cal-more').count(), 0);

  // The colours of everything printed, in each view, are those of the light setting.
  const colours = () => page.evaluate(() => [...document.querySelectorAll('#view *')].map(el => {
    const s = getComputedStyle(el);
    return `${el.className}: ${s.color} ${s.backgroundColor} ${s.borderTopColor}`;
  }));
  for (const [view, heading] of [['entries', 'Entries'], ['entries&finished=1', 'Finished entries'], ['agenda', 'Agenda']]) {
    await page.goto(`${BASE}/?view=${view}`);
    await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
    await page.locator('#view[aria-busy=false]').waitFor();
    await page.emulateMedia({ media: 'print', colorScheme: 'dark' });
    const dark = await colours();
    await page.emulateMedia({ media: 'print', colorScheme: 'light' });
    assert.deepEqual(dark, await colours(), view);
    assert.equal(await page.locator('.view-heading').textContent(), heading);
  }

  // With the reader open, the entry read is what is printed, without its buttons.
  await page.getByRole('button', { name: 'Late task' }).click();
  const reader = page.getByRole('dialog', { name: 'Late task' });
  await reader.waitFor();
  assert.equal(await page.locator('main.page').isVisible(), false);
  assert.equal(await reader.getByRole('button', { name: 'Edit' }).isVisible(), false);
  assert.equal(await reader.evaluate(el => getComputedStyle(el).maxHeight), 'none', 'a long text runs on over the pages');
  assert.deepEqual(page.problems, []);
});

test('printed, a narrowed list says what it was narrowed to: the words searched for, the kind and the tag', async t => {
  await startServer(t, { data: [entry({ title: 'Bread', template_type: 'task', tags: ['groceries'] }), entry({ title: 'Milk', tags: ['groceries'] })] });
  const page = await openPage(t, { path: '/?tag=groceries&kind=task&q=bread' });
  await page.emulateMedia({ media: 'print' });
  for (const kept of ['#search', '.tag-filter', '#kind-chips [aria-pressed="true"]']) {
    assert.equal(await page.locator(kept).isVisible(), true, `${kept} is printed`);
  }
  for (const gone of ['.rename-tag', '#kind-chips .chip-filter:first-child', '.tag-filter .x']) {
    assert.equal(await page.locator(gone).first().isVisible(), false, `${gone} is not printed`);
  }
  await page.goto(`${BASE}/`);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.locator('.search').isVisible(), false, 'no search, no line for it');
});
