// A console nobody reads: the server's standard output and standard error are one named pipe the
// test does not read while it sends requests. Every request must still be answered; afterwards
// what the pipe gives is whole lines in the order they were printed, with one line in place of
// each run of lines that found no room, saying how many.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, constants, openSync, readSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { BANNER, RawClient, portAccepts, rawRequest, sanitizerReport, serverBinary } from './harness.mjs';

const UPDATES = 5_000;    // each prints three lines: far more than a pipe and the server's queue hold
const REFUSED_EVERY = 50; // a 405 among them now and then
const DROPPED = /^Console lines dropped while the console was not reading: (\d+)$/;
const TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z/;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const span = (method, uri) => `request{method=${method} uri=${uri} version=HTTP/1.1}: `;
const started = (method, uri) => `<time> DEBUG ${span(method, uri)}request_trace::request: started processing request`;
const finished = (method, uri, status) =>
  `<time> DEBUG ${span(method, uri)}request_trace::response: finished processing request latency=N ms status=${status}`;
const SAVED = 'Database saved to data.json';

// Reads what the pipe holds now, without waiting ('' when nothing).
function readNow(fd) {
  const chunks = [];
  const buf = Buffer.alloc(1 << 16);
  for (;;) {
    let n;
    try {
      n = readSync(fd, buf);
    } catch (e) {
      if (e.code === 'EAGAIN') break;
      throw e;
    }
    if (n === 0) break;
    chunks.push(Buffer.from(buf.subarray(0, n)));
  }
  return Buffer.concat(chunks).toString('utf8');
}

test('a console nobody reads holds up no request; its lines stay whole, in order, and counted', { timeout: 180_000 }, async (t) => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-test-'));
  await writeFile(path.join(dir, 'data.json'), '[]');
  const fifo = path.join(dir, 'console');
  execFileSync('mkfifo', [fifo]);
  // Opened for writing too, so neither open waits; the server's end blocks when the pipe is full.
  const serverEnd = openSync(fifo, 'r+');
  const ourEnd = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
  const proc = spawn(serverBinary(), [], {
    cwd: dir,
    env: { ...process.env, QUORVET_LOG: 'debug', NO_COLOR: '1' },
    stdio: ['ignore', serverEnd, serverEnd],
  });
  closeSync(serverEnd);
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  let out = '';
  try {
    const deadline = Date.now() + 10_000;
    while (!(out.includes(`${BANNER}\n`) && (await portAccepts())) && Date.now() < deadline) {
      out += readNow(ourEnd);
      await sleep(20);
    }
    assert.ok(out.includes(BANNER), `no banner: ${out}`);
    out = out.slice(out.indexOf(BANNER) + BANNER.length + 1);

    // From here on nobody reads the pipe. Every answer must come (a bounded wait, not a hang).
    const expected = [];
    const client = await RawClient.connect();
    const send = async (method, uri, body, status) => {
      const headers = { host: 'localhost' };
      if (body !== undefined) Object.assign(headers, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
      await client.write(rawRequest(method, uri, { headers, body }));
      const res = await client.readResponse({ method, timeout: 5_000 }).catch((e) => {
        throw new Error(`${method} ${uri}, after ${expected.length} lines: ${e.message}`);
      });
      assert.equal(res.status, status, `${method} ${uri}`);
      expected.push(started(method, uri));
      if (status === 200) expected.push(SAVED);  // the creates and updates
      expected.push(finished(method, uri, status));
      return res;
    };
    const entry = (title) => JSON.stringify({ template_type: 'note', title, details: null });
    try {
      const { id } = JSON.parse((await send('POST', '/api/entries', entry('first'), 200)).text);
      for (let i = 0; i < UPDATES; i++) {
        await send('PUT', `/api/entries/${id}?n=${i}`, entry(`update ${i}`), 200);
        if (i % REFUSED_EVERY === 0) await send('PATCH', `/api/entries?n=${i}`, undefined, 405);
      }
    } finally {
      client.destroy();
    }

    // Now read: until nothing more has come for a second.
    let quietSince = Date.now();
    const readUntil = Date.now() + 30_000;
    while (Date.now() - quietSince < 1_000 && Date.now() < readUntil) {
      const got = readNow(ourEnd);
      if (got) quietSince = Date.now();
      out += got;
      await sleep(20);
    }

    assert.ok(out.endsWith('\n'), `a cut line at the end: ${JSON.stringify(out.slice(-200))}`);
    const lines = out.slice(0, -1).split('\n');
    let at = 0;
    let counts = 0;
    let droppedLines = 0;
    for (const line of lines) {
      const dropped = DROPPED.exec(line);
      if (dropped) {
        at += Number(dropped[1]);
        droppedLines += Number(dropped[1]);
        counts++;
        continue;
      }
      const normal = line.replace(TIME, '<time>').replace(/latency=\d+ ms/, 'latency=N ms');
      assert.equal(normal, expected[at], `line ${at} whole and in its place`);
      at++;
    }
    assert.equal(at, expected.length, 'every line printed or counted');
    assert.ok(counts >= 1, 'lines were dropped, and said so');
    t.diagnostic(`${expected.length} lines printed while nobody read: ${droppedLines} dropped, in ${counts} run(s)`);
  } finally {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
    const kill = setTimeout(() => proc.kill('SIGKILL'), 30_000);  // a sanitizer build's leak check may take a while
    await exited;
    clearTimeout(kill);
    out += readNow(ourEnd);
    closeSync(ourEnd);
    await rm(dir, { recursive: true, force: true });
  }
  const report = sanitizerReport(out);
  assert.equal(report, null, `the server reported:\n${report}`);
});
