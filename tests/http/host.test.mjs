// The DNS-rebinding guard: a request whose host field names anything but this machine's loopback
// is refused with 403 before routing, whatever its path or method; the loopback names with any
// port and letter case, and requests without a host field, are served as before.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { assertCommonHeaders, rawRequest, startServer, withClient } from './harness.mjs';

const REFUSAL = 'Host not served: only 127.0.0.1, localhost and [::1] reach this server.';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

async function send(bytes, method = 'GET') {
  return withClient(async (client) => {
    await client.write(bytes);
    return client.readResponse({ method });
  });
}

function assertRefused(res, what) {
  assert.equal(res.status, 403, what);
  assert.equal(res.header('content-type'), 'text/plain; charset=utf-8', what);
  assert.equal(res.text, REFUSAL, what);
  assertCommonHeaders(res, what);
}

test('host names: loopback names with any port or case are served, others refused', async () => {
  const cases = [
    ['127.0.0.1:3030', 200], ['127.0.0.1', 200], ['localhost:3030', 200], ['LOCALHOST:8080', 200],
    ['[::1]:3030', 200], ['[::1]', 200],
    ['rebind.example', 403], ['rebind.example:3030', 403], ['localhost.rebind.example:3030', 403],
    ['127.0.0.2:3030', 403], ['::1', 403], ['localhost:30x0', 403], ['', 403],
  ];
  for (const [host, status] of cases) {
    const res = await send(rawRequest('GET', '/api/entries', { headers: { host } }));
    if (status === 403) assertRefused(res, `host ${JSON.stringify(host)}`);
    else assert.equal(res.status, status, `host ${JSON.stringify(host)}`);
  }
});

test('without a host field the request is served (HTTP/1.0 and HTTP/1.1)', async () => {
  for (const version of ['1.0', '1.1']) {
    const res = await send(rawRequest('GET', '/api/entries', { version }));
    assert.equal(res.status, 200, `HTTP/${version}`);
  }
});

test('a foreign host is refused before routing, on every kind of route', async () => {
  const foreign = { host: 'rebind.example:3030' };
  const cases = [
    ['GET', '/'],                 // a static file
    ['GET', '/index.html'],
    ['GET', '/no-such-file'],     // would be 404
    ['PATCH', '/api/entries'],    // would be 405
    ['GET', '/api/entries/'],     // would be 404
    ['DELETE', '/api/entries/x'],
    ['GET', '*'],
  ];
  for (const [method, target] of cases) {
    const res = await send(rawRequest(method, target, { headers: foreign }));
    assertRefused(res, `${method} ${target}`);
    assert.equal(res.header('allow'), undefined, `${method} ${target}: no allow`);
  }
  // A second host field naming a foreign host is refused too.
  const twice = await send(rawRequest('GET', '/api/entries', {
    headers: [['host', 'localhost'], ['host', 'rebind.example']],
  }));
  assertRefused(twice, 'two host fields');
  // HEAD: the refusal's head without its body.
  const head = await send(rawRequest('HEAD', '/', { headers: foreign }), 'HEAD');
  assert.equal(head.status, 403);
  assert.equal(head.header('content-length'), String(REFUSAL.length));
});

test('the refusal keeps the connection; a refused body is skipped, never handled', async () => {
  await withClient(async (client) => {
    const body = '{"title":"from elsewhere"}';
    await client.write(Buffer.concat([
      rawRequest('POST', '/api/entries', {
        headers: { host: 'rebind.example', 'content-type': 'application/json', 'content-length': body.length }, body,
      }),
      rawRequest('GET', '/api/entries', { headers: { host: 'localhost' } }),
    ]));
    assertRefused(await client.readResponse(), 'POST from a foreign host');
    const next = await client.readResponse();
    assert.equal(next.status, 200);
    assert.equal(next.text, '[]', 'nothing was created');
    assert.equal(next.header('connection'), undefined);
    assert.equal(client.closed, false);
  });
});


test('the refusal is traced like any answer', async () => {
  await server.stop();  // one server at a time: this test needs one with the debug filter
  server = await startServer({ env: { QUORVET_LOG: 'debug', NO_COLOR: '1' } });
  const from = server.stdout().length;
  assertRefused(await send(rawRequest('DELETE', '/api/entries/x', { headers: { host: 'rebind.example' } })), 'traced');
  const logged = await server.waitForStdout('status=403', from);
  const span = 'request{method=DELETE uri=/api/entries/x version=HTTP/1.1}: ';
  assert.ok(logged.includes(`DEBUG ${span}request_trace::request: started processing request`), logged);
  assert.ok(logged.includes(`DEBUG ${span}request_trace::response: finished processing request latency=`), logged);
  assert.match(logged, /finished processing request latency=\d+ ms status=403/);
});
