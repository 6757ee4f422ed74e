// Start-up: banner, the bind failure of a second instance, the loopback-only listener, the
// worker-count override (a single worker included), and standard streams closed at start.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, rmdir, utimes, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { BANNER, RawClient, portAccepts, rawRequest, request, spawnServer, startServer } from './harness.mjs';

test('the banner is the first line on standard output', async () => {
  const server = await startServer();
  try {
    assert.equal(server.stdout().split('\n')[0], BANNER);
    assert.equal(server.stderr(), '');
  } finally {
    await server.stop();
  }
});

test('a second instance prints the banner, reports the bind failure and exits 101', async () => {
  const first = await startServer();
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-second-'));
  try {
    const second = spawnServer({ cwd: dir });
    const { code } = await second.exited;
    assert.equal(code, 101);
    assert.equal(second.stdout, `${BANNER}\n`);
    const lines = second.stderr.split('\n');
    assert.match(lines[0], /^fatal error in thread 'main' at src\/main\.cpp:\d+:\d+:$/);
    assert.match(lines[1], /^error binding to 127\.0\.0\.1:3030: .*EADDRINUSE.*Address already in use/);
    // The first instance goes on serving.
    const res = await request('GET', '/api/entries');
    assert.equal(res.status, 200);
  } finally {
    await first.stop();
    await rm(dir, { recursive: true, force: true });
  }
});

test('nothing listens on the IPv6 loopback or on other addresses', async () => {
  const server = await startServer();
  try {
    for (const host of ['::1', '127.0.0.2']) {
      const failed = await new Promise((resolve) => {
        const s = net.connect({ host, port: 3030 });
        s.once('connect', () => { s.destroy(); resolve(false); });
        s.once('error', () => resolve(true));
      });
      assert.ok(failed, `connected on ${host}`);
    }
  } finally {
    await server.stop();
  }
});

test('the worker count override: a positive integer is used, anything else warned about', async () => {
  for (const [value, warned] of [['1', false], ['3', false], ['0', true], ['two', true], ['-1', true]]) {
    const server = await startServer({ env: { QUORVET_WORKERS: value } });
    try {
      assert.equal(server.stderr().includes('QUORVET_WORKERS'), warned, `value ${value}: ${server.stderr()}`);
      assert.equal((await request('GET', '/api/entries')).status, 200);
    } finally {
      await server.stop();
    }
  }
});

test('a single worker thread serves many clients at once: files, changes and listings', async () => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-one-worker-'));
  await mkdir(path.join(dir, 'static'));
  await writeFile(path.join(dir, 'static', 'page.html'), '<p>hello</p>');
  const server = await startServer({ dir, env: { QUORVET_WORKERS: '1' } });
  try {
    const clients = Array.from({ length: 24 }, async (_, i) => {
      const body = JSON.stringify({ template_type: 'note', title: `note ${i}`, details: { i } });
      const created = await request('POST', '/api/entries', { headers: { 'content-type': 'application/json' }, body });
      const file = await request('GET', '/page.html');
      const listing = await request('GET', '/api/entries');
      return [created.status, file.status, file.text, listing.status];
    });
    for (const answer of await Promise.all(clients)) assert.deepEqual(answer, [200, 200, '<p>hello</p>', 200]);
    const titles = JSON.parse((await request('GET', '/api/entries')).text).map(e => e.title).sort();
    assert.deepEqual(titles, Array.from({ length: 24 }, (_, i) => `note ${i}`).sort());
  } finally {
    await server.stop();
    await rm(dir, { recursive: true, force: true });
  }
});

test('out of descriptors: accept errors are logged, and serving resumes once some are freed', async () => {
  // A low hard limit, so the server cannot raise it; the connections below exhaust it.
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-fds-'));
  const run = spawnServer({ cwd: dir, shell: 'ulimit -n 40' });
  const sockets = [];
  try {
    for (let i = 0; i < 100 && !run.stdout.includes('3030'); i++) await new Promise((r) => setTimeout(r, 20));
    for (let i = 0; i < 100 && !(await portAccepts()); i++) await new Promise((r) => setTimeout(r, 20));
    for (let i = 0; i < 60; i++) {
      const s = net.connect({ host: '127.0.0.1', port: 3030 });
      s.on('error', () => {});
      sockets.push(s);
    }
    for (let i = 0; i < 100 && !run.stdout.includes('accept error: '); i++) await new Promise((r) => setTimeout(r, 20));
    assert.match(run.stdout, /accept error: Too many open files \(os error 24\)/);
    for (const s of sockets) s.destroy();
    const res = await request('GET', '/api/entries', { timeout: 5000 });
    assert.equal(res.status, 200);
    assert.equal(run.exitCode, null);
  } finally {
    for (const s of sockets) s.destroy();
    await run.stop();
    await rm(dir, { recursive: true, force: true });
  }
});

// A standard stream closed when the server starts must not lend its number to a descriptor opened
// later: the console lines meant for it would then go into whatever took the number. The server
// gives up descriptors as it runs (the static files' change watch is renewed once it holds more
// than 1,024 watches, which asking for more small files than that brings about), so a connection
// opened afterwards is where such a number goes next.
test('standard output or error closed at start: no console line reaches a connection or the file', async () => {
  const FILES = 1_100;
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-closed-streams-'));
  const dataFile = path.join(dir, 'data.json');
  const old = new Date('2020-01-02T03:04:05Z');
  await mkdir(path.join(dir, 'static'));
  for (let i = 0; i < FILES; i++) {
    await writeFile(path.join(dir, 'static', `f${i}.css`), `f${i}`);
    await utimes(path.join(dir, 'static', `f${i}.css`), old, old);
  }
  // Small files are kept (and watched) only once their change times are a few seconds old.
  await new Promise((r) => setTimeout(r, 4_000));
  const create = (title) => {
    const body = JSON.stringify({ template_type: 'n', title, details: null });
    return rawRequest('POST', '/api/entries', {
      headers: { host: 'localhost', 'content-type': 'application/json', 'content-length': body.length },
      body,
    });
  };
  // A save that succeeds prints on standard output; one that fails (a directory in the data
  // file's place) on standard error.
  const changes = [
    ['saved', async () => {}],
    ['not saved', async () => { await rm(dataFile); await mkdir(dataFile); }],
    ['saved again', () => rmdir(dataFile)],
  ];
  try {
    for (const [stream, shell] of [['standard output', 'exec 1>&-'], ['standard error', 'exec 2>&-']]) {
      await rm(dataFile, { force: true });
      const run = spawnServer({ cwd: dir, shell });
      const clients = [];
      try {
        for (let i = 0; i < 250 && !(await portAccepts()); i++) await new Promise((r) => setTimeout(r, 20));
        const files = await RawClient.connect();
        clients.push(files);
        for (let i = 0; i < 2 * FILES; i++) {
          await files.write(rawRequest('GET', `/f${i % FILES}.css`, { headers: { host: 'localhost' } }));
          assert.equal((await files.readResponse()).status, 200, `${stream}: f${i % FILES}.css`);
        }
        const client = await RawClient.connect();
        clients.push(client);
        const statuses = [];
        for (const [title, before] of changes) {
          await before();
          await client.write(create(title));
          statuses.push((await client.readResponse()).status);
        }
        await new Promise((r) => setTimeout(r, 300));
        assert.deepEqual(statuses, [200, 500, 200], stream);
        assert.equal(client.buf.toString('latin1'), '', `${stream}: bytes after the answers`);
        const saved = JSON.parse(await readFile(dataFile, 'utf8'));
        assert.deepEqual(saved.map((e) => e.title), ['saved', 'not saved', 'saved again'], stream);
      } finally {
        for (const client of clients) client.destroy();
        await run.stop();
      }
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
