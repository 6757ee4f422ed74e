// A habit's history: the month as a grid of days that can be marked or unmarked (so a forgotten
// day can be put right), a year heat map, and the current and longest streak with the
// completion rate. Built only when the person opens it, so a long list of habits costs nothing.
import { h } from './dom.js';
import { addDays, addMonths, dayNumber, formatMonth, formatShortDay, parseDayKey, weekStart } from './dates.js';
import { canCheckIn, completion, currentStreak, doneDays, longestStreak, periodOf, targetOf } from './habits.js';

const YEAR_WEEKS = 53;
const UNIT = { day: ['day', 'days'], weekday: ['weekday', 'weekdays'], week: ['week', 'weeks'],
               fortnight: ['fortnight', 'fortnights'], month: ['month', 'months'], year: ['year', 'years'] };
const BAD_TARGET = 'A target is a whole number of at least 1.';
const TARGET_LABEL = { day: 'Times a day', weekday: 'Times a weekday', week: 'Times a week',
                       fortnight: 'Times a fortnight', month: 'Times a month', year: 'Times a year' };

// The month each open history shows, by entry id; kept while the page lives, so a check-in
// (which rebuilds the card) leaves the history open where it was.
const open = new Map();

const dayLabel = (key, done) => `${formatShortDay(key)}: ${done ? 'done' : 'not done'}`;
const count = (n, [one, many]) => `${n} ${n === 1 ? one : many}`;

// The <details> holding the history of a habit entry; `onToggleDay(day)` marks or unmarks a day.
export function historyPanel(entry, today, { onToggleDay, onSetTarget }) {
  const panel = h('details', { class: 'history', 'data-id': entry.id },
    h('summary', { 'data-key': `history:${entry.id}` }, 'History'));
  const body = h('div', { class: 'history-body' });
  panel.append(body);
  const draw = () => {
    const month = open.get(entry.id);
    body.replaceChildren(...historyContent(entry, today, month, {
      onToggleDay, onSetTarget,
      onMonth: n => { open.set(entry.id, addMonths(month, n)); draw(); },
    }));
  };
  panel.addEventListener('toggle', () => {
    if (panel.open) {
      if (!open.has(entry.id)) open.set(entry.id, addMonths(today, 0));
      draw();
    } else {
      open.delete(entry.id);
      body.replaceChildren();
    }
  });
  if (open.has(entry.id)) {
    panel.open = true;
    draw();
  }
  return panel;
}

function historyContent(entry, today, month, handlers) {
  const days = doneDays(entry.details);
  const done = new Set(days);
  const period = periodOf(entry.frequency);
  const target = targetOf(entry.details);
  const rate = completion(days, today, entry.frequency, target);
  const usable = canCheckIn(entry.details);
  const targetId = `target-${entry.id}`;
  return [
    h('dl', { class: 'history-stats' },
      h('div', {}, h('dt', {}, 'Current streak'), h('dd', {}, count(currentStreak(days, today, entry.frequency, target), UNIT[period]))),
      h('div', {}, h('dt', {}, 'Longest streak'), h('dd', {}, count(longestStreak(days, entry.frequency, target), UNIT[period]))),
      h('div', {}, h('dt', {}, 'Completion'),
        h('dd', {}, rate ? `${Math.round(rate.rate * 100)}% (${rate.met} of ${count(rate.total, UNIT[period])})` : '–'))),
    h('div', { class: 'history-target' },
      h('label', { for: targetId }, TARGET_LABEL[period]),
      h('input', { id: targetId, type: 'number', min: '1', max: '99', step: '1', value: String(target), disabled: !usable,
                   'data-key': `target:${entry.id}`,
                   onchange: e => {
                     const input = e.target, n = Number(input.value);
                     // Refused with its reason where it was typed; the target stays as it was.
                     const refused = !(Number.isInteger(n) && n >= 1);
                     input.setCustomValidity(refused ? BAD_TARGET : '');
                     input.setAttribute('aria-invalid', String(refused));
                     if (refused) input.reportValidity();
                     else if (n !== target) handlers.onSetTarget(n);
                   } })),
    monthGrid(entry.id, month, done, today, usable, handlers),
    yearMap(done, today),
  ];
}

// The days of a month as buttons, Monday first; days after today cannot be marked.
function monthGrid(id, month, done, today, usable, { onToggleDay, onMonth }) {
  const first = parseDayKey(month);
  const lead = (first.getDay() + 6) % 7;
  const cells = Array.from({ length: lead }, () => h('span', { class: 'hm-blank', 'aria-hidden': 'true' }));
  const todayNumber = dayNumber(today);
  for (let key = month; parseDayKey(key).getMonth() === first.getMonth(); key = addDays(key, 1)) {
    const isDone = done.has(key);
    const n = String(parseDayKey(key).getDate());
    const cls = `hm-day${isDone ? ' done' : ''}${key === today ? ' today' : ''}`;
    cells.push(dayNumber(key) > todayNumber || !usable
      ? h('span', { class: `${cls} future`, role: 'img', 'aria-label': dayLabel(key, isDone) }, n)
      : h('button', { type: 'button', class: cls, 'aria-pressed': String(isDone), 'aria-label': dayLabel(key, isDone),
                      'data-key': `hday:${id}:${key}`, onclick: () => onToggleDay(key) }, n));
  }
  const name = formatMonth(month);
  const atToday = addMonths(today, 0) === month;
  return h('section', { class: 'hm-month', 'aria-label': name },
    h('div', { class: 'hm-head' },
      h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Previous month', 'data-key': `hprev:${id}`,
                    onclick: () => onMonth(-1) }, '‹'),
      h('h4', {}, name),
      h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Next month', 'data-key': `hnext:${id}`,
                    disabled: atToday, onclick: () => onMonth(1) }, '›')),
    h('div', { class: 'hm-weekdays', 'aria-hidden': 'true' }, ['M', 'T', 'W', 'T', 'F', 'S', 'S'].map(d => h('span', {}, d))),
    h('div', { class: 'hm-grid' }, cells));
}

// The last 53 weeks, a column per week, Monday at the top; each day is labelled for screen
// readers and on hover.
function yearMap(done, today) {
  const start = addDays(weekStart(today), -7 * (YEAR_WEEKS - 1));
  const todayNumber = dayNumber(today);
  const cells = [];
  let total = 0;
  for (let key = start; dayNumber(key) <= todayNumber; key = addDays(key, 1)) {
    const isDone = done.has(key);
    if (isDone) total += 1;
    const label = dayLabel(key, isDone);
    cells.push(h('span', { class: isDone ? 'hm-cell done' : 'hm-cell', role: 'img', 'aria-label': label, title: label }));
  }
  return h('section', { class: 'hm-year', 'aria-label': 'The last twelve months' },
    h('h4', {}, `Last twelve months: ${count(total, ['check-in', 'check-ins'])}`),
    h('div', { class: 'hm-year-grid' }, cells));
}
