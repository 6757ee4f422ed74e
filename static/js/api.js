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

async function request(method, path, body, extra = {}) {
  const init = { method, headers: {}, ...extra };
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

export const NOT_A_LISTING = 'The server\'s answer is not a list of entries.';

// Every entry, or an ApiError when the answer cannot be read as a list of entry objects.
export async function listEntries() {
  const response = await request('GET', '/api/entries');
  let entries;
  try {
    entries = parseJson(await response.text());
  } catch {
    throw new ApiError(response.status, NOT_A_LISTING);
  }
  const entry = e => e !== null && typeof e === 'object' && !Array.isArray(e) && typeof e.id === 'string';
  if (!Array.isArray(entries) || !entries.every(entry)) throw new ApiError(response.status, NOT_A_LISTING);
  return entries.map(normalised);
}

// Members the page relies on, given their defaults when a stored entry lacks them or holds
// something else, so one odd entry cannot stop the whole list from showing.
function normalised(e) {
  if (typeof e.template_type === 'string' && typeof e.title === 'string' && Array.isArray(e.tags)) return e;
  return { ...e, template_type: typeof e.template_type === 'string' ? e.template_type : '',
           title: typeof e.title === 'string' ? e.title : '', tags: Array.isArray(e.tags) ? e.tags : [] };
}

// Answers the entry as stored, with the id and creation time the server gave it.
export async function createEntry(body) {
  return parseJson(await (await request('POST', '/api/entries', body)).text());
}

export async function updateEntry(entry) {
  await request('PUT', entryPath(entry.id), updateBody(entry));
}

// `keepalive` lets the request finish while the page is being closed.
export async function deleteEntry(id, { keepalive = false } = {}) {
  await request('DELETE', entryPath(id), undefined, keepalive ? { keepalive } : {});
}
