// A small element builder. Texts always go in as text nodes, never as markup, so whatever an
// entry holds is shown as the characters it is.
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') el.className = value;
    else if (key === 'text') el.textContent = value;
    else if (key === 'style') for (const [p, v] of Object.entries(value)) el.style.setProperty(p, v);
    else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
    else if (key in el && typeof value !== 'string') el[key] = value;
    else el.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

const SVG = 'http://www.w3.org/2000/svg';
// Line icons drawn from path data kept here, so nothing is fetched.
const ICONS = {
  edit: 'M4 20h4L19 9l-4-4L4 16v4zM14 6l4 4',
  trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
  check: 'M5 12l5 5 9-10',
  calendar: 'M4 6h16v14H4zM4 10h16M8 3v5M16 3v5',
  later: 'M4 6h16v14H4zM4 10h16M8 3v5M16 3v5M8 15h7M13 13l2 2-2 2',
  skip: 'M4 6h16v14H4zM4 10h16M8 3v5M16 3v5M9.5 13l5 5M14.5 13l-5 5',
  repeat: 'M4 12a8 8 0 0 1 14-5l2 2M20 12a8 8 0 0 1-14 5l-2-2M20 4v5h-5M4 20v-5h5',
  plus: 'M12 5v14M5 12h14',
  close: 'M6 6l12 12M18 6L6 18',
  search: 'M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM16 16l4 4',
  finish: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM8 12l3 3 5-6',
  restore: 'M9 14L4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3',
  pin: 'M9 3h6l-1 7 4 4v1H6v-1l4-4-1-7zM12 15v6',
  more: 'M5 12h.5M12 12h.5M19 12h.5',
};

export function icon(name) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', 'icon');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', ICONS[name]);
  svg.append(path);
  return svg;
}

// A stable hue per kind, so each kind keeps its colour between visits.
const KIND_HUES = { note: 215, task: 28, habit: 150, event: 275, journal: 340 };
export function kindHue(kind) {
  const known = KIND_HUES[kind.trim().toLowerCase()];
  if (known !== undefined) return known;
  let hash = 0;
  for (const ch of kind) hash = (hash * 31 + ch.codePointAt(0)) >>> 0;
  return hash % 360;
}

// A dialog of the page's own (the shortcuts, recently deleted entries) that, closed, gives the
// focus back to where it was opened from.
export class Screen {
  constructor(dialog) {
    this.dialog = dialog;
    dialog.addEventListener('close', () => this.returnTo?.focus?.());
    document.body.append(dialog);
  }

  get open() { return this.dialog.open; }

  showModal() {
    this.returnTo = document.activeElement;
    this.dialog.showModal();
  }
}
