// The calendar's week: the switch and the address, events placed by their times, adding at an
// hour, moving across days with Undo, and the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';
import { waitForData } from './support.mjs';

const ZONE = 'Europe/Berlin';
const at = (day, time) => zonedInstant(ZONE, day, time).replace('.000Z', 'Z'); // as the server writes it
const event = (title, event_date, fields = {}) => entry({ template_type: 'event', title, event_date, ...fields });
const query = page => new URL(page.url()).search;
const title = page => page.locator('.cal-head h2').textContent();

test('the Month | Week switch, the week shown and the way through weeks stay in the address, Back and Forward included', async t => {
  await startServer(t, { data: [event('Dentist', at('2027-03-10', '10:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE });
  const show = page.getByRole('group', { name: 'Show the calendar by' });
  await show.getByRole('button', { name: 'Week' }).click();
  assert.equal(query(page), '?view=calendar&cal=week&week=2027-03-01', 'the week the month begins in');
  assert.equal(await show.getByRole('button', { name: 'Week' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await title(page), '1 – 7 March 2027');
  await page.getByRole('button', { name: 'Next week' }).click();
  assert.equal(query(page), '?view=calendar&cal=week&week=2027-03-08');
  assert.equal(await page.locator('#result-count').textContent(), '1 dated entry in the week of Mon 8 Mar');
  await page.reload();
  assert.equal(await title(page), '8 – 14 March 2027');

  await page.goBack();
  await page.locator('.cal-head h2', { hasText: '1 – 7 March 2027' }).waitFor();
  await page.goBack();
  await page.locator('table.cal-grid').waitFor();
  assert.equal(await title(page), 'March 2027');
  await page.goForward();
  await page.goForward();
  await page.locator('.cal-head h2', { hasText: '8 – 14 March 2027' }).waitFor();

  // Back to the month: the one holding most of the week; another view and back keeps the layout.
  await page.getByRole('button', { name: 'Previous week' }).click();
  await page.getByRole('button', { name: 'Previous week' }).click();
  assert.equal(await title(page), '22 – 28 February 2027');
  await show.getByRole('button', { name: 'Month' }).click();
  assert.equal(query(page), '?view=calendar&month=2027-02');
  await show.getByRole('button', { name: 'Week' }).click();
  assert.equal(query(page), '?view=calendar&cal=week&week=2027-02-22', 'back to the week left, not the month\'s first');
  await page.getByRole('button', { name: 'Today', exact: true }).click();
  assert.equal(query(page), '?view=calendar&cal=week');
  assert.equal(await page.locator('.wk-day.today').count(), 1);
  assert.equal(await page.locator('.wk-day.today').getAttribute('data-day'), localDay(ZONE));
  assert.match(await page.locator('.wk-day.today').textContent(), /, today$/);
  const nav = page.getByRole('navigation', { name: 'Views' });
  await nav.getByRole('link', { name: 'Agenda' }).click();
  assert.equal(query(page), '?view=agenda');
  await nav.getByRole('link', { name: 'Calendar' }).click();
  assert.equal(query(page), '?view=calendar&cal=week');
  assert.deepEqual(page.problems, []);
});

// The box of an element relative to the column of hours of its day, in hours.
const hoursOf = (page, selector) => page.locator(selector).evaluate(el => {
  const column = el.closest('.wk-col').getBoundingClientRect();
  const box = el.getBoundingClientRect();
  const hour = column.height / 24;
  return { top: (box.top - column.top) / hour, length: box.height / hour,
           left: (box.left - column.left) / column.width, width: box.width / column.width };
});
const near = (actual, expected, what) => {
  for (const [key, value] of Object.entries(expected)) {
    assert.ok(Math.abs(actual[key] - value) < 0.03, `${what}: ${key} is ${actual[key]}, not ${value}`);
  }
};

test('a timed event sits from its start to its end, one without an end an hour, overlapping ones side by side', async t => {
  await startServer(t, { data: [
    event('Dentist', at('2027-03-10', '10:00'), { details: { ends_at: at('2027-03-10', '11:30') } }),
    event('Call', at('2027-03-10', '10:30')),
    event('Yoga', at('2027-03-01', '18:00'), { frequency: 'weekly', details: { ends_at: at('2027-03-01', '19:15') } }),
    event('Trip', '2027-03-12T00:00:00Z', { details: { ends_at: '2027-03-14T00:00:00Z' } }),
    event('Fair', at('2027-03-05', '09:00'), { details: { ends_at: at('2027-03-09', '17:00') } }),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE });
  const dentist = page.locator('.wk-event', { hasText: 'Dentist' });
  assert.equal(await dentist.locator('..').evaluate(el => el.closest('.wk-col').dataset.day), '2027-03-10');
  assert.equal(await dentist.textContent(), '10:00–11:30 Dentist');
  near(await hoursOf(page, '.wk-event:has-text("Dentist")'), { top: 10, length: 1.5, left: 0, width: 0.5 }, 'Dentist');
  near(await hoursOf(page, '.wk-event:has-text("Call")'), { top: 10.5, length: 1, left: 0.5, width: 0.5 }, 'Call, without an end');
  assert.equal(await page.locator('.wk-event:has-text("Call")').getAttribute('class'), 'wk-event open');
  assert.equal(await page.locator('.wk-event:has-text("Dentist")').getAttribute('class'), 'wk-event');
  near(await hoursOf(page, '.wk-col[data-day="2027-03-08"] .wk-event'), { top: 18, length: 1.25, left: 0, width: 1 }, 'Yoga, repeating');
  assert.equal(await page.locator('.wk-event', { hasText: 'Yoga' }).count(), 1);

  // Across the days it covers, in the row on top: a trip over the weekend, a fair begun last week.
  const spans = await page.locator('.wk-bar').evaluateAll(bars => bars.map(bar => {
    const days = [...document.querySelectorAll('.wk-day')];
    const box = bar.getBoundingClientRect();
    const covered = days.filter(d => { const r = d.getBoundingClientRect(); return r.left < box.right - 4 && r.right > box.left + 4; });
    return [bar.textContent, covered.map(d => d.dataset.day)];
  }));
  assert.deepEqual(spans, [
    ['Continued: Fair–17:00', ['2027-03-08', '2027-03-09']],
    ['Trip', ['2027-03-12', '2027-03-13', '2027-03-14']],
  ]);

  // A week without today opens at 08:00.
  const scroller = page.locator('.wk-scroll');
  const [scrollTop, hour] = await scroller.evaluate(el => [el.scrollTop, el.querySelector('.wk-col').offsetHeight / 24]);
  assert.ok(Math.abs(scrollTop - 8 * hour) < 2, `scrolled to ${scrollTop / hour} h`);
  assert.equal(await page.locator('.wk-now').count(), 0);
  assert.deepEqual(page.problems, []);
});

test('this week opens at the hour before now, with a line at the current time on today that the minute\'s tick moves', async t => {
  await startServer(t);
  const page = await openPage(t, { path: '/?view=calendar&cal=week', timezoneId: ZONE });
  await page.clock.install({ time: new Date(`${localDay(ZONE)}T07:00:00Z`) }); // 08:00 in Berlin in winter, 09:00 in summer
  await page.reload();
  const hourNow = await page.evaluate(() => new Date().getHours());
  const line = () => page.locator('.wk-col.today .wk-now').evaluate(el => {
    const column = el.closest('.wk-col');
    return (el.getBoundingClientRect().top - column.getBoundingClientRect().top) / (column.offsetHeight / 24);
  });
  near({ at: await line() }, { at: hourNow }, 'the line');
  const [scrollTop, hour] = await page.locator('.wk-scroll').evaluate(el => [el.scrollTop, el.querySelector('.wk-col').offsetHeight / 24]);
  assert.ok(Math.abs(scrollTop - (hourNow - 1) * hour) < 2, `scrolled to ${scrollTop / hour} h`);
  await page.locator('.wk-scroll').evaluate(el => { el.scrollTop = 100; });
  await page.clock.runFor(30 * 60000);
  near({ at: await line() }, { at: hourNow + 0.5 }, 'the line half an hour on');
  assert.equal(await page.locator('.wk-scroll').evaluate(el => el.scrollTop), 100, 'the grid stays where it was scrolled');
  assert.deepEqual(page.problems, []);
});

test('an event reached with j or k outside the hours in sight is scrolled out from under the days\' headings', async t => {
  await startServer(t, { data: [
    event('Early', at('2027-03-10', '02:00')),
    event('Late', at('2027-03-10', '22:00')),
    event('Trip', '2027-03-12T00:00:00Z', { details: { ends_at: '2027-03-14T00:00:00Z' } }),
  ] });
  for (const width of [1280, 360]) {
    const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE, viewport: { width, height: 740 } });
    const inSight = () => page.evaluate(() => {
      const focused = document.activeElement;
      const box = focused.getBoundingClientRect();
      return [focused.textContent, focused.contains(document.elementFromPoint(box.left + 8, box.top + box.height / 2))];
    });
    const scrollTop = () => page.locator('.wk-scroll').evaluate(el => el.scrollTop);
    const opened = await scrollTop();
    const seen = [];
    for (const key of ['j', 'j', 'j', 'k']) {
      await page.keyboard.press(key);
      seen.push(await inSight());
      if (seen.length === 1) assert.equal(await scrollTop(), opened, 'a bar on top is in sight as the hours are');
    }
    assert.deepEqual(seen, [['Trip', true], ['02:00 Early', true], ['22:00 Late', true], ['02:00 Early', true]], `${width} px`);
    assert.deepEqual(page.problems, []);
  }
});

test('on a phone, an event moved with Alt and an arrow to a day off the side of the week is brought into sight with the focus', async t => {
  const server = await startServer(t, { data: [event('Dentist', at('2027-03-10', '10:00')), event('Birthday', '2027-03-10T00:00:00Z')] });
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE, viewport: { width: 360, height: 740 } });
  // Whether the focused item lies within the days in sight, right of the hours (a message may cover it).
  const inSight = () => page.evaluate(async () => {
    await new Promise(requestAnimationFrame); // the frame that brings it into sight
    const focused = document.activeElement;
    const box = focused.getBoundingClientRect();
    const hours = document.querySelector('.wk-hours').getBoundingClientRect();
    const scroller = document.querySelector('.wk-scroll').getBoundingClientRect();
    return [focused.closest('[data-day]').dataset.day, box.left >= hours.right - 1 && box.right <= scroller.right + 1];
  });
  await page.keyboard.press('j');
  await page.keyboard.press('j');
  assert.deepEqual(await inSight(), ['2027-03-10', true], 'Wednesday, the third day in sight');
  await page.keyboard.press('Alt+ArrowRight');
  await waitForData(server, data => data.find(e => e.title === 'Dentist').event_date === at('2027-03-11', '10:00'));
  await page.waitForFunction(() => document.activeElement.closest('.wk-col')?.dataset.day === '2027-03-11');
  assert.deepEqual(await inSight(), ['2027-03-11', true]);
  await page.keyboard.press('k');
  const hours = await page.locator('.wk-scroll').evaluate(el => el.scrollTop);
  await page.keyboard.press('Alt+ArrowRight');
  await page.keyboard.press('Alt+ArrowRight');
  await waitForData(server, data => data.find(e => e.title === 'Birthday').event_date === '2027-03-12T00:00:00Z');
  await page.waitForFunction(() => document.activeElement.closest('.wk-bar')?.dataset.day === '2027-03-12');
  assert.deepEqual(await inSight(), ['2027-03-12', true], 'the bar on the all-day row too');
  assert.equal(await page.locator('.wk-scroll').evaluate(el => el.scrollTop), hours, 'the hours stay as they were');
  assert.deepEqual(page.problems, []);
});

test('a week with more events over several days than its box can show above the hours still shows the hours, at 08:00', async t => {
  await startServer(t, { data: [
    ...Array.from({ length: 30 }, (_, i) => event(`Conference ${i}`, '2027-03-08T00:00:00Z', { details: { ends_at: '2027-03-10T00:00:00Z' } })),
    event('Dentist', at('2027-03-11', '08:30')),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE });
  // The first hour in sight below the days' headings and bars, where they are in the box at all.
  const firstHour = () => page.locator('.wk-scroll').evaluate(el => {
    const box = el.getBoundingClientRect();
    const head = el.querySelector('.wk-head').getBoundingClientRect();
    const column = el.querySelector('.wk-col[data-day="2027-03-11"]');
    const columnBox = column.getBoundingClientRect();
    const y = Math.max(box.top, Math.min(head.bottom, box.bottom)) + 2;
    const hit = document.elementFromPoint(columnBox.left + 4, y);
    return hit === column ? (y - columnBox.top) / (column.offsetHeight / 24) : hit?.className;
  });
  const opened = await firstHour();
  assert.ok(Math.abs(opened - 8) < 0.1, `the hours in sight begin at ${opened}`);
  await page.locator('.wk-event', { hasText: 'Dentist' }).click();
  assert.equal(await page.getByRole('dialog').getByLabel('Title').inputValue(), 'Dentist');
  await page.keyboard.press('Escape');
  // Every bar can be reached too.
  await page.locator('.wk-bar', { hasText: 'Conference 0' }).click();
  assert.equal(await page.getByRole('dialog').getByLabel('Title').inputValue(), 'Conference 0');
  assert.deepEqual(page.problems, []);
});

test('a click on a free hour adds an event at that hour, on the all-day row one on that day', async t => {
  const server = await startServer(t, { data: [event('Dentist', at('2027-03-10', '10:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE });
  const form = page.getByRole('dialog');
  const column = page.locator('.wk-col[data-day="2027-03-11"]');
  const hour = await column.evaluate(el => el.offsetHeight / 24);
  await column.click({ position: { x: 20, y: 15.6 * hour } });
  assert.equal(await form.getByRole('heading').textContent(), 'New entry');
  assert.equal(await form.getByLabel('Kind').inputValue(), 'event');
  assert.equal(await form.getByLabel('Event day').inputValue(), '2027-03-11');
  assert.equal(await form.getByLabel('Event time').inputValue(), '15:00');
  await form.getByLabel('Title').fill('Plumber');
  await form.getByRole('button', { name: 'Add entry' }).click();
  await form.waitFor({ state: 'hidden' });
  await waitForData(server, data => data.some(e => e.title === 'Plumber' && e.event_date === at('2027-03-11', '15:00')));
  near(await hoursOf(page, '.wk-event:has-text("Plumber")'), { top: 15, length: 1 }, 'the new event');

  await page.locator('.wk-allday[data-day="2027-03-13"]').click();
  assert.equal(await form.getByLabel('Event day').inputValue(), '2027-03-13');
  assert.equal(await form.getByLabel('Event time').inputValue(), '');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });

  // An event clicked opens as itself.
  await page.locator('.wk-event', { hasText: 'Dentist' }).click();
  assert.equal(await form.getByRole('heading').textContent(), 'Edit entry');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Dentist');
  assert.deepEqual(page.problems, []);
});

// Drags an element, taken 6 px below its top, to a point of a day's column `hours` down it;
// `whileOver` runs before it is let go.
async function dragTo(page, from, day, hours, whileOver = async () => {}) {
  const a = await from.boundingBox();
  const column = page.locator(`.wk-col[data-day="${day}"]`);
  const b = await column.boundingBox();
  const hour = await column.evaluate(el => el.offsetHeight / 24);
  await page.mouse.move(a.x + a.width / 2, a.y + 6);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2, b.y + hours * hour, { steps: 6 });
  assert.deepEqual(await page.locator('.wk-col.drop-target').evaluateAll(els => els.map(el => el.dataset.day)), [day]);
  await whileOver();
  await page.mouse.up();
}

test('an event dragged to another day keeps its time and its length, to another hour moves by as much; Undo puts it back', async t => {
  const server = await startServer(t, { data: [
    event('Dentist', at('2027-03-10', '10:00'), { details: { ends_at: at('2027-03-10', '11:30') } }),
    event('Trip', '2027-03-09T00:00:00Z', { details: { ends_at: '2027-03-11T00:00:00Z' } }),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE });
  // Taken near its top and let go as high up on Friday, it keeps its time.
  await dragTo(page, page.locator('.wk-event', { hasText: 'Dentist' }), '2027-03-12', 10.1);
  await waitForData(server, data => data.find(e => e.title === 'Dentist').event_date === at('2027-03-12', '10:00'));
  assert.equal(Date.parse((await server.readData()).find(e => e.title === 'Dentist').details.ends_at), Date.parse(at('2027-03-12', '11:30')));
  assert.equal(await page.locator('.wk-col[data-day="2027-03-12"] .wk-event').textContent(), '10:00–11:30 Dentist');
  await page.locator('#toast .toast', { hasText: 'Moved “Dentist” to Fri 12 Mar.' }).getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.find(e => e.title === 'Dentist').event_date === at('2027-03-10', '10:00'));
  await page.locator('.wk-col[data-day="2027-03-10"] .wk-event', { hasText: 'Dentist' }).waitFor();

  // Let go four and a quarter hours lower on Thursday: 14:15 there, its end as much later.
  await dragTo(page, page.locator('.wk-event', { hasText: 'Dentist' }), '2027-03-11', 14.35, async () => {
    assert.equal(await page.locator('.cal-ghost time').textContent(), '14:15', 'the copy dragged says where it would begin');
  });
  await waitForData(server, data => data.find(e => e.title === 'Dentist').event_date === at('2027-03-11', '14:15'));
  assert.equal(Date.parse((await server.readData()).find(e => e.title === 'Dentist').details.ends_at), Date.parse(at('2027-03-11', '15:45')));
  near(await hoursOf(page, '.wk-event:has-text("Dentist")'), { top: 14.25, length: 1.5 }, 'Dentist moved');
  await page.locator('#toast .toast', { hasText: 'Moved “Dentist” to Thu 11 Mar, 14:15.' }).getByRole('button', { name: 'Undo' }).click();
  await waitForData(server, data => data.find(e => e.title === 'Dentist').event_date === at('2027-03-10', '10:00'));

  // A bar over three days, taken by its last day and let go two days on, moves two days.
  const trip = page.locator('.wk-bar', { hasText: 'Trip' });
  const box = await trip.boundingBox();
  const to = await page.locator('.wk-col[data-day="2027-03-13"]').boundingBox();
  await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 6 }); // noon, in sight
  await page.mouse.up();
  await waitForData(server, data => data.find(e => e.title === 'Trip').event_date === '2027-03-11T00:00:00Z');
  assert.equal((await server.readData()).find(e => e.title === 'Trip').details.ends_at, '2027-03-13T00:00:00.000Z');
  assert.deepEqual(page.problems, []);
});

test('dragged into the hour that summer time skips, the copy says the time the event lands at', async t => {
  const server = await startServer(t, { data: [event('Brunch', at('2027-03-28', '09:00'))] }); // Sunday, clocks go forward at 02:00
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-22', timezoneId: ZONE });
  await page.locator('.wk-scroll').evaluate(el => { el.scrollTop = 0; });
  await dragTo(page, page.locator('.wk-event', { hasText: 'Brunch' }), '2027-03-28', 2.35, async () => {
    assert.equal(await page.locator('.cal-ghost time').textContent(), '03:15');
  });
  await waitForData(server, data => data[0].event_date === '2027-03-28T01:15:00Z');
  await page.locator('#toast .toast', { hasText: 'Moved “Brunch” to Sun 28 Mar, 03:15.' }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('from the keyboard: j and k through the week in order, Alt+arrows move an event, "n" adds on its day', async t => {
  const server = await startServer(t, { data: [
    event('Dentist', at('2027-03-10', '10:00')),
    event('Breakfast', at('2027-03-10', '08:00')),
    event('Birthday', '2027-03-11T00:00:00Z'),
    event('Gym', at('2027-03-08', '18:00')),
  ] });
  const page = await openPage(t, { path: '/?view=calendar&cal=week&week=2027-03-08', timezoneId: ZONE });
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  const order = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press('j');
    order.push(await focused());
  }
  assert.deepEqual(order, ['Birthday', '18:00 Gym', '08:00 Breakfast', '10:00 Dentist']);
  await page.keyboard.press('k');
  assert.equal(await focused(), '08:00 Breakfast');

  await page.keyboard.press('Alt+ArrowRight');
  await waitForData(server, data => data.find(e => e.title === 'Breakfast').event_date === at('2027-03-11', '08:00'));
  assert.equal(await page.evaluate(() => document.activeElement.closest('.wk-col').dataset.day), '2027-03-11');
  // A week on: the view goes to that week, the focus with the event.
  await page.keyboard.press('Alt+ArrowDown');
  await waitForData(server, data => data.find(e => e.title === 'Breakfast').event_date === at('2027-03-18', '08:00'));
  assert.equal(query(page), '?view=calendar&cal=week&week=2027-03-15');
  assert.equal(await page.evaluate(() => document.activeElement.closest('.wk-col').dataset.day), '2027-03-18');
  assert.equal(await focused(), '08:00 Breakfast');
  await page.keyboard.press('n');
  const form = page.getByRole('dialog');
  assert.equal(await form.getByLabel('Event day').inputValue(), '2027-03-18');
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'hidden' });
  await page.keyboard.press('Enter');
  assert.equal(await form.getByLabel('Title').inputValue(), 'Breakfast');
  assert.deepEqual(page.problems, []);
});

test('where weeks start on Sunday, the month\'s rows, the week and its address start on Sunday', async t => {
  await startServer(t, { data: [event('Brunch', at('2027-03-14', '11:00'))] }); // a Sunday
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE, locale: 'en-US' });
  const heads = await page.locator('table.cal-grid th').evaluateAll(ths => ths.map(th => th.abbr));
  assert.deepEqual([heads[0], heads[6]], ['Sunday', 'Saturday']);
  const firstRow = await page.locator('table.cal-grid tbody tr').first().locator('td').evaluateAll(tds => tds.map(td => td.dataset.day));
  assert.deepEqual([firstRow[0], firstRow[6]], ['2027-02-28', '2027-03-06']);

  // A Monday in the address stands for the week that holds it.
  await page.goto(`${new URL(page.url()).origin}/?view=calendar&cal=week&week=2027-03-15`);
  await page.locator('#view[aria-busy=false]').waitFor();
  const days = await page.locator('.wk-day').evaluateAll(els => els.map(el => el.dataset.day));
  assert.deepEqual([days[0], days[6]], ['2027-03-14', '2027-03-20']);
  await page.locator('.wk-day[data-day="2027-03-14"]').waitFor();
  await page.locator('.cal-item', { hasText: 'Brunch' }).waitFor();
  await page.getByRole('button', { name: 'Next week' }).click();
  assert.equal(query(page), '?view=calendar&cal=week&week=2027-03-21');
  assert.deepEqual(page.problems, []);
});

test('the day weeks start on can be chosen under the calendar, kept across visits, and given back to the language', async t => {
  await startServer(t, { data: [event('Brunch', at('2027-03-14', '11:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE, locale: 'en-US' });
  const firstHead = () => page.locator('table.cal-grid th').first().getAttribute('abbr');
  const choice = page.getByLabel('Weeks start on');
  assert.equal(await firstHead(), 'Sunday');
  assert.equal(await choice.inputValue(), '', "the language's day, until one is chosen");

  await Promise.all([page.waitForEvent('load'), choice.selectOption({ label: 'Monday' })]);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await firstHead(), 'Monday');
  assert.equal(await page.getByLabel('Weeks start on').inputValue(), '1');
  await page.getByRole('button', { name: 'Week', exact: true }).click();
  const days = await page.locator('.wk-day').evaluateAll(els => els.map(el => el.dataset.day));
  assert.equal(new Date(`${days[0]}T12:00:00Z`).getUTCDay(), 1, 'the week view starts on Monday too');

  await page.goto(`${new URL(page.url()).origin}/?view=calendar&month=2027-03`);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await firstHead(), 'Monday', 'kept for the next visit');
  await Promise.all([page.waitForEvent('load'), page.getByLabel('Weeks start on').selectOption('')]);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await firstHead(), 'Sunday');
  assert.deepEqual(page.problems, []);
});

test('the day weeks start on chosen from the keyboard keeps the focus on its field, and where nothing is kept it holds for the visit', async t => {
  await startServer(t, { data: [event('Brunch', at('2027-03-14', '11:00'))] });
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE, locale: 'en-US' });
  const firstHead = () => page.locator('table.cal-grid th').first().getAttribute('abbr');
  // An arrow key on the field is a choice (Monday, after the language's day): the page reloads
  // with the focus back on the field, so the next arrow goes on to the next day.
  await page.getByLabel('Weeks start on').focus();
  await Promise.all([page.waitForEvent('load'), page.keyboard.press('ArrowDown')]);
  await page.locator('#week-start:focus').waitFor();
  assert.equal(await firstHead(), 'Monday');
  await Promise.all([page.waitForEvent('load'), page.keyboard.press('ArrowDown')]);
  await page.locator('#week-start:focus').waitFor();
  assert.equal(await page.getByLabel('Weeks start on').inputValue(), '0');
  assert.equal(await firstHead(), 'Sunday');
  assert.deepEqual(page.problems, []);

  // A browser that keeps nothing: the choice holds, and the field says it, until the page is left.
  await page.context().addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('No storage', 'SecurityError'); } });
  });
  await page.goto(`${new URL(page.url()).origin}/?view=calendar&month=2027-03`);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await firstHead(), 'Sunday');
  await page.getByLabel('Weeks start on').selectOption({ label: 'Saturday' });
  await page.locator('table.cal-grid th[abbr="Saturday"]').first().waitFor();
  assert.equal(await firstHead(), 'Saturday');
  assert.equal(await page.getByLabel('Weeks start on').inputValue(), '6');
  await page.getByRole('button', { name: 'Week', exact: true }).click();
  assert.equal(await page.getByLabel('Weeks start on').inputValue(), '6');
  const days = await page.locator('.wk-day').evaluateAll(els => els.map(el => el.dataset.day));
  assert.equal(new Date(`${days[0]}T12:00:00Z`).getUTCDay(), 6, 'the week view starts on Saturday too');
  assert.deepEqual(page.problems, []);
});

test('in a language with its own digits, the days of the month and of the week are numbered in them', async t => {
  await startServer(t);
  const page = await openPage(t, { path: '/?view=calendar&month=2027-03', timezoneId: ZONE, locale: 'ar-EG' });
  const digits = await page.locator('td[data-day="2027-03-15"] .cal-date [aria-hidden=true]').textContent();
  assert.equal(digits, new Intl.DateTimeFormat('ar-EG', { day: 'numeric' }).format(new Date(2027, 2, 15)));
  assert.notEqual(digits, '15');
  await page.goto(`${new URL(page.url()).origin}/?view=calendar&cal=week&week=2027-03-15`);
  await page.locator('#view[aria-busy=false]').waitFor();
  assert.equal(await page.locator('.wk-day[data-day="2027-03-15"] .wk-date').textContent(), digits);
  assert.deepEqual(page.problems, []);
});
