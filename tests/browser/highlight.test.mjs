// Where a search matched: the words found marked in the cards, the agenda and the reader, the tag a
// "#" word finds, a line saying so when the match is where the card does not show, and the marks
// following the search as it changes and going when it is cleared.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';

const ZONE = 'Europe/Berlin';

// What each card shows marked: its marks' texts, its marked chips and its note, by title.
function cardMarks(page) {
  return page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.card')].map(card => [
    card.querySelector('.card-read').textContent,
    { marks: [...card.querySelectorAll('mark')].map(m => m.textContent),
      chips: [...card.querySelectorAll('.match')].map(c => c.textContent),
      note: card.querySelector('.match-note')?.textContent ?? '' }])));
}

async function search(page, q) {
  await page.locator('#search').fill(q);
  await page.waitForFunction(q => new URLSearchParams(location.search).get('q') === (q || null), q);
  await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-busy') === 'false');
}

// A mark set in a flex box (a button) would be set apart from the text it is part of.
const marksInFlow = page => page.evaluate(() => [...document.querySelectorAll('#view mark, dialog[open] mark')]
  .filter(m => /flex|grid/.test(getComputedStyle(m.parentElement).display)).map(m => m.parentElement.className));

const allMarks = page => page.evaluate(() => document.getElementById('view').querySelectorAll('mark, .match, .match-note').length);

test('a search marks its words in the cards and the reader, follows the search as it changes, and goes when it is cleared', async t => {
  const long = ['Line one', 'Line two', 'Line three', 'Line four', 'Line five: the dentist again'].join('\n');
  await startServer(t, { data: [
    entry({ title: 'Café with Léa', description: 'Book at https://dentist.example/book, then ask\n- [ ] Call the dentist\n- [x] Pay the bill',
            tags: ['health', 'town'] }),
    entry({ title: 'Groceries', description: 'Milk and bread', tags: ['shopping'], frequency: 'weekly',
            details: { visit: { with: 'Dentist Zahn' } } }),
    entry({ title: 'Long note', description: long }),
    entry({ title: 'Cafe\u0301 au lait', description: 'written with a combining accent' }),
  ] });
  const page = await openPage(t);

  // Accents and case fold: "cafe" finds "Café" and "Café" written as "e" and a combining mark.
  await search(page, 'CAFE');
  let shown = await cardMarks(page);
  assert.deepEqual(Object.keys(shown).sort(), ['Cafe\u0301 au lait', 'Café with Léa']);
  assert.deepEqual(shown['Café with Léa'], { marks: ['Café'], chips: [], note: '' });
  assert.deepEqual(shown['Cafe\u0301 au lait'].marks, ['Cafe\u0301']);

  // A word in the card's text, in a checklist's items, further in a description than the card
  // shows, and in details the card leaves out.
  await search(page, 'dentist');
  shown = await cardMarks(page);
  assert.deepEqual(shown['Café with Léa'], { marks: ['dentist', 'dentist'], chips: [], note: '' });
  assert.deepEqual(await marksInFlow(page), []);
  assert.deepEqual(shown.Groceries, { marks: [], chips: [], note: 'Matched in details' });
  assert.deepEqual(shown['Long note'], { marks: ['dentist'], chips: [], note: 'Matched further in the description' });
  assert.equal(await page.locator('.card[data-id] .checklist-text mark').count(), 1, 'in the item "Call the dentist"');

  // The reader marks the title and the whole description: inside a link that still leads where it
  // did, and in an item that can still be ticked.
  await page.getByRole('button', { name: 'Café with Léa', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Café with Léa' });
  await reader.waitFor();
  assert.deepEqual(await reader.locator('mark').allTextContents(), ['dentist', 'dentist']);
  assert.deepEqual(await marksInFlow(page), []);
  const link = reader.locator('a', { has: page.locator('mark') });
  assert.equal(await link.getAttribute('href'), 'https://dentist.example/book');
  assert.equal(await link.textContent(), 'https://dentist.example/book');
  const item = reader.getByRole('checkbox', { name: 'Call the dentist' });
  await item.check();
  await page.waitForFunction(() => document.querySelector('.reader .checklist-progress')?.textContent === '2/2 done');
  assert.deepEqual(await reader.locator('.checklist-text mark').allTextContents(), ['dentist'], 'still marked once ticked');
  await page.keyboard.press('Escape');
  await reader.waitFor({ state: 'detached' }).catch(() => reader.waitFor({ state: 'hidden' }));

  // The reader shows the details in full, marked.
  await page.getByRole('button', { name: 'Groceries', exact: true }).click();
  const groceries = page.getByRole('dialog', { name: 'Groceries' });
  await groceries.waitFor();
  assert.deepEqual(await groceries.locator('.reader-details mark').allTextContents(), ['Dentist']);
  await page.keyboard.press('Escape');

  // The frequency, on the card and in the reader.
  await search(page, 'week');
  assert.deepEqual((await cardMarks(page)).Groceries, { marks: ['week'], chips: [], note: '' });
  await page.getByRole('button', { name: 'Groceries', exact: true }).click();
  assert.deepEqual(await page.getByRole('dialog', { name: 'Groceries' }).locator('mark').allTextContents(), ['week']);
  assert.deepEqual(await marksInFlow(page), []);
  await page.keyboard.press('Escape');

  // A changed search marks its own words, not the last one's.
  await search(page, 'bill lea');
  shown = await cardMarks(page);
  assert.deepEqual(Object.keys(shown), ['Café with Léa']);
  assert.deepEqual(shown['Café with Léa'], { marks: ['Léa', 'bill'], chips: [], note: '' });

  // A "#" word looks at the tags: the tag is marked, not the text.
  await search(page, '#heal');
  shown = await cardMarks(page);
  assert.deepEqual(shown, { 'Café with Léa': { marks: [], chips: ['#health'], note: '' } });

  // Cleared, nothing is marked, on the cards drawn now nor on those drawn with marks before.
  await search(page, '');
  assert.equal(await page.locator('.card').count(), 4);
  assert.equal(await allMarks(page), 0);
  await search(page, 'dentist');
  assert.equal((await cardMarks(page)).Groceries.note, 'Matched in details');
  await page.locator('#search').press('Escape');
  await page.waitForFunction(() => !new URLSearchParams(location.search).has('q'));
  assert.equal(await allMarks(page), 0);
  assert.deepEqual(page.problems, []);
});

test('the agenda and the calendar mark the words of the search in their items', async t => {
  const today = localDay(ZONE);
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Dentist check-up', event_date: zonedInstant(ZONE, today, '10:00') }),
    entry({ template_type: 'event', title: 'Lunch', event_date: zonedInstant(ZONE, today, '12:00'), tags: ['dentist-team'],
            details: { note: 'with the dentist' } }),
    entry({ template_type: 'event', title: 'Run', event_date: zonedInstant(ZONE, today, '18:00') }),
  ] });
  const page = await openPage(t, { path: '/?view=agenda' });
  await search(page, 'dentist');
  const items = await page.evaluate(() => [...document.querySelectorAll('.agenda-item')].map(li => ({
    title: li.querySelector('.agenda-title').textContent, marks: [...li.querySelectorAll('mark')].map(m => m.textContent),
    note: li.querySelector('.match-note')?.textContent ?? '' })));
  assert.deepEqual(items, [
    { title: 'Dentist check-up', marks: ['Dentist'], note: '' },
    { title: 'Lunch', marks: [], note: 'Matched in the tags and in details' },
  ]);
  assert.deepEqual(await marksInFlow(page), []);
  await search(page, 'check');
  assert.deepEqual(await page.locator('.agenda-item mark').allTextContents(), ['check']);
  await search(page, '');
  assert.equal(await allMarks(page), 0);

  await page.getByRole('navigation', { name: 'Views' }).getByRole('link', { name: 'Calendar' }).click();
  await search(page, 'dent');
  assert.deepEqual(await page.locator('.cal-item mark').allTextContents(), ['Dent']);
  assert.deepEqual(await marksInFlow(page), []);
  await search(page, '');
  assert.equal(await allMarks(page), 0);
  assert.deepEqual(page.problems, []);
});

test('whether a card says a match is further in its description follows the card\'s width', async t => {
  await startServer(t, { data: [entry({ title: 'Words', description: `${'word '.repeat(30)}dentist` })] });
  const page = await openPage(t, { viewport: { width: 599, height: 800 } });
  const note = () => page.evaluate(() => document.querySelector('.card .match-note')?.textContent ?? '');
  await search(page, 'dentist');
  assert.equal(await note(), '', 'a wide card shows the whole description');
  await page.setViewportSize({ width: 340, height: 800 });
  await page.waitForFunction(() => document.querySelector('.card .match-note')?.textContent === 'Matched further in the description');
  await page.setViewportSize({ width: 599, height: 800 });
  await page.waitForFunction(() => !document.querySelector('.card .match-note'));
  assert.deepEqual(page.problems, []);
});
