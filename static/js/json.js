// Reading JSON without changing numbers. The server keeps integers up to 64 bits and tells 12.0
// from 12; a JavaScript number cannot. A number whose text would not come back the same from a
// JavaScript number is therefore kept as raw JSON text, and an entry read and sent back is
// unchanged. Browsers without raw JSON support fall back to plain parsing. No DOM here.

const RAW = typeof JSON.rawJSON === 'function';

// A number value in JSON text: at the start or after ":", "," or "[", and followed by what may end
// a value. Texts inside strings can look like one ("a: 1,"); that only costs the slower reading
// below.
const NUMBER = /(?:^|[:,[])\s*(-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?)(?=\s*(?:[,}\]]|$))/g;

// The numbers that may not come back the same: those with a fraction or an exponent, integers of
// sixteen digits or more, and -0. A shorter integer is always exact, and most numbers are one.
const MAYBE_INEXACT = /(?:^|[:,[])\s*(?:-?(?:0|[1-9]\d*)(?:\.\d+(?:[eE][+-]?\d+)?|[eE][+-]?\d+)|-?[1-9]\d{15,}|-0)(?=\s*(?:[,}\]]|$))/;

// Whether some number in the text would not come back the same from a JavaScript number. Most
// listings hold none, and reading without a reviver is several times faster. One search for
// a number that may be inexact settles most texts; only then is each number checked.
export function hasInexactNumber(text) {
  if (!MAYBE_INEXACT.test(text)) return false;
  for (const m of text.matchAll(NUMBER)) if (JSON.stringify(Number(m[1])) !== m[1]) return true;
  return false;
}

export function parseJson(text) {
  if (!RAW || !hasInexactNumber(text)) return JSON.parse(text);
  return JSON.parse(text, (key, value, context) =>
    typeof value === 'number' && context?.source !== undefined && JSON.stringify(value) !== context.source
      ? JSON.rawJSON(context.source) : value);
}

// A number kept as its JSON text.
export function isRawNumber(value) {
  return RAW && JSON.isRawJSON(value);
}

export function rawNumberText(value) {
  return JSON.stringify(value);
}
