// The data file under pressure from outside: another local user racing for the save's temporary
// file, a folder that cannot be synced, another program editing the file while the server runs,
// a limit on the size of the files the server may write, and too little memory to load it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { canRunAsNobody, faultShimEnv, NOBODY, request, spawnServer, startServer } from './harness.mjs';

const JSON_TYPE = { 'content-type': 'application/json' };
const SAVED = 'Database saved to data.json\n';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function withServer(options, body) {
  const server = await startServer(options);
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

const create = (title) => request('POST', '/api/entries', {
  headers: JSON_TYPE,
  body: JSON.stringify({ template_type: 'note', title, details: null }),
});

async function waitForSaves(server, n) {
  const deadline = Date.now() + 2000;
  while (server.stdout().split(SAVED).length - 1 < n && Date.now() < deadline) await sleep(10);
}

const titles = async (dir) => JSON.parse(await readFile(`${dir}/data.json`, 'utf8')).map((e) => e.title);

// The racer: another user, spinning on open() for any temporary file beside data.json (the name
// the save would use if it were predictable, and every name a listing shows) until one opens or
// its time is up. It prints what it opened and how many temporary names it saw.
const RACER = `
const fs = require('node:fs');
const [dir, pid, ms] = process.argv.slice(1);
const predictable = '.data.json.tmp-' + pid + '-0';
const seen = new Set();
let names = [predictable];
let opened = null;
const end = Date.now() + Number(ms);
for (let round = 0; opened === null && Date.now() < end; round++) {
  if (round % 8 === 0) {
    try {
      const listed = fs.readdirSync(dir).filter((n) => n.startsWith('.data.json.tmp-'));
      for (const n of listed) seen.add(n);
      names = [predictable, ...listed];
    } catch {}
  }
  for (const name of names) {
    try {
      fs.closeSync(fs.openSync(dir + '/' + name, 'r'));
      opened = name;
      break;
    } catch {}
  }
}
console.log(JSON.stringify({ opened, seen: seen.size }));
`;
const RACE_MS = 4000;
const RACE_MAX_SAVES = 3000;

test('another user racing for the temporary file of a private data.json never opens one', async (t) => {
  if (!canRunAsNobody()) {
    t.skip('setpriv cannot run a process as an unprivileged user here, so no other user can race');
    return;
  }
  // The folder may be listed by others; the file is private; the creation mask the usual one.
  await withServer({ dataJson: [], shell: 'umask 022 && chmod 0755 . && chmod 0600 data.json' }, async (server) => {
    const racer = spawn(NOBODY[0], [...NOBODY.slice(1), process.execPath, '-e', RACER, server.dir,
      String(server.pid), String(RACE_MS)], { cwd: server.dir, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    racer.stdout.on('data', (d) => { out += d; });
    const ended = new Promise((resolve) => racer.once('close', resolve));
    let raceOver = false;
    ended.then(() => { raceOver = true; });
    await sleep(200); // the racer's start-up
    let saves = 0;
    while (!raceOver && saves < RACE_MAX_SAVES) {
      const res = await create(`secret ${saves}`);
      assert.equal(res.status, 200);
      saves += 1;
    }
    await ended;
    const result = JSON.parse(out);
    t.diagnostic(`${saves} saves; the racer saw ${result.seen} temporary names`);
    assert.equal(result.opened, null, `another user opened ${result.opened}`);
    const names = (await readdir(server.dir)).filter((n) => n.startsWith('.data.json.tmp-'));
    assert.deepEqual(names, [], 'temporary files left');
  });
});

test('a folder that cannot be synced after the rename: answered as saved, said on stderr, synced at the next save', async (t) => {
  const env = faultShimEnv(t, { QUORVET_SHIM_FAIL_DIRECTORY_FSYNC: 1 });
  if (!env) return;
  await withServer({ dataJson: [], env }, async (server) => {
    const first = await create('first');
    assert.equal(first.status, 200, first.text);
    await waitForSaves(server, 1);
    assert.deepEqual(await titles(server.dir), ['first']);
    const failed = 'fault shim: directory fsync failed\n' +
      'Saved data.json, but could not sync its folder (will try again at the next save): ' +
      'Input/output error (os error 5)\n';
    assert.equal(await server.waitForStderr(failed), failed);

    // The next save syncs the folder first, then again after its own rename.
    const from = server.stderr().length;
    assert.equal((await create('second')).status, 200);
    await waitForSaves(server, 2);
    const synced = 'fault shim: directory fsync ok\n'.repeat(2);
    assert.equal(await server.waitForStderr(synced, from), synced);
    assert.deepEqual(await titles(server.dir), ['first', 'second']);
  });
});

// A save after creates only starts from the previous file's bytes, copied inside the kernel. Where
// the copy is refused (no such call, another file system, a file system that cannot) the bytes are
// read and written instead; any other failure makes the save encode the whole list. The file ends
// the same either way.
const COPY_FAILURES = [['no such call', 'ENOSYS'], ['across file systems', 'EXDEV'],
  ['not supported', 'EOPNOTSUPP'], ['refused', 'EINVAL'], ['an I/O error', 'EIO']];
for (const [name, code] of COPY_FAILURES) {
  test(`creates saved while copy_file_range fails (${name}) leave the file a whole save writes`, async (t) => {
    const env = faultShimEnv(t, { QUORVET_SHIM_COPY_FILE_RANGE_ERRNO: os.constants.errno[code] });
    if (!env) return;
    await withServer({ dataJson: [], env }, async (server) => {
      const names = ['first', 'second', 'third', 'fourth'];
      for (const [i, title] of names.entries()) {
        assert.equal((await create(title)).status, 200);
        await waitForSaves(server, i + 1);
      }
      const text = await readFile(`${server.dir}/data.json`, 'utf8');
      const list = JSON.parse(text);
      assert.deepEqual(list.map((e) => e.title), names);
      assert.equal(text, JSON.stringify(list, null, 2));
      // The shim notes every directory sync too; the server itself says nothing.
      const lines = server.stderr().split('\n').filter((l) => l && l !== 'fault shim: directory fsync ok');
      assert.ok(lines.every((l) => l === 'fault shim: copy_file_range failed'), server.stderr());
      // The portable build never makes the call.
      if (!process.env.QUORVET_PORTABLE) assert.ok(lines.length >= 2, `${lines.length} copies tried`);
    });
  });
}

test('a data.json edited by another program while the server runs is kept aside by the next save', async () => {
  await withServer({ dataJson: [] }, async (server) => {
    assert.equal((await create('mine')).status, 200);
    await waitForSaves(server, 1);

    // A sync tool's way: a new file renamed over the old one. Then a hand edit in place.
    const theirs = JSON.stringify([{ template_type: 'note', title: 'theirs', details: null }]);
    await writeFile(`${server.dir}/incoming`, theirs);
    await rename(`${server.dir}/incoming`, `${server.dir}/data.json`);
    assert.equal((await create('mine too')).status, 200);
    await waitForSaves(server, 2);
    await writeFile(`${server.dir}/data.json`, '[ "edited by hand" ]');
    assert.equal((await create('and mine')).status, 200);
    await waitForSaves(server, 3);

    assert.deepEqual(await titles(server.dir), ['mine', 'mine too', 'and mine']);
    // Each kept file is said on standard error, which may arrive after the answers.
    for (const end = Date.now() + 2000; server.stderr().split('\n').length <= 2 && Date.now() < end;) await sleep(10);
    const kept = (await readdir(server.dir)).filter((n) => n.startsWith('data.json.changed-')).sort();
    assert.equal(kept.length, 2, kept.join(', '));
    for (const name of kept) assert.match(name, /^data\.json\.changed-\d{8}T\d{6}Z(-\d+)?$/);
    const contents = await Promise.all(kept.map((n) => readFile(`${server.dir}/${n}`, 'utf8')));
    assert.deepEqual(contents.sort(), ['[ "edited by hand" ]', theirs].sort());
    const lines = server.stderr().split('\n').filter(Boolean);
    assert.equal(lines.length, 2, server.stderr());
    for (const line of lines) {
      assert.match(line, /^Kept the data file as another program left it as .*data\.json\.changed-/);
    }
  });
});

// VmData is what the data limit counts.
async function dataKiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmData:\s+(\d+) kB$/m.exec(status)[1]);
}

// A save that would take the file past the process's file size limit fails like any other
// write (the system would otherwise end the whole process); so does a listing's file, which then
// stays in memory.
test('a file size limit that a save would pass: 500 with the reason, and the server goes on', async () => {
  const LIMIT = 65_536;
  const FAILED = 'Could not save data.json: File too large (os error 27). ' +
    'The change is kept in memory and will be written by the next successful save.';
  await withServer({ dataJson: [], prefix: ['prlimit', `--fsize=${LIMIT}:`] }, async (server) => {
    const description = 'x'.repeat(4096);
    const answers = [];
    for (let i = 0; i < 20; i++) {
      const res = await request('POST', '/api/entries', {
        headers: JSON_TYPE,
        body: JSON.stringify({ template_type: 'note', title: `n${i}`, description, details: null }),
      });
      answers.push([res.status, res.status === 200 ? '' : res.text]);
    }
    // About 4.3 KB an entry: the save of the 16th or so is the first to pass the limit.
    const saved = answers.findIndex(([status]) => status !== 200);
    assert.ok(saved > 0, JSON.stringify(answers));
    assert.deepEqual(answers.slice(saved), Array(20 - saved).fill([500, FAILED]));
    const failedLines = 'CRITICAL ERROR: Could not save data.json: File too large (os error 27)\n'.repeat(20 - saved);
    assert.equal(await server.waitForStderr(failedLines), failedLines);
    assert.deepEqual(await titles(server.dir), Array.from({ length: saved }, (_, i) => `n${i}`));
    const listing = await request('GET', '/api/entries');
    assert.equal(listing.status, 200);
    assert.equal(JSON.parse(listing.text).length, 20);

    execFileSync('prlimit', ['--pid', String(server.pid), '--fsize=unlimited:']);
    assert.equal((await create('after the limit')).status, 200);
    assert.equal((await titles(server.dir)).length, 21);
    assert.deepEqual((await readdir(server.dir)).filter((n) => n.includes('.tmp-')), [], 'no temporary file left');
  });
});

test('too little memory to load data.json: the fatal report and 101, the file untouched', async (t) => {
  if (process.env.QUORVET_SANITIZED) {
    t.skip('a sanitizer build reserves memory of its own beyond any useful limit');
    return;
  }
  if (process.env.QUORVET_EMULATED) {
    t.skip('under an emulator the memory limit counts the emulator, not the server');
    return;
  }
  // What a start needs without the list, measured on this machine and build.
  let baseline;
  await withServer({ dataJson: [] }, async (server) => { baseline = await dataKiB(server.pid); });

  // A list whose text alone is larger than the room left.
  const entry = { template_type: 'note', title: 't', description: 'x'.repeat(4096), details: { n: 1 } };
  const text = JSON.stringify(Array.from({ length: 16 * 1024 }, () => entry), null, 2);
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-test-'));
  try {
    await writeFile(`${dir}/data.json`, text);
    const limit = (baseline + 16 * 1024) * 1024;
    const run = spawnServer({ cwd: dir, prefix: ['prlimit', `--data=${limit}`] });
    const timer = setTimeout(() => run.proc.kill('SIGKILL'), 20_000);
    const { code, signal } = await run.exited;
    clearTimeout(timer);
    t.diagnostic(`start-up without the list: ${baseline} KiB of data; limit ${limit >> 10} KiB; ` +
                 `list text ${text.length >> 20} MiB`);
    assert.equal(signal, null, `ended by ${signal}: ${run.stderr}`);
    assert.equal(code, 101, run.stderr);
    assert.match(run.stderr,
      /^fatal error in thread 'main' at src\/main\.cpp:\d+:\d+:\nout of memory while loading data\.json; it is left as it was\n$/);
    assert.equal(await readFile(`${dir}/data.json`, 'utf8'), text);
    assert.deepEqual(await readdir(dir), ['data.json']);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
