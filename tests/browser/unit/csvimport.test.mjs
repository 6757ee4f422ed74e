// Tables of entries read for import, in a zone with daylight-saving time.
process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planCsvImport, readCsv } from '../../../static/js/csvimport.js';
import { csvText } from '../../../static/js/export.js';

test('fields are read with quotes, doubled quotes, line breaks and the separator the first line uses', () => {
  const cases = [
    ['a,b\r\n1,2\r\n', [['a', 'b'], ['1', '2']]],
    ['\uFEFFa,b\n"x, y","say ""hi"""\n', [['a', 'b'], ['x, y', 'say "hi"']]],
    ['a,b\n"two\nlines",\n', [['a', 'b'], ['two\nlines', '']]],
    ['title;tags\nMilk;"home; shop"', [['title', 'tags'], ['Milk', 'home; shop']]], // no line end at the end
    ['title\ttags\nMilk\thome,shop\n', [['title', 'tags'], ['Milk', 'home,shop']]],
    ['"a;b",c\n', [['a;b', 'c']]], // a quoted semicolon does not make it the separator
  ];
  for (const [text, rows] of cases) assert.deepEqual(readCsv(text), rows, JSON.stringify(text));
});

test('a spreadsheet\'s columns become entries; other columns are kept in the details', async () => {
  const text = [
    'Task,Notes,Labels,Due,Time,Priority,Created',
    'Dentist,Bring the card,"#health, teeth",2027-03-15,09:30,high,2020-01-01',
    'Tax return,,,2027-05-31,,,',
    ',,,,,,',
    'Call Sam,,,15/03/2027,,,',
    ',orphan note,,,,,',
  ].join('\n');
  const plan = await planCsvImport(text, []);
  assert.deepEqual(plan.send.map(({ item: { id, ...rest } }) => rest), [
    { template_type: 'note', title: 'Tax return', description: '', tags: [], frequency: null,
      event_date: '2027-05-31T00:00:00.000Z', details: {} },
    { template_type: 'note', title: 'Dentist', description: 'Bring the card', tags: ['health', 'teeth'], frequency: null,
      event_date: '2027-03-15T08:30:00.000Z', details: { Priority: 'high' } },
  ], 'the first row ends up on top of the list, which shows the newest first');
  assert.deepEqual(plan.refused.map(r => [r.name, r.reason]), [
    ['Call Sam', 'the date "15/03/2027" is not written as 2027-03-15 or 2027-03-15 14:30'],
    ['row 6', 'it has no title'],
  ]);
  assert.equal(plan.already, 0);
  assert.match((await planCsvImport('name;when\nx;y', [])).refused[0].reason, /not written as/);
  assert.deepEqual(await planCsvImport('a,b\n1,2\n', []), { error: 'The file is not a table of entries: its first row names no "title" column.' });
  assert.match((await planCsvImport('title,details\nX,{oops', [])).refused[0].reason, /details are not JSON/);
  // An end goes with a date and after it, as the form has it; through the date's own day is fine.
  const ends = await planCsvImport('title,date,end\nA,,2027-03-15\nB,2027-03-15 14:00,2027-03-15 13:00\n' +
                                   'C,2027-03-15 14:00,2027-03-15\nD,2027-03-15 14:00,2027-03-15 16:00\n', []);
  assert.deepEqual(ends.refused.map(r => [r.name, r.reason]), [
    ['A', 'it has an end ("2027-03-15") but no date'],
    ['B', 'its end "2027-03-15 13:00" is before its date'],
  ]);
  assert.deepEqual(ends.send.map(s => s.name), ['D', 'C']);

  // Rows without an id get one from their place and cells: the same table again adds nothing,
  // while the same cells on another row are an entry of their own.
  const ids = plan.send.map(s => s.item.id);
  assert.ok(ids.every(id => /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id)), ids.join());
  const stored = plan.send.map(s => s.item);
  assert.deepEqual(await planCsvImport(text, stored), { ...plan, send: [], already: 2 });
  assert.equal((await planCsvImport('title\nMilk\nMilk\n', [])).send.length, 2);
});

test('a table exported from here imports back as it was, and a second time adds nothing', async () => {
  const entries = [
    { id: '00000000-0000-4000-8000-000000000001', template_type: 'event', title: '=SUM(A1)', description: 'two\nlines, "quoted"',
      tags: ['a', 'b c'], frequency: 'weekly', status: 'Active', event_date: '2027-03-15T08:30:00.123456789Z',
      details: { ends_at: '2027-03-15T10:00:00Z', n: 1 }, created_at: '2027-01-01T00:00:00Z', updated_at: null },
    { id: '00000000-0000-4000-8000-000000000002', template_type: 'note', title: 'Plain', description: '', tags: [],
      frequency: null, status: 'Active', event_date: null, details: {}, created_at: '2027-01-01T00:00:00Z', updated_at: null },
  ];
  const plan = await planCsvImport(csvText(entries), []);
  const keep = ({ id, template_type, title, description, tags, frequency, event_date, details }) =>
    ({ id, template_type, title, description, tags, frequency, event_date, details });
  assert.deepEqual(plan.send.map(s => s.item), entries.map(keep).reverse());
  assert.deepEqual(await planCsvImport(csvText(entries), entries), { send: [], refused: [], skipped: [], already: 2 });
});
