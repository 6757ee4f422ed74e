// The console log seen from outside: which lines each filter value prints for real requests, their
// layout with the request span, the colours, the filter warnings, and the answers the HTTP server
// makes itself, which are not traced.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { BANNER, RawClient, rawRequest, withServer } from './harness.mjs';

const LINE_WAIT_MS = 3_000;  // for expected lines to arrive
const QUIET_MS = 300;        // for lines that must not arrive

const TIME = /^(\x1b\[2m)?\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z/;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs `body` against a server started with QUORVET_LOG = `filter` and NO_COLOR = `noColor`
// ("1" when not given; undefined: the variable is not set).
function withLogServer(options, body) {
  const noColor = 'noColor' in options ? options.noColor : '1';
  return withServer({
    staticDir: options.staticDir,
    env: { QUORVET_LOG: options.filter, NO_COLOR: noColor },
  }, body);
}

// The log lines after the banner once `count` of them have arrived (and a quiet spell has shown
// no more follow), with the timestamp written as <time> and latencies as N.
async function logLines(server, count) {
  const lines = () => {
    const out = server.stdout();
    assert.ok(out.startsWith(`${BANNER}\n`), 'the banner comes first');
    return out.slice(BANNER.length + 1).split('\n').slice(0, -1);
  };
  const deadline = Date.now() + LINE_WAIT_MS;
  while (lines().length < count && Date.now() < deadline) await sleep(20);
  await sleep(QUIET_MS);
  return lines().map((line) => {
    assert.match(line, TIME, `a timestamp starts ${JSON.stringify(line)}`);
    return line.replace(TIME, '$1<time>').replace(/latency=(\x1b\[0m)?\d+ ms/, 'latency=$1N ms');
  });
}

// Sends requests on one connection and returns their statuses.
async function send(requests) {
  const client = await RawClient.connect();
  try {
    const statuses = [];
    for (const { method, target, version = '1.1', headers = {}, body } of requests) {
      const all = { host: 'localhost', ...headers };
      if (body !== undefined) all['content-length'] = Buffer.byteLength(body);
      await client.write(rawRequest(method, target, { headers: all, body, version }));
      statuses.push((await client.readResponse({ method })).status);
    }
    return statuses;
  } finally {
    client.destroy();
  }
}

const span = (method, uri, version = '1.1') => `request{method=${method} uri=${uri} version=HTTP/${version}}: `;
const started = (s) => `<time> DEBUG ${s}request_trace::request: started processing request`;
const finished = (s, status) =>
  `<time> DEBUG ${s}request_trace::response: finished processing request latency=N ms status=${status}`;
const failed = (s, classification) =>
  `<time> ERROR ${s}request_trace::failure: response failed classification=${classification} latency=N ms`;

const GET_ENTRIES = { method: 'GET', target: '/api/entries' };

test('debug: every routed request prints started and finished with its span', async () => {
  const staticDir = await mkdtemp(path.join(os.tmpdir(), 'quorvet-static-'));
  await writeFile(path.join(staticDir, 'app.js'), 'export {};\n');
  await withLogServer({ filter: 'debug', staticDir }, async (server) => {
    const statuses = await send([
      { method: 'GET', target: '/app.js?v=2' },
      { method: 'GET', target: '/api/entries?x=1' },
      { method: 'HEAD', target: '/api/entries' },
      { method: 'PATCH', target: '/api/entries' },
      { method: 'GET', target: '/api/entries/' },
      { method: 'GET', target: '/missing.html', version: '1.0', headers: { connection: 'keep-alive' } },
    ]);
    assert.deepEqual(statuses, [200, 200, 200, 405, 404, 404]);
    const requests = [
      [span('GET', '/app.js?v=2'), 200],
      [span('GET', '/api/entries?x=1'), 200],
      [span('HEAD', '/api/entries'), 200],
      [span('PATCH', '/api/entries'), 405],
      [span('GET', '/api/entries/'), 404],
      [span('GET', '/missing.html', '1.0'), 404],
    ];
    assert.deepEqual(await logLines(server, 12), requests.flatMap(([s, status]) => [started(s), finished(s, status)]));
    assert.equal(server.stderr(), '');
  });
  await rm(staticDir, { recursive: true, force: true });
});

test('filter values: which request lines appear', async () => {
  const both = [started(span('GET', '/api/entries')), finished(span('GET', '/api/entries'), 200)];
  const cases = [
    { filter: undefined, lines: [] },
    { filter: '', lines: [] },
    { filter: 'debug,', lines: [] },
    { filter: 'info,debug', lines: both },
    { filter: 'DEBUG', lines: both },
    { filter: '4', lines: both },
    { filter: '0', lines: [] },
    { filter: 'off', lines: [] },
    { filter: 'verbose', lines: [] },
    { filter: 'request_trace=debug', lines: both },
    { filter: 'request_trace::response=debug', lines: [finished('', 200)] },
  ];
  for (const { filter, lines } of cases) {
    await withLogServer({ filter }, async (server) => {
      assert.deepEqual(await send([GET_ENTRIES]), [200]);
      assert.deepEqual(await logLines(server, lines.length), lines, `filter ${JSON.stringify(filter)}`);
      assert.equal(server.stderr(), '', `filter ${JSON.stringify(filter)}: no warning`);
    });
  }
});

test('an invalid directive: one warning on standard error, then no line at all', async () => {
  await withLogServer({ filter: 'a=b=c' }, async (server) => {
    assert.deepEqual(await send([GET_ENTRIES, { method: 'PATCH', target: '/api/entries' }]), [200, 405]);
    assert.deepEqual(await logLines(server, 0), []);
    assert.equal(server.stderr(),
      'Ignoring `QUORVET_LOG="a=b=c"`: invalid filter directive: too many \'=\' in filter directive, expected 0 or 1\n');
  });
});

test('colour codes unless NO_COLOR is set and not empty, also into a pipe', async () => {
  const coloured =
    '\x1b[2m<time>\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[1mrequest\x1b[0m\x1b[1m{\x1b[0m' +
    '\x1b[3mmethod\x1b[0m\x1b[2m=\x1b[0mGET \x1b[3muri\x1b[0m\x1b[2m=\x1b[0m/api/entries ' +
    '\x1b[3mversion\x1b[0m\x1b[2m=\x1b[0mHTTP/1.1\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m ' +
    '\x1b[2mrequest_trace::request\x1b[0m\x1b[2m:\x1b[0m started processing request';
  for (const noColor of [undefined, '']) {
    await withLogServer({ filter: 'debug', noColor }, async (server) => {
      await send([GET_ENTRIES]);
      const lines = await logLines(server, 2);
      assert.equal(lines[0], coloured, `NO_COLOR ${JSON.stringify(noColor)}`);
      assert.match(lines[1], /^\x1b\[2m<time>\x1b\[0m \x1b\[34mDEBUG\x1b\[0m .*\x1b\[3mstatus\x1b\[0m\x1b\[2m=\x1b\[0m200$/);
    });
  }
  await withLogServer({ filter: 'debug', noColor: '1' }, async (server) => {
    await send([GET_ENTRIES]);
    const lines = await logLines(server, 2);
    assert.equal(lines.length, 2);
    for (const line of lines) assert.ok(!line.includes('\x1b'), line);
  });
});

test('answers the HTTP server makes itself (400, 414, 431) are not traced', async () => {
  await withLogServer({ filter: 'trace' }, async (server) => {
    const heads = [
      'G@T / HTTP/1.1\r\nhost: localhost\r\n\r\n',
      `GET /${'a'.repeat(65534)} HTTP/1.1\r\nhost: localhost\r\n\r\n`,
      `GET /api/entries HTTP/1.1\r\n${Array.from({ length: 101 }, (_, i) => `x-${i}: 1\r\n`).join('')}\r\n`,
    ];
    const statuses = [];
    for (const head of heads) {
      const client = await RawClient.connect();
      try {
        await client.write(Buffer.from(head, 'latin1'));
        statuses.push((await client.readResponse()).status);
      } finally {
        client.destroy();
      }
    }
    assert.deepEqual(statuses, [400, 414, 431]);
    assert.deepEqual(await logLines(server, 0), []);
  });
});

// A GET of /a%00b makes the static-file service fail with 500 (a name with a NUL byte).
test('default filter: a 500 prints its error lines without span context', async () => {
  await withLogServer({ filter: undefined }, async (server) => {
    assert.deepEqual(await send([{ method: 'GET', target: '/a%00b' }, GET_ENTRIES]), [500, 200]);
    const lines = await logLines(server, 2);
    assert.match(lines[0], /^<time> ERROR static_files: Failed to read file error=.+$/);
    assert.deepEqual(lines.slice(1), [failed('', 'Status code: 500 Internal Server Error')]);
  });
});

test('debug: a 500 adds "response failed" after the finished line', async () => {
  await withLogServer({ filter: 'debug' }, async (server) => {
    assert.deepEqual(await send([{ method: 'GET', target: '/a%00b' }]), [500]);
    const s = span('GET', '/a%00b');
    const lines = await logLines(server, 4);
    assert.equal(lines[0], started(s));
    assert.match(lines[1], /^<time> ERROR request\{.*\}: static_files: Failed to read file error=.+$/);
    assert.deepEqual(lines.slice(2), [finished(s, 500), failed(s, 'Status code: 500 Internal Server Error')]);
  });
});

test('an invalid directive silences error events too', async () => {
  await withLogServer({ filter: 'a=b=c' }, async (server) => {
    assert.deepEqual(await send([{ method: 'GET', target: '/a%00b' }]), [500]);
    assert.deepEqual(await logLines(server, 0), []);
  });
});

test('trace: a rejected body prints "rejecting request" inside the request span', async () => {
  await withLogServer({ filter: 'trace' }, async (server) => {
    // The content type is refused as the request arrives; the body is decoded where the handler
    // runs, off the connection's thread, and its rejection must still be inside the span.
    const post = { method: 'POST', target: '/api/entries', headers: { 'content-type': 'text/plain' }, body: '{}' };
    const decoded = { ...post, headers: { 'content-type': 'application/json' } };
    assert.deepEqual(await send([post, decoded]), [415, 422]);
    const s = span('POST', '/api/entries');
    assert.deepEqual(await logLines(server, 6), [
      started(s),
      `<time> TRACE ${s}request_rejection: rejecting request status=415 ` +
        'body="Expected request with `Content-Type: application/json`" rejection_type="UnsupportedContentType"',
      finished(s, 415),
      started(s),
      `<time> TRACE ${s}request_rejection: rejecting request status=422 ` +
        'body="Failed to deserialize the JSON body into the target type: missing field `template_type` at line 1 column 2" ' +
        'rejection_type="JsonNotAnEntry"',
      finished(s, 422),
    ]);
  });
  await withLogServer({ filter: undefined }, async (server) => {
    const post = { method: 'POST', target: '/api/entries', headers: { 'content-type': 'text/plain' }, body: '{}' };
    assert.deepEqual(await send([post]), [415]);
    assert.deepEqual(await logLines(server, 0), [], 'the default filter prints nothing for a rejection');
  });
});
