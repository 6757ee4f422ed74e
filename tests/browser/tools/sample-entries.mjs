// A small, realistic store for screenshots and manual checks, dated around today.
import { entry, localDay, zonedInstant } from '../harness.mjs';

export function sampleEntries(timeZone) {
  const day = offset => localDay(timeZone, offset);
  const at = (offset, time) => zonedInstant(timeZone, day(offset), time);
  const done = offsets => offsets.map(day);
  const created = offset => new Date(Date.now() + offset * 3600_000).toISOString();
  return [
    entry({ template_type: 'journal', title: 'Long walk by the river',
            description: 'Cold but bright. Saw the herons again near the old mill; worth going earlier next time.',
            tags: ['outdoor'], created_at: created(-40), updated_at: created(-3) }),
    entry({ template_type: 'habit', title: 'Morning run', description: '5 km loop through the park.',
            tags: ['health', 'outdoor'], frequency: 'daily',
            details: { distance_km: 5, goal: '10k in spring', done: done([-1, -2, -3, -4, -6, -7, -8, -11, -12, -13, -14, -15, -18, -20]) },
            created_at: created(-30) }),
    entry({ template_type: 'event', title: 'Dentist', description: 'Check-up with Dr. Hale. Bring the insurance card.',
            tags: ['health'], event_date: at(1, '09:30'), details: { place: 'Elm Street 12' }, created_at: created(-20) }),
    entry({ template_type: 'task', title: 'Renew passport', description: 'Photos, the old passport, the form from the town hall.',
            tags: ['admin'], event_date: at(6, '14:00'), created_at: created(-12) }),
    entry({ template_type: 'habit', title: 'Read 20 pages', tags: ['reading'], frequency: 'daily',
            details: { book: 'The Overstory', done: done([0, -1, -2, -3, -5, -6, -9]) }, created_at: created(-8) }),
    entry({ template_type: 'event', title: 'Team lunch', tags: ['work'], event_date: at(0, '12:30'),
            details: { place: 'Noodle bar' }, created_at: created(-6) }),
    entry({ template_type: 'note', title: 'Gift ideas for Sam',
            description: 'For the birthday:\n- [x] Climbing chalk bag\n- [ ] The new album on vinyl\n- [ ] A good pocket knife',
            tags: ['family', 'ideas'], details: { pinned: true }, created_at: created(-4) }),
    entry({ template_type: 'habit', title: 'Water the plants', frequency: 'weekly', tags: ['home'],
            details: { done: done([-2, -9, -16, -23]) }, created_at: created(-2) }),
    entry({ template_type: 'event', title: 'Book club', tags: ['reading'], event_date: at(-3, '19:00'),
            created_at: created(-1) }),
  ];
}
