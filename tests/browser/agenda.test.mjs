// The agenda and repeating events: shown at their next day, as the calendar repeats them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, localDay, openPage, startServer, zonedInstant } from './harness.mjs';

const ZONE = 'Europe/Berlin';

test('a repeating event dated weeks ago shows at its next day among the upcoming, not among the past', async t => {
  const at = (offset, time, fields) => entry({ template_type: 'event', event_date: zonedInstant(ZONE, localDay(ZONE, offset), time), ...fields });
  await startServer(t, { data: [
    at(-33, '09:00', { title: 'Weekly review', frequency: 'weekly' }),
    at(-3, '10:00', { title: 'Once, three days ago' }),
    at(1, '08:00', { title: 'Tomorrow, once' }),
  ] });
  for (const width of [360, 1280]) {
    const page = await openPage(t, { path: '/?view=agenda', timezoneId: ZONE, viewport: { width, height: 800 } });
    const groups = await page.locator('.day-group').evaluateAll(gs => gs.map(g =>
      [g.querySelector('.day-date').textContent, [...g.querySelectorAll('.agenda-item')].map(i => i.innerText.replace(/\s+/g, ' '))]));
    assert.deepEqual(groups, [
      [localDay(ZONE, 1), ['08:00 Tomorrow, once event']],
      [localDay(ZONE, 2), ['09:00 Weekly review repeats weekly event']],
    ]);
    await page.getByRole('button', { name: 'Show past (1)' }).waitFor();
    assert.equal(await page.locator('#result-count').textContent(), '3 dated entries');
    const item = page.locator('.agenda-item', { hasText: 'Weekly review' });
    assert.equal(await item.locator('time').getAttribute('datetime'), zonedInstant(ZONE, localDay(ZONE, 2), '09:00'));
    const box = await item.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width, `the item fits in ${width} px`);
    assert.deepEqual(page.problems, []);
  }
});
