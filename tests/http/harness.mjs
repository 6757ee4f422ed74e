// Shared helpers for the black-box HTTP tests: start the built server (env QUORVET_BIN) in a
// fresh temporary working directory, speak raw bytes to it, parse what comes back, stop it.
//
// The server always listens on 127.0.0.1:3030, so only one may run at a time: run the test files
// with `node --test --test-concurrency=1`, and start at most one server per test.
//
//   const server = await startServer({ staticDir: process.env.QUORVET_STATIC, dataJson: [] });
//   await withServer({ dataJson: [] }, async (server) => { ... });   // started and stopped around
//   const res = await request('GET', '/api/entries');      // one request, own connection
//   const client = await RawClient.connect();               // raw bytes on one connection
//   client.write('GET / HTTP/1.1\r\nhost: localhost\r\n\r\n');
//   const r = await client.readResponse();                  // { status, headers, body, ... }
//   await server.stop();

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { cp, mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const HOST = '127.0.0.1';
export const PORT = 3030;
export const BANNER = 'Quorvet running at http://127.0.0.1:3030';

const START_TIMEOUT_MS = 10_000;
const DEFAULT_TIMEOUT_MS = 5_000;
// How long a stopping server may take for its leak check (sanitizer builds) before SIGKILL.
const STOP_TIMEOUT_MS = 30_000;

// The first lines of a sanitizer report in `text` (a server's standard error), or null.
export function sanitizerReport(text) {
  const at = text.search(/ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error: /);
  return at < 0 ? null : text.slice(at, at + 4000);
}

export function serverBinary() {
  const bin = process.env.QUORVET_BIN;
  if (!bin) throw new Error('QUORVET_BIN must name the built server binary');
  // The server runs in a temporary directory, so a relative name must be resolved here.
  return path.resolve(bin);
}

// Resolves true when something accepts connections on host:port.
export function portAccepts(port = PORT, host = HOST) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Spawns the server binary in `cwd` and collects its output. Does not wait for anything.
// `shell`: shell commands run first, in the same process (e.g. 'ulimit -n 40').
// `prefix`: a command that runs the binary, e.g. ['setpriv', '--reuid=65534', ...].
export function spawnServer({ cwd, env = {}, shell, prefix = [] } = {}) {
  const argv = [...prefix, serverBinary()];
  const [command, args] = shell
    ? ['/bin/sh', ['-c', `${shell} && exec "$0" "$@"`, ...argv]]
    : [argv[0], argv.slice(1)];
  const proc = spawn(command, args, {
    cwd,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = {
    proc,
    pid: proc.pid,
    stdout: '',
    stderr: '',
    exitCode: null,
    signal: null,
    closed: false, // the process has ended and its output is complete (exitCode stays null when a signal ended it)
    exited: null,
  };
  proc.stdout.setEncoding('utf8');
  proc.stderr.setEncoding('utf8');
  proc.stdout.on('data', (d) => { run.stdout += d; });
  proc.stderr.on('data', (d) => { run.stderr += d; });
  run.exited = new Promise((resolve) => {
    proc.once('close', (code, signal) => {
      run.exitCode = code;
      run.signal = signal;
      run.closed = true;
      resolve({ code, signal });
    });
  });
  // Ends the server: SIGTERM first (the AddressSanitizer build then checks for leaks and exits),
  // SIGKILL if it still runs after STOP_TIMEOUT_MS. Throws when its standard error holds a
  // sanitizer report, so that a report fails the test that started the server.
  run.stop = async () => {
    if (!run.closed) {
      process.kill(run.pid, 'SIGTERM');
      const timer = setTimeout(() => process.kill(run.pid, 'SIGKILL'), STOP_TIMEOUT_MS);
      await run.exited;
      clearTimeout(timer);
    }
    const report = sanitizerReport(run.stderr);
    if (report) throw new Error(`the server reported:\n${report}`);
  };
  return run;
}

// Starts the server in a fresh temporary directory and resolves once it accepts connections.
// Options: dir (run in this existing directory instead, which stop() leaves in place, so that a
// later start finds what the server wrote), staticDir (copied to <dir>/static), dataJson
// (written to <dir>/data.json; a string is written as is, anything else as JSON), env (extra
// environment variables), shell and prefix (as for spawnServer).
// The result has { dir, pid, port, stdout(), stderr(), waitForStdout(), waitForStderr(), exited, stop() }.
export async function startServer({ dir: givenDir, staticDir, dataJson, env, shell, prefix } = {}) {
  if (await portAccepts()) {
    throw new Error(`something already listens on ${HOST}:${PORT}; stop it before the tests`);
  }
  const dir = givenDir ?? await mkdtemp(path.join(os.tmpdir(), 'quorvet-test-'));
  const removeDir = () => (givenDir ? undefined : rm(dir, { recursive: true, force: true }));
  if (staticDir) await cp(staticDir, path.join(dir, 'static'), { recursive: true });
  if (dataJson !== undefined) {
    const text = typeof dataJson === 'string' ? dataJson : JSON.stringify(dataJson, null, 2);
    await writeFile(path.join(dir, 'data.json'), text);
  }
  const run = spawnServer({ cwd: dir, env, shell, prefix });
  const server = {
    dir,
    pid: run.pid,
    port: PORT,
    proc: run.proc,
    exited: run.exited,
    stdout: () => run.stdout,
    stderr: () => run.stderr,
    // Output and answers travel on different pipes, so a line written before an answer may be
    // read after it: wait (bounded) until standard output from offset `from` holds `text`.
    async waitForStdout(text, from = 0, timeoutMs = 2000) {
      const deadline = Date.now() + timeoutMs;
      while (!run.stdout.slice(from).includes(text) && Date.now() < deadline) await sleep(10);
      return run.stdout.slice(from);
    },
    // The same for standard error, where the server's lines (written by its console thread) may
    // come well after the answer they belong to.
    async waitForStderr(text, from = 0, timeoutMs = 2000) {
      const deadline = Date.now() + timeoutMs;
      while (!run.stderr.slice(from).includes(text) && Date.now() < deadline) await sleep(10);
      return run.stderr.slice(from);
    },
    async stop() {
      try {
        await run.stop();
      } finally {
        await removeDir();
      }
    },
  };
  // The banner comes before the bind, so wait for both.
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (run.closed) {
      await removeDir();
      throw new Error(`server exited with ${run.exitCode}: ${run.stderr}`);
    }
    if (run.stdout.includes(BANNER) && (await portAccepts())) return server;
    await sleep(20);
  }
  await server.stop();
  throw new Error(`server did not start within ${START_TIMEOUT_MS} ms: ${run.stderr}`);
}

// Runs `body(server)` against a server started with `options` (as for startServer), and stops the
// server afterwards, whatever `body` did.
export async function withServer(options, body) {
  const server = await startServer(options);
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

// Parses one response at the start of `buf`. Returns null while incomplete, else
// { response, rest }. `method` decides whether a body follows (HEAD has none); a response
// without content-length and transfer-encoding runs to the close (`closed` says if it came).
export function parseResponse(buf, { method = 'GET', closed = false } = {}) {
  const end = buf.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const rawHead = buf.subarray(0, end).toString('latin1');
  const [statusLine, ...lines] = rawHead.split('\r\n');
  const m = /^HTTP\/(\d\.\d) (\d{3}) ?(.*)$/.exec(statusLine);
  if (!m) throw new Error(`bad status line: ${JSON.stringify(statusLine)}`);
  const headers = lines.map((l) => {
    const i = l.indexOf(':');
    return [l.slice(0, i), l.slice(i + 1).trim()];
  });
  const response = {
    version: m[1],
    status: Number(m[2]),
    reason: m[3],
    statusLine,
    rawHead,
    headers,
    header(name) {
      const h = headers.find(([n]) => n.toLowerCase() === name.toLowerCase());
      return h ? h[1] : undefined;
    },
    headerCount(name) {
      return headers.filter(([n]) => n.toLowerCase() === name.toLowerCase()).length;
    },
    body: Buffer.alloc(0),
    get text() { return this.body.toString('utf8'); },
  };
  let rest = buf.subarray(end + 4);
  const noBody = method === 'HEAD' || response.status < 200 || response.status === 204 ||
    response.status === 304;
  if (noBody) return { response, rest };
  const length = response.header('content-length');
  if (length !== undefined) {
    const n = Number(length);
    if (rest.length < n) return null;
    response.body = rest.subarray(0, n);
    return { response, rest: rest.subarray(n) };
  }
  if ((response.header('transfer-encoding') || '').toLowerCase().endsWith('chunked')) {
    const chunks = [];
    let pos = 0;
    for (;;) {
      const lineEnd = rest.indexOf('\r\n', pos);
      if (lineEnd < 0) return null;
      const size = parseInt(rest.subarray(pos, lineEnd).toString('latin1'), 16);
      if (size === 0) {
        const trailerEnd = rest.indexOf('\r\n\r\n', lineEnd);
        if (trailerEnd < 0 && rest.indexOf('\r\n', lineEnd + 2) !== lineEnd + 2) return null;
        response.body = Buffer.concat(chunks);
        return { response, rest: rest.subarray(trailerEnd < 0 ? lineEnd + 4 : trailerEnd + 4) };
      }
      if (rest.length < lineEnd + 2 + size + 2) return null;
      chunks.push(rest.subarray(lineEnd + 2, lineEnd + 2 + size));
      pos = lineEnd + 2 + size + 2;
    }
  }
  if (!closed) return null;
  response.body = rest;
  return { response, rest: Buffer.alloc(0) };
}

// One raw TCP connection with a receive buffer.
export class RawClient {
  static async connect({ port = PORT, host = HOST } = {}) {
    const socket = net.connect({ port, host });
    await once(socket, 'connect');
    return new RawClient(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.buf = Buffer.alloc(0);
    this.closed = false; // the server's side ended (FIN or reset)
    this.error = null;
    this.waiters = new Set();
    socket.on('data', (d) => { this.buf = Buffer.concat([this.buf, d]); this._wake(); });
    socket.on('end', () => { this.closed = true; this._wake(); });
    socket.on('error', (e) => { this.error = e; this.closed = true; this._wake(); });
    socket.on('close', () => { this.closed = true; this._wake(); });
  }

  _wake() { for (const w of this.waiters) w(); }

  // Resolves with check()'s first truthy result, or rejects after `timeout` ms.
  _waitFor(check, timeout = DEFAULT_TIMEOUT_MS, what = 'data') {
    return new Promise((resolve, reject) => {
      const attempt = () => {
        let value;
        try { value = check(); } catch (e) { done(); reject(e); return; }
        if (value) { done(); resolve(value); }
      };
      const timer = setTimeout(() => { done(); reject(new Error(`timed out waiting for ${what}`)); }, timeout);
      const done = () => { clearTimeout(timer); this.waiters.delete(attempt); };
      this.waiters.add(attempt);
      attempt();
    });
  }

  write(data) {
    return new Promise((resolve, reject) => {
      this.socket.write(data, (e) => (e ? reject(e) : resolve()));
    });
  }

  // Sends FIN: the client will write no more.
  endWriting() { this.socket.end(); }

  // Reads the next response. Interim (1xx) responses are returned like any other.
  async readResponse({ method = 'GET', timeout } = {}) {
    const parsed = await this._waitFor(() => {
      const p = parseResponse(this.buf, { method, closed: this.closed });
      if (!p && this.closed) {
        throw new Error(`connection closed before a complete response; got ${JSON.stringify(this.buf.toString('latin1').slice(0, 200))}`);
      }
      return p;
    }, timeout, 'a response');
    this.buf = parsed.rest;
    return parsed.response;
  }

  // Resolves true if the server closes the connection within `timeout` ms, false otherwise.
  async closedWithin(timeout = DEFAULT_TIMEOUT_MS) {
    try {
      await this._waitFor(() => this.closed, timeout, 'close');
      return true;
    } catch {
      return false;
    }
  }

  // Everything received until the server closes (within `timeout` ms).
  async readAll(timeout = DEFAULT_TIMEOUT_MS) {
    await this._waitFor(() => this.closed, timeout, 'close');
    const all = this.buf;
    this.buf = Buffer.alloc(0);
    return all;
  }

  destroy() { this.socket.destroy(); }
}

// Runs `fn` with a fresh connection, which is destroyed afterwards; returns what `fn` returns.
export async function withClient(fn) {
  const client = await RawClient.connect();
  try {
    return await fn(client);
  } finally {
    client.destroy();
  }
}

// Builds request bytes: method, target, headers ({name: value} or [[name, value]]), body.
// No header is added unless asked: pass host, content-length etc. yourself, or use request().
export function rawRequest(method, target, { headers = {}, body, version = '1.1' } = {}) {
  const list = Array.isArray(headers) ? headers : Object.entries(headers);
  let head = `${method} ${target} HTTP/${version}\r\n`;
  for (const [n, v] of list) head += `${n}: ${v}\r\n`;
  head += '\r\n';
  return body === undefined ? Buffer.from(head, 'latin1') : Buffer.concat([Buffer.from(head, 'latin1'), Buffer.from(body)]);
}

// One request on its own connection (host and content-length added), then the response.
export async function request(method, target, { headers = {}, body, timeout } = {}) {
  const all = { host: `${HOST}:${PORT}`, ...headers };
  if (body !== undefined && all['content-length'] === undefined && all['transfer-encoding'] === undefined) {
    all['content-length'] = Buffer.byteLength(body);
  }
  const client = await RawClient.connect();
  try {
    await client.write(rawRequest(method, target, { headers: all, body }));
    return await client.readResponse({ method, timeout });
  } finally {
    client.destroy();
  }
}

const IMF_FIXDATE = /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$/;

// What every response carries: exactly one date in IMF-fixdate form, and lower-case names.
export function assertCommonHeaders(res, what = res.statusLine) {
  assert.equal(res.headerCount('date'), 1, `${what}: one date`);
  assert.match(res.header('date'), IMF_FIXDATE, what);
  for (const [name] of res.headers) assert.equal(name, name.toLowerCase(), `${what}: ${name}`);
}

// A command prefix that runs a program as the unprivileged user `nobody`, and whether it works
// here (it needs root, or at least the right to change user).
export const NOBODY = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];
export function canRunAsNobody() {
  try {
    execFileSync(NOBODY[0], [...NOBODY.slice(1), 'true'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// The environment that preloads the fault shim with `settings` (its QUORVET_SHIM_* switches), or
// null after skipping test `t` where the shim cannot reach the server.
export function faultShimEnv(t, settings) {
  const shim = process.env.QUORVET_FAULT_SHIM;
  if (!shim) {
    t.skip('QUORVET_FAULT_SHIM does not name the fault shim library (ctest sets it)');
    return null;
  }
  if (process.env.QUORVET_EMULATED) {
    t.skip('under an emulator the preload reaches the emulator, not the server');
    return null;
  }
  return {
    LD_PRELOAD: shim,
    ...Object.fromEntries(Object.entries(settings).map(([k, v]) => [k, String(v)])),
    // The sanitizer runtime would refuse to come after a preloaded library.
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
  };
}
