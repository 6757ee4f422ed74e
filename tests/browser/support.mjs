// Small waits and fixtures the browser tests share, beside the harness.
import assert from 'node:assert/strict';

// Waits until the server's data file satisfies `ok` (an absent file reads as no entries).
export async function waitForData(server, ok, timeout = 5000) {
  for (const end = Date.now() + timeout; Date.now() < end; await new Promise(r => setTimeout(r, 50))) {
    if (ok(await server.readData() ?? [])) return;
  }
  assert.fail(`data.json never matched: ${JSON.stringify(await server.readData())}`);
}
