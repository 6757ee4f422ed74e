// The page on a phone keeps the screen for the entries: the header and the selection bar, which
// stay in sight while the list scrolls, are a few slim rows with every control in them whole,
// a comfortable tap, and clear of one another.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, openPage, startServer, zonedInstant } from './harness.mjs';
import { sampleEntries } from './tools/sample-entries.mjs';

// The boxes of the elements a selector finds, rounded to whole pixels, with a name for messages.
const boxes = (page, selector) => page.locator(selector).evaluateAll(els => els.map(el => {
  const r = el.getBoundingClientRect();
  return { name: el.getAttribute('aria-label') || el.textContent.trim().replace(/\s+/g, ' '),
           left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) };
}));
// How many rows boxes fall into: a box starting below every box of the row before starts a new one.
const rows = list => [...list].sort((a, b) => a.top - b.top)
  .reduce(([n, bottom], b) => (b.top >= bottom ? [n + 1, b.bottom] : [n, Math.max(bottom, b.bottom)]), [0, -Infinity])[0];
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

function assertApart(list, what) {
  for (const [i, a] of list.entries()) {
    for (const b of list.slice(i + 1)) assert.ok(!overlap(a, b), `${what}: "${a.name}" and "${b.name}" overlap: ${JSON.stringify([a, b])}`);
  }
}

test('on a phone the header and the selection bar are slim, and nothing in them is cut off, too small or on top of another', async t => {
  await startServer(t, { data: sampleEntries('Europe/Berlin') });
  for (const width of [360, 320]) await t.test(`${width} px`, async t => {
    const page = await openPage(t, { viewport: { width, height: 780 } });
    const header = await page.locator('header.top').evaluate(el => el.offsetHeight);
    assert.ok(header <= 100, `the header is ${header} px tall`);

    const controls = await boxes(page, '.brand, .top-actions > :not([hidden]) > summary, #new-entry, .views a');
    assert.equal(controls.length, 8, JSON.stringify(controls));
    assertApart(controls, 'the header');
    for (const c of controls) {
      assert.ok(c.left >= 0 && c.right <= width && c.bottom <= header, `"${c.name}" is whole within the header: ${JSON.stringify(c)}`);
      if (c.name !== 'Quorvet, all entries') assert.ok(c.bottom - c.top >= 40, `"${c.name}" is a comfortable tap: ${JSON.stringify(c)}`);
    }
    // Each view's name is whole on its tab, not broken over two lines.
    assert.deepEqual(await page.locator('.views a').evaluateAll(as => as.filter(a => a.scrollWidth > a.clientWidth || a.offsetHeight > 48).length), 0);

    // The tools over the list wrap into two rows, nothing on top of anything else.
    const tools = await boxes(page, '.list-tools > :not([hidden])');
    assertApart(tools, 'the list tools');
    assert.equal(rows(tools), 2, `the list tools take two rows: ${JSON.stringify(tools)}`);

    // Selecting: each card's box, kind and buttons stay whole, apart and comfortable taps.
    await page.getByRole('button', { name: 'Select', exact: true }).click();
    for (const card of await page.locator('.card').all()) {
      const head = await card.locator('.card-head').evaluate(el => {
        const box = el => { const r = el.getBoundingClientRect(); return { name: el.getAttribute('aria-label') || el.textContent.trim(),
          left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom),
          cut: el.scrollWidth > el.clientWidth + 1 }; };
        return [...el.querySelectorAll('.select-entry, .kind, .icon-button')].map(box);
      });
      assertApart(head, 'a card\'s head');
      for (const b of head) {
        if (b.name.startsWith('Select') || b.name.includes('“')) assert.ok(b.bottom - b.top >= 40, `"${b.name}" is a comfortable tap: ${JSON.stringify(b)}`);
        else assert.ok(!b.cut, `the kind "${b.name}" is shown whole: ${JSON.stringify(b)}`);
      }
    }
    await page.getByRole('button', { name: 'Done', exact: true }).click();

    // Selecting: the count and Done on the first row, every other button in the second, which
    // scrolls sideways to the last of them; the bar stays just under the header as the list scrolls.
    await page.getByRole('button', { name: 'Select', exact: true }).click();
    await page.locator('.card .select-entry').first().click();
    const bar = page.getByRole('group', { name: 'Selection' });
    const buttons = await boxes(page, '#selection-bar button:not([hidden])');
    const [count] = await boxes(page, '.selection-count');
    const done = buttons.find(b => b.name === 'Done');
    assert.ok(count.top < done.bottom && done.top < count.bottom, `the count and Done share a row: ${JSON.stringify([count, done])}`);
    assert.equal(rows(buttons.filter(b => b !== done)), 1, `the other buttons share a row: ${JSON.stringify(buttons)}`);
    assert.ok(buttons.every(b => b.bottom - b.top >= 40), `the buttons are comfortable taps: ${JSON.stringify(buttons)}`);
    assertApart([count, ...buttons], 'the selection bar');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0,
                 'the page itself does not scroll sideways');
    await page.mouse.wheel(0, 900);
    await page.waitForFunction(() => window.scrollY > 600);
    const held = await bar.evaluate(el => [el.getBoundingClientRect().top, el.offsetHeight]);
    assert.ok(held[0] >= header && held[0] <= header + 8, `the bar sits under the header: ${held[0]} for a header of ${header}`);
    assert.ok(held[1] <= 110, `the bar is ${held[1]} px tall`);
    // The last action is reached by scrolling the row, and works.
    await bar.getByRole('button', { name: 'Remove tag…' }).click();
    await page.getByLabel('Tag to remove from 1 entry').waitFor();
    assert.deepEqual(page.problems, []);
  });
});

test('on a phone the entry form fits the screen and scrolls only up and down', async t => {
  await startServer(t);
  for (const width of [320, 340, 360]) await t.test(`${width} px`, async t => {
    const page = await openPage(t, { viewport: { width, height: 740 } });
    await page.keyboard.press('n');
    const dialog = page.getByRole('dialog', { name: 'New entry' });
    await dialog.getByLabel('Title').waitFor();
    // With a day set, the end's fields show too.
    await dialog.getByLabel('Event day').fill('2030-01-11');
    await dialog.getByLabel('End time').waitFor();
    const [scrollWidth, clientWidth] = await dialog.evaluate(el => [el.scrollWidth, el.clientWidth]);
    assert.ok(scrollWidth <= clientWidth, `the form is ${scrollWidth} px wide in a dialog of ${clientWidth}`);
    const when = await boxes(page, '.when-field input, .when-field button');
    assert.equal(when.length, 6, JSON.stringify(when));
    assertApart(when, 'the event date and its end');
    for (const b of when) assert.ok(b.left >= 0 && b.right <= width, `"${b.name}" is whole on screen: ${JSON.stringify(b)}`);
    const save = await boxes(page, 'dialog[open] .dialog-actions button');
    for (const b of save) assert.ok(b.left >= 0 && b.right <= width, `"${b.name}" is whole on screen: ${JSON.stringify(b)}`);
    assert.deepEqual(page.problems, []);
  });
});

test('on a phone the week shows three days at a time, the rest a swipe away, its buttons whole and comfortable taps', async t => {
  await startServer(t, { data: [
    entry({ template_type: 'event', title: 'Dentist', event_date: zonedInstant('Europe/Berlin', '2027-03-10', '10:00') }),
    entry({ template_type: 'event', title: 'Trip', event_date: '2027-03-12T00:00:00Z', details: { ends_at: '2027-03-14T00:00:00Z' } }),
  ] });
  for (const width of [360, 320]) await t.test(`${width} px`, async t => {
    const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', viewport: { width, height: 740 } });
    const buttons = await boxes(page, '.cal-head button');
    assert.equal(buttons.length, 5, JSON.stringify(buttons));
    assertApart(buttons, 'the week\'s head');
    for (const b of buttons) {
      assert.ok(b.left >= 0 && b.right <= width, `"${b.name}" is whole on screen: ${JSON.stringify(b)}`);
      assert.ok(b.bottom - b.top >= 40 && b.right - b.left >= 40, `"${b.name}" is a comfortable tap: ${JSON.stringify(b)}`);
    }
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0,
                 'the page itself does not scroll sideways');
    const scroller = page.locator('.wk-scroll');
    const daysInSight = () => scroller.evaluate(el => {
      const hours = el.querySelector('.wk-hours').getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return [...el.querySelectorAll('.wk-day')].filter(d => {
        const r = d.getBoundingClientRect();
        return r.left >= hours.right - 1 && r.right <= box.right + 1;
      }).map(d => d.dataset.day);
    });
    assert.deepEqual(await daysInSight(), ['2027-03-08', '2027-03-09', '2027-03-10']);
    // A swipe a little past a day's width comes to rest on the next day's edge.
    const column = await page.locator('.wk-day').first().evaluate(el => el.offsetWidth);
    await scroller.hover();
    await page.mouse.wheel(column * 1.3, 0);
    await page.waitForTimeout(400);
    assert.deepEqual(await daysInSight(), ['2027-03-09', '2027-03-10', '2027-03-11']);
    await scroller.evaluate(el => { el.scrollLeft = el.scrollWidth; });
    await page.waitForTimeout(400);
    assert.deepEqual(await daysInSight(), ['2027-03-12', '2027-03-13', '2027-03-14']);
    assert.deepEqual(page.problems, []);
  });
});

test('on a phone "More…" shows once something is typed, and carries it into the full form', async t => {
  await startServer(t);
  const page = await openPage(t, { viewport: { width: 360, height: 740 } });
  const more = page.getByRole('form', { name: 'Quick add' }).getByRole('button', { name: 'More…' });
  assert.equal(await more.isVisible(), false, 'an empty line leaves the room to the line');
  await page.locator('#quick-title').fill('Dentist friday at 15:30 #health');
  await more.click();
  const form = page.getByRole('dialog');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Dentist');
  assert.equal(await form.getByLabel('Event time').inputValue(), '15:30');
  assert.deepEqual(page.problems, []);
});

test('on a phone the reader after a link keeps the kind whole beside a long "Back to …", and each "Linked from" bullet by its first line', async t => {
  const long = 'A rather long title for the target entry that goes on and on across the phone';
  const data = [entry({ title: long, description: 'Back to [[Hub]].', created_at: '2025-01-01T10:00:00Z' }),
                entry({ title: 'Hub', description: `Go to [[${long}]].`, created_at: '2025-01-01T11:00:00Z' })];
  for (let i = 0; i < 3; i += 1) data.push(entry({ title: `Linker ${i} with a name long enough to take two lines here`, description: 'See [[Hub]].' }));
  await startServer(t, { data });
  const page = await openPage(t, { viewport: { width: 360, height: 740 } });
  await page.getByRole('button', { name: long, exact: true }).click();
  await page.getByRole('dialog', { name: long }).getByRole('button', { name: 'Open “Hub”' }).click();
  const reader = page.getByRole('dialog', { name: 'Hub' });
  await reader.waitFor();
  await reader.getByRole('button', { name: `Back to “${long}”` }).waitFor();
  const [kind] = await boxes(page, '.reader .reader-kind .kind');
  assert.ok(kind.bottom - kind.top < 30 && kind.right - kind.left > 30, `the kind on one line: ${JSON.stringify(kind)}`);
  assert.equal(await reader.evaluate(el => el.scrollWidth <= el.clientWidth), true, 'nothing wider than the reader');

  // A bullet sits on the line's baseline, as a bit of text of no width put before the button does.
  const lines = await page.locator('.reader .linked-list li').evaluateAll(items => items.map(li => {
    const button = li.querySelector('.linked-entry');
    const probe = document.createElement('span');
    probe.textContent = '\u200b';
    li.prepend(probe);
    const [p, b] = [probe.getBoundingClientRect(), button.getBoundingClientRect()];
    probe.remove();
    return { twoLines: b.height > 1.5 * p.height, byFirst: p.top < b.top + p.height / 2 };
  }));
  assert.equal(lines.length, 4);
  for (const line of lines) assert.deepEqual(line, { twoLines: true, byFirst: true });
});
