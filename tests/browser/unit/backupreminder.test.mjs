import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BackupNotes, backupDue } from '../../../static/js/backupreminder.js';
import { stepped } from '../../../static/js/derive.js';

const now = new Date('2027-03-01T12:00:00Z');
const daysAgo = n => new Date(now.getTime() - n * 86400000).toISOString();
const made = (created, updated = null) => ({ id: created, created_at: created, updated_at: updated });

test('a backup is offered after two weeks of entries with none made, and a month after the last with changes since', () => {
  const old = [made(daysAgo(60), daysAgo(5)), made(daysAgo(20))];
  const cases = [
    // entries, notes, latest delete from this browser, offered
    [[], {}, null, null],
    [[made(daysAgo(10))], {}, null, null],
    [[made('2027-02-14T11:00:00.123456789Z')], {}, null, { last: null }], // the server's nanoseconds
    [[made('+010000-01-01T00:00:00Z'), made(daysAgo(15))], {}, null, { last: null }], // a year beyond 9999
    [[made(daysAgo(60), '+010000-01-01T00:00:00Z')], { last: daysAgo(40) }, null, { last: daysAgo(40) }],
    [old, { off: true }, null, null],
    [old, { last: daysAgo(40) }, null, { last: daysAgo(40) }],
    [old, { last: daysAgo(20) }, null, null], // not a month yet
    [[made(daysAgo(60), daysAgo(50))], { last: daysAgo(40) }, null, null], // nothing changed since
    [[made(daysAgo(60), daysAgo(50))], { last: daysAgo(40) }, daysAgo(3), { last: daysAgo(40) }], // but a delete
    [old, { last: daysAgo(40), later: daysAgo(-2) }, null, null], // put off
    [old, { last: daysAgo(40), later: daysAgo(1) }, null, { last: daysAgo(40) }], // and due again
  ];
  for (const [i, [entries, notes, deletedAt, offered]] of cases.entries()) {
    assert.deepEqual(backupDue(entries, notes, deletedAt, now), offered, `case ${i}`);
  }
});

test('a change of one entry is seen without going through the list again', () => {
  const first = made(daysAgo(60), daysAgo(50));
  const list = [first, made(daysAgo(45))];
  assert.equal(backupDue(list, { last: daysAgo(40) }, null, now), null);
  const edited = { ...first, updated_at: daysAgo(1) };
  assert.deepEqual(backupDue(stepped(list, first, edited), { last: daysAgo(40) }, null, now), { last: daysAgo(40) });
  // The oldest taken out: the first entry's day is worked out again.
  const young = [made(daysAgo(20)), made(daysAgo(5))];
  assert.deepEqual(backupDue(young, {}, null, now), { last: null });
  assert.equal(backupDue(stepped(young, young[0], null), {}, null, now), null);
});

test('the notes are kept in storage, damaged ones start anew, and refused storage keeps them for the visit', () => {
  const kept = new Map();
  const storage = { getItem: k => kept.get(k) ?? null, setItem: (k, v) => kept.set(k, v) };
  const notes = new BackupNotes(storage);
  assert.deepEqual(notes.read(), { last: null, later: null, off: false });
  notes.putOff(now);
  assert.equal(new BackupNotes(storage).read().later, '2027-03-08T12:00:00.000Z');
  notes.backedUp(now);
  assert.deepEqual(new BackupNotes(storage).read(), { last: now.toISOString(), later: null, off: false });
  kept.set('quorvet.backup', '{not json');
  assert.deepEqual(notes.read(), { last: null, later: null, off: false });

  const refusing = new BackupNotes({ getItem: () => null, setItem: () => { throw new Error('full'); } });
  refusing.change({ off: true });
  assert.equal(refusing.read().off, true);
});
