import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rejectionField, updateBody } from '../../../static/js/entries.js';
import { planImport, readBackup } from '../../../static/js/backup.js';

test('a rejection is placed at the field it names, else on the form', () => {
  const cases = [
    ['Failed to deserialize the JSON body into the target type: missing field `title` at line 1 column 2', 'title'],
    ['Failed to deserialize the JSON body into the target type: template_type: invalid type: integer `5`, expected a string at line 1 column 19', 'template_type'],
    ['Failed to deserialize the JSON body into the target type: tags[2]: invalid type: null, expected a string at line 1 column 9', 'tags'],
    ['Failed to parse the request body as JSON: details.a.b[0]: recursion limit exceeded at line 1 column 300', 'details'],
    ['Failed to deserialize the JSON body into the target type: event_date: input is out of range at line 1 column 40', 'event_date'],
    ['Failed to parse the request body as JSON: trailing comma at line 1 column 16', null],
    ['Failed to deserialize the JSON body into the target type: id: UUID parsing failed: invalid length at line 1 column 9', null],
    ['Expected request with `Content-Type: application/json`', null],
    ['Failed to buffer the request body: length limit exceeded', null],
  ];
  for (const [text, field] of cases) assert.equal(rejectionField(text), field, text);
});

test('an update always sends every replaced member', () => {
  const stored = { id: 'abc', template_type: 'note', title: 'T', status: 'Active', created_at: 'x', details: { a: 1 } };
  assert.deepEqual(updateBody(stored), { template_type: 'note', title: 'T', description: '', tags: [], frequency: null,
                                         event_date: null, details: { a: 1 } });
});

test('a backup file is read and planned oldest first, refusing what cannot be created', () => {
  assert.match(readBackup('{oops').error, /^The file is not JSON/);
  assert.match(readBackup('"text"').error, /not hold a list/);
  assert.deepEqual(readBackup('{"title": "one"}').items, [{ title: 'one' }]);
  const items = [{ id: 'B-ID', title: 'newest' }, 7, { id: 'kept', title: 'old' }, { title: 'no id' },
                 { id: 'kept', title: 'same id again' }];
  const { send, refused } = planImport(items, ['b-id']);
  assert.deepEqual(send.map(s => s.name), ['no id', 'old']);
  assert.deepEqual(refused.map(r => [r.name, r.reason]), [
    ['newest', 'an entry with this id is already stored'], ['item 2', 'not an entry object'],
    ['same id again', 'an entry with this id is already stored']]);
});
