// Note files read for import, in a zone with daylight-saving time.
process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EMPTY, NOT_TEXT, TOO_LARGE, UNREAD_DETAIL, noteEntry, planNotesImport } from '../../../static/js/notesimport.js';
import { MAX_BODY_BYTES } from '../../../static/js/entries.js';
import { markdownText } from '../../../static/js/export.js';

const note = (fields) => ({ template_type: 'note', title: '', description: '', tags: [], frequency: null, event_date: null, details: {}, ...fields });

test('a file becomes a note: its title from the heading, the front matter or the name, the rest as written', () => {
  const cases = [
    ['Shopping.md', '# Groceries\n\nMilk\n- eggs\n', note({ title: 'Groceries', description: 'Milk\n- eggs' })],
    ['Shopping.md', '\n\n#  Groceries  ##\nMilk', note({ title: 'Groceries', description: 'Milk' })],
    ['plain.txt', 'Just a thought.\n\n  indented\n\n\n', note({ title: 'plain', description: 'Just a thought.\n\n  indented' })],
    ['trip.2027.markdown', '## Not a title\ntext', note({ title: 'trip.2027', description: '## Not a title\ntext' })],
    ['README', 'no extension', note({ title: 'README', description: 'no extension' })],
    ['.md', 'x', note({ title: '.md', description: 'x' })],
    ['bom.md', '\uFEFF# Title\r\nline one\r\nline two\rthree\r\n', note({ title: 'Title', description: 'line one\nline two\nthree' })],
    ['hash.md', '#idea not a heading', note({ title: 'hash', description: '#idea not a heading' })],
    // Front matter in its shapes; the heading wins over its title, which stays in the details.
    ['fm.md', '---\ntitle: "From front matter"\ntags: [work, "#home"]\ndate: 2027-03-15\n---\nBody',
     note({ title: 'From front matter', description: 'Body', tags: ['work', 'home'], event_date: '2027-03-15T00:00:00.000Z' })],
    ['fm.md', '---\ntags: a, b , a\ndue: 2027-03-15 14:30\nauthor: Sam\nurl: https://example.org/x?a=1\n---\n\n# Heading\n\nBody\n',
     note({ title: 'Heading', description: 'Body', tags: ['a', 'b'], event_date: '2027-03-15T13:30:00.000Z',
           details: { author: 'Sam', url: 'https://example.org/x?a=1' } })],
    // Quotes around the whole list or its items are the YAML's, not the tags'; a comma always parts tags.
    ['fm.md', '---\ntags: "work, home"\n---\n', note({ title: 'fm', tags: ['work', 'home'] })],
    ['fm.md', '---\ntags: [it\'s, "my tag", \'a, b\']\n---\n', note({ title: 'fm', tags: ["it's", 'my tag', 'a', 'b'] })],
    ['fm.md', '---\r\ntitle: Old name\r\ntags:\r\n  - one\r\n  - two\r\n---\r\n# New name\r\n',
     note({ title: 'New name', tags: ['one', 'two'], details: { title: 'Old name' } })],
    // What is not understood is kept as text: a date that does not read, nested lines, stray lines.
    ['odd.md', '---\ndate: next friday\ndue: 2027-03-15\naliases:\n  - first\n  - second\n# a comment\nloose line\ntags:\n---\nx',
     note({ title: 'odd', description: 'x', event_date: '2027-03-15T00:00:00.000Z',
            details: { date: 'next friday', aliases: '- first\n- second', [UNREAD_DETAIL]: '# a comment\nloose line' } })],
    ['proto.md', '---\n__proto__: kept\n---\n', note({ title: 'proto', details: JSON.parse('{"__proto__":"kept"}') })],
    // A block that never closes is no front matter: it stays in the description.
    ['open.md', '---\ntitle: Never closed\nBody', note({ title: 'open', description: '---\ntitle: Never closed\nBody' })],
    // Nor is text between two rules at the top, even with a colon further in; comments may lead a block.
    ['rules.md', '---\nFirst paragraph.\n\nSee also: the list\n---\nAfter the rule\r\n',
     note({ title: 'rules', description: '---\nFirst paragraph.\n\nSee also: the list\n---\nAfter the rule' })],
    ['rules.md', '---\n# Heading between rules\n---\nx', note({ title: 'rules', description: '---\n# Heading between rules\n---\nx' })],
    ['made.md', '---\n# written by an app\ntitle: Kept\n---\nx', note({ title: 'Kept', description: 'x', details: { [UNREAD_DETAIL]: '# written by an app' } })],
    // Tags from a last line of nothing but tags; with a number or inside open code it stays text.
    ['tagged.md', '# T\nBuy milk\n\n#shopping #home\n\n', note({ title: 'T', description: 'Buy milk', tags: ['shopping', 'home'] })],
    ['tagged.md', '---\ntags: [home]\n---\nx\n#home #errand', note({ title: 'tagged', description: 'x', tags: ['home', 'errand'] })],
    ['issue.md', 'Fixed\n#work #42', note({ title: 'issue', description: 'Fixed\n#work #42' })],
    ['code.md', '```\n#include', note({ title: 'code', description: '```\n#include' })],
    ['code.md', '```\ncode\n```\n#dev', note({ title: 'code', description: '```\ncode\n```', tags: ['dev'] })],
  ];
  for (const [name, text, entry] of cases) assert.deepEqual(noteEntry(name, text), entry, `${name}: ${JSON.stringify(text)}`);
});

test('our own text document export imports as one note, titled by its first line', () => {
  const text = markdownText([{ template_type: 'task', title: 'Pay rent', description: '', tags: ['home'], details: {} }],
                            new Date('2027-01-02T10:00:00Z'), 'en-GB');
  const entry = noteEntry('quorvet-entries-2027-01-02.md', text);
  assert.match(entry.title, /^Entries \(1\), as of /);
  assert.match(entry.description, /^## Pay rent\n/);
  assert.deepEqual([entry.template_type, entry.tags], ['note', []]);
});

test('planning refuses files by name with the reason, and the same files again add nothing', async () => {
  const files = [
    new File(['# One\nfirst'], 'one.md'),
    new File([''], 'empty.md'),
    new File(['\uFEFF \n\t\n'], 'blank.txt'),
    new File([new Uint8Array([0x48, 0xff, 0x21])], 'latin1.txt'),
    new File(['a\u0000b'], 'binary.txt'),
    new File([new Uint8Array(MAX_BODY_BYTES + 1).fill(0x61)], 'huge.txt'),
    // Small enough as a file, too large once every quote is escaped in the request body.
    new File(['"'.repeat(MAX_BODY_BYTES / 2 + 1)], 'quotes.txt'),
    new File(['second'], 'two.txt'),
  ];
  const plan = await planNotesImport(files, []);
  assert.deepEqual(plan.send.map(s => [s.name, s.item.title]), [['two.txt', 'two'], ['one.md', 'One']], 'the first file ends up on top');
  assert.deepEqual(plan.refused.map(r => [r.name, r.reason]), [
    ['empty.md', EMPTY], ['blank.txt', EMPTY], ['latin1.txt', NOT_TEXT], ['binary.txt', NOT_TEXT],
    ['huge.txt', TOO_LARGE], ['quotes.txt', TOO_LARGE],
  ]);
  assert.equal(TOO_LARGE, 'it is larger than the 2 MiB the server takes');
  const ids = plan.send.map(s => s.item.id);
  assert.ok(ids.every(id => /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id)), ids.join());

  // A file just within the limit as a body is sent.
  const body = JSON.stringify({ id: ids[0], ...noteEntry('fits.txt', '') }).length;
  const fits = await planNotesImport([new File(['a'.repeat(MAX_BODY_BYTES - body)], 'fits.txt')], []);
  assert.deepEqual([fits.send.length, fits.refused], [1, []]);

  const again = await planNotesImport(files, plan.send.map(s => s.item));
  assert.deepEqual([again.send, again.already, again.refused.length], [[], 2, 6]);
  // The id follows the name and the text: either changed, it is another note.
  const idOf = async (text, name) => (await planNotesImport([new File([text], name)], [])).send[0].item.id;
  const first = await idOf('# One\nfirst', 'one.md');
  assert.equal(first, ids[1]);
  assert.notEqual(await idOf('# One\nfirst!', 'one.md'), first);
  assert.notEqual(await idOf('# One\nfirst', 'one copy.md'), first);
  // The same file chosen twice in one go makes one note.
  const twice = await planNotesImport([new File(['x'], 'a.md'), new File(['x'], 'a.md')], []);
  assert.deepEqual([twice.send.length, twice.already], [1, 1]);
});
