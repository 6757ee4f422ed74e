// Finding the web and mail addresses in a text, so a reader can follow them. Only http:, https:
// and mailto: addresses become links: a "javascript:" or "data:" text stays plain text, since
// following it would run or show whatever it holds. Pure, no DOM.

const CANDIDATE = /\b(?:https?:\/\/|mailto:)[^\s<>"]+/gi;
const SAFE = new Set(['http:', 'https:', 'mailto:']);
// Punctuation that ends a sentence rather than the address: "see https://a.example/x."
const TRAILING = '.,;:!?\'’”';
// The address a candidate stands for, or null when it is not one to follow.
export function safeHref(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (!SAFE.has(url.protocol)) return null;
  if (url.protocol !== 'mailto:' && !url.hostname) return null;
  return url.href;
}

// Cuts trailing punctuation, keeping a closing bracket that closes one opened in the address
// ("https://a.example/wiki/Thing_(idea)").
function trimmed(text) {
  let end = text.length;
  while (end > 0) {
    const ch = text[end - 1];
    if (ch === ')' || ch === ']') {
      const body = text.slice(0, end);
      if (count(body, ch === ')' ? '(' : '[') >= count(body, ch)) break;
    } else if (!TRAILING.includes(ch)) {
      break;
    }
    end -= 1;
  }
  return text.slice(0, end);
}

const count = (text, ch) => text.split(ch).length - 1;

// The text in pieces, in order: { text } for plain text and { text, href } for a link.
export function linkParts(value) {
  const text = String(value);
  const parts = [];
  let at = 0;
  for (const m of text.matchAll(CANDIDATE)) {
    const candidate = trimmed(m[0]);
    const href = safeHref(candidate);
    if (!href) continue;
    if (m.index > at) parts.push({ text: text.slice(at, m.index) });
    parts.push({ text: candidate, href });
    at = m.index + candidate.length;
  }
  if (at < text.length) parts.push({ text: text.slice(at) });
  return parts;
}
