// Reading a backup file and planning its import. Pure, no DOM.
import { parseJson } from './json.js';

// The name of a file of entries downloaded on `today`: the backup, or another format's extension.
export function exportFileName(today, extension = 'json') {
  return `quorvet-entries-${today}.${extension}`;
}

export function exportText(entries) {
  return JSON.stringify(entries, null, 2);
}

// The entries of a backup file: a JSON array of entry objects (one object alone is taken too).
export function readBackup(text) {
  let value;
  try {
    value = parseJson(text);
  } catch (err) {
    return { error: `The file is not JSON: ${err.message}` };
  }
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) value = [value];
  if (!Array.isArray(value)) return { error: 'The file does not hold a list of entries.' };
  return { items: value };
}

const label = (item, index) =>
  (item && typeof item === 'object' && typeof item.title === 'string' && item.title) || `item ${index + 1}`;

// Which items to send, in which order, and which to refuse before asking the server. Items whose
// id is already stored are refused: creating them again would give two entries one id. The file
// lists the latest first, so items are sent oldest first to come back in the same order.
export function planImport(items, storedIds) {
  const send = [], refused = [];
  const seen = new Set(storedIds);
  items.forEach((item, index) => {
    const name = label(item, index);
    if (item === null || typeof item !== 'object' || Array.isArray(item)) {
      refused.push({ index, name, reason: 'not an entry object' });
    } else if (typeof item.id === 'string' && seen.has(item.id.toLowerCase())) {
      refused.push({ index, name, reason: 'an entry with this id is already stored' });
    } else {
      if (typeof item.id === 'string') seen.add(item.id.toLowerCase());
      send.push({ index, name, item });
    }
  });
  send.reverse();
  return { send, refused };
}

// An id worked out from `text` alone, for an imported item that brings none of its own: the same
// file imported again gives the same ids, which planning finds stored already, so nothing is added
// twice. The first 16 bytes of the text's SHA-256, laid out as a random (version 4) id, which the
// server takes like any other.
export async function contentId(text) {
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes.slice(0, 16)].map(b => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

// The one-line outcome of an import. A calendar import also counts the events it found already
// stored (`already`) and those it passed over on purpose (`skipped`, listed with their reasons).
export function importSummary(created, refused, { already = 0, skipped = [] } = {}) {
  const parts = [`Imported ${created} ${created === 1 ? 'entry' : 'entries'}`];
  if (already) parts.push(`${already} already there`);
  if (skipped.length) parts.push(`skipped ${skipped.length}`);
  if (refused.length) parts.push(`refused ${refused.length}`);
  return parts.join(', ') + '.';
}
