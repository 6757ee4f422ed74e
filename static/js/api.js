// The entries API. Every failure becomes an ApiError carrying the server's own text; status 0
// means the server could not be reached at all.
import { updateBody } from './entries.js';
import { parseJson } from './json.js';

export class ApiError extends Error {
  constructor(status, text) {
    super(text || (status ? `The server answered ${status}.` : 'The server cannot be reached.'));
    this.status = status;
    this.text = text;
  }
  get offline() { return this.status === 0; }
  // A 500 on a change: the server kept the change in memory but could not write it to disk.
  get notSaved() { return this.status === 500; }
}

async function request(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['content-type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(0, '');
  }
  if (!response.ok) throw new ApiError(response.status, (await response.text()).trim());
  return response;
}

const entryPath = id => `/api/entries/${encodeURIComponent(id)}`;

export async function listEntries() {
  return parseJson(await (await request('GET', '/api/entries')).text());
}

// Answers the entry as stored, with the id and creation time the server gave it.
export async function createEntry(body) {
  return parseJson(await (await request('POST', '/api/entries', body)).text());
}

export async function updateEntry(entry) {
  await request('PUT', entryPath(entry.id), updateBody(entry));
}

export async function deleteEntry(id) {
  await request('DELETE', entryPath(id));
}
