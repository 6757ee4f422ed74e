// Formatted descriptions: headings, lists, quotes, code, bold and links on the cards and in the
// reader, hostile text shown as text, checklists ticked inside formatting, and the search's marks
// inside formatted text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, openPage, startServer } from './harness.mjs';
import { waitForData } from './support.mjs';

const NOTE = [
  '# Week plan',
  'Some **bold** words, `a code` and [the shop](https://shop.example/list).',
  '## Errands',
  '- milk',
  '  - oat milk',
  '3. third',
  '4. fourth',
  '> quoted *text*',
  '```',
  '**as written** https://not.example',
  '```',
  'snake_case_names and 2 * 3 * 4',
].join('\n');

const elements = (where, selector) => where.locator(selector).evaluateAll(els => els.map(e => `${e.tagName}:${e.textContent}`));

test('the card and the reader show headings, lists, quotes, code, bold and links; headings on a card are no headings', async t => {
  await startServer(t, { data: [entry({ title: 'Plans', description: NOTE })] });
  const page = await openPage(t);
  const card = page.locator('.card');
  const desc = card.locator('.card-desc');
  assert.deepEqual(await elements(desc, '.md-heading, strong, code, a'),
                   ['P:Week plan', 'STRONG:bold', 'CODE:a code', 'A:the shop', 'P:Errands', 'CODE:**as written** https://not.example']);
  assert.equal(await card.getByRole('heading').count(), 1, 'the title is the card\'s one heading');
  assert.equal(await desc.evaluate(el => el.scrollHeight > el.clientHeight), true, 'cut short after its first lines');

  await card.getByRole('button', { name: 'Plans', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Plans' });
  const text = reader.locator('.reader-text');
  assert.deepEqual(await elements(text, 'h3, h4'), ['H3:Week plan', 'H4:Errands']);
  assert.deepEqual(await text.locator('ul > li').evaluateAll(lis => lis.map(li => li.innerText)), ['milk\noat milk', 'oat milk']);
  assert.equal(await text.locator('ul ul li').textContent(), 'oat milk', 'an indented item is a list inside the item above');
  assert.deepEqual([await text.locator('ol').getAttribute('start'), await text.locator('ol li').allTextContents()], ['3', ['third', 'fourth']]);
  assert.equal(await text.locator('blockquote em').textContent(), 'text');
  assert.equal(await text.locator('pre').textContent(), '**as written** https://not.example');
  assert.equal(await text.locator('pre a, pre strong').count(), 0, 'nothing inside code is formatted or linked');
  const link = text.getByRole('link', { name: 'the shop' });
  assert.deepEqual([await link.getAttribute('href'), await link.getAttribute('rel'), await link.getAttribute('target')],
                   ['https://shop.example/list', 'noopener noreferrer', '_blank']);
  assert.match(await text.innerText(), /snake_case_names and 2 \* 3 \* 4$/);
  assert.deepEqual(page.problems, []);
});

test('a hostile description shows as the characters it is', async t => {
  const hostile = '<script>alert(1)</script>\n**<img src=x onerror=alert(1)>**\n[click](javascript:alert(1)) [data](data:text/html,<b>x</b>)\n' +
                  '- <iframe src="javascript:alert(1)">';
  await startServer(t, { data: [entry({ title: 'Hostile', description: hostile })] });
  const page = await openPage(t);
  await page.getByRole('button', { name: 'Hostile', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Hostile' });
  const text = reader.locator('.reader-text');
  assert.equal(await text.locator('strong').textContent(), '<img src=x onerror=alert(1)>');
  assert.match(await text.innerText(), /^<script>alert\(1\)<\/script>\n<img src=x onerror=alert\(1\)>\n\[click\]\(javascript:alert\(1\)\) \[data\]/);
  assert.equal(await text.locator('li').textContent(), '<iframe src="javascript:alert(1)">');
  assert.equal(await page.locator('#view, dialog').locator('script, img, iframe, a[href^="javascript"], a[href^="data"], b').count(), 0);
  await page.waitForTimeout(200);
  assert.deepEqual(page.problems, [], 'no script ran');
});

test('a checklist inside a formatted description ticks just its line, and a box in code is no box', async t => {
  const description = '## Packing\n- **tent** bag\n- [ ] **rope**\n- [x] map\n```\n- [ ] not a box\n```\nDone *soon*';
  const server = await startServer(t, { data: [entry({ title: 'Trip', description })] });
  const page = await openPage(t);
  const card = page.locator('.card');
  assert.equal(await card.locator('.checklist-progress').textContent(), '1/2 done');
  assert.equal(await card.getByRole('checkbox').count(), 2);
  await card.getByRole('checkbox', { name: 'rope', exact: true }).click();
  await waitForData(server, ([e]) => e.description !== description);
  assert.equal((await server.readData())[0].description, description.replace('- [ ] **rope**', '- [x] **rope**'));
  assert.equal(await card.locator('.checklist-progress').textContent(), '2/2 done');

  await page.getByRole('button', { name: 'Trip', exact: true }).click();
  const reader = page.getByRole('dialog', { name: 'Trip' });
  assert.equal(await reader.locator('.checklist-text strong').textContent(), 'rope');
  await reader.getByRole('checkbox', { name: 'map', exact: true }).click();
  await waitForData(server, ([e]) => e.description.includes('- [ ] map'));
  assert.equal((await server.readData())[0].description, description.replace('- [ ] **rope**', '- [x] **rope**').replace('- [x] map', '- [ ] map'));
  await reader.locator('.checklist-progress', { hasText: '1/2 done' }).waitFor();
  assert.equal(await reader.locator('pre').textContent(), '- [ ] not a box');
  assert.deepEqual(page.problems, []);
});

test('a search marks its words inside bold, list items, headings, links and code, and says when they are further down', async t => {
  const far = ['Line one', 'Line two', 'Line three', 'Line four', '- the **beans** again'].join('\n');
  await startServer(t, { data: [
    entry({ title: 'Shop', description: '# Café run\n- buy **beans** and `beans`\n[beans shop](https://shop.example)' }),
    entry({ title: 'Far', description: far }),
  ] });
  const page = await openPage(t);
  const search = async q => {
    await page.locator('#search').fill(q);
    await page.waitForFunction(q => new URLSearchParams(location.search).get('q') === (q || null), q);
    await page.locator('#view[aria-busy=false]').waitFor();
  };
  const marked = where => where.locator('mark').evaluateAll(ms => ms.map(m => `${m.parentElement.tagName}:${m.textContent}`));
  const shop = page.locator('.card', { hasText: 'Shop' });

  await search('beans');
  assert.deepEqual(await marked(shop), ['STRONG:beans', 'CODE:beans', 'A:beans']);
  assert.equal(await shop.locator('.match-note').count(), 0);
  assert.equal(await shop.getByRole('link', { name: 'beans shop' }).getAttribute('href'), 'https://shop.example/');
  const farCard = page.locator('.card', { hasText: 'Far' });
  assert.equal(await farCard.locator('.match-note').textContent(), 'Matched further in the description');
  await page.getByRole('button', { name: 'Far', exact: true }).click();
  assert.deepEqual(await marked(page.getByRole('dialog', { name: 'Far' })), ['STRONG:beans']);
  await page.keyboard.press('Escape');

  // Folded as the search folds: "cafe" finds "Café", in a heading.
  await search('cafe');
  assert.deepEqual(await marked(shop), ['P:Café']);
  await page.getByRole('button', { name: 'Shop', exact: true }).click();
  assert.deepEqual(await marked(page.getByRole('dialog', { name: 'Shop' })), ['H3:Café']);
  await page.keyboard.press('Escape');

  await search('');
  assert.equal(await page.locator('#view mark, .match-note').count(), 0);
  assert.deepEqual(await shop.locator('.md-heading, strong').allTextContents(), ['Café run', 'beans'], 'the formatting stays');
  assert.deepEqual(page.problems, []);
});
