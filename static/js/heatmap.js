// A habit's history: the month as a grid of days that can be marked or unmarked, as done or as
// skipped (so a forgotten day can be put right), a year heat map, and the current and longest
// streak with the completion rate, its pauses beside them. Built only when the person opens it, so a long list of habits costs nothing.
import { h } from './dom.js';
import { addDays, addMonths, dayNumber, formatDayNumber, formatDayRange, formatMonth, formatShortDay, parseDayKey, weekStart } from './dates.js';
import { canCheckIn, completion, currentStreak, dayStates, doneDays, longestStreak, periodOf, restOf, targetOf } from './habits.js';

const YEAR_WEEKS = 53;
const UNIT = { day: ['day', 'days'], weekday: ['weekday', 'weekdays'], week: ['week', 'weeks'],
               fortnight: ['fortnight', 'fortnights'], month: ['month', 'months'], year: ['year', 'years'] };
const BAD_TARGET = 'A target is a whole number of at least 1.';
const TARGET_LABEL = { day: 'Times a day', weekday: 'Times a weekday', week: 'Times a week',
                       fortnight: 'Times a fortnight', month: 'Times a month', year: 'Times a year' };

// The month each open history shows, by entry id; kept while the page lives, so a check-in
// (which rebuilds the card) leaves the history open where it was.
const open = new Map();
// What a click on a day of the month marks, by entry id, while the page lives: 'done' (the
// default, as a plain click always did) or 'skipped'.
const clickMarks = new Map();

// A day as its label says it; a day done and skipped too counts as done.
const STATE_TEXT = { done: 'done', skipped: 'skipped', paused: 'paused', '': 'not done' };
const dayLabel = (key, state) => `${formatShortDay(key)}: ${STATE_TEXT[state]}`;
const count = (n, [one, many]) => `${n} ${n === 1 ? one : many}`;

// The <details> holding the history of a habit entry; `onToggleDay(day)` marks or unmarks a day.
// `onToggleSkip(day)` marks or unmarks a day as skipped.
export function historyPanel(entry, today, { onToggleDay, onToggleSkip, onSetTarget }) {
  const panel = h('details', { class: 'history', 'data-id': entry.id },
    h('summary', { 'data-key': `history:${entry.id}` }, 'History'));
  const body = h('div', { class: 'history-body' });
  panel.append(body);
  // Drawn anew on a change of month or of what a click marks; the focus stays on the control
  // used, found again by its data-key.
  const draw = () => {
    const month = open.get(entry.id);
    const focused = body.contains(document.activeElement) ? document.activeElement.dataset.key : undefined;
    body.replaceChildren(...historyContent(entry, today, month, {
      onToggleDay, onToggleSkip, onSetTarget,
      onMonth: n => { open.set(entry.id, addMonths(month, n)); draw(); },
      onClickMarks: mark => { clickMarks.set(entry.id, mark); draw(); },
    }));
    if (focused) body.querySelector(`[data-key="${CSS.escape(focused)}"]`)?.focus();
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
  const rest = restOf(entry.details);
  const stateOf = dayStates(days, rest);
  const period = periodOf(entry.frequency);
  const target = targetOf(entry.details);
  const rate = completion(days, today, entry.frequency, target, rest);
  const usable = canCheckIn(entry.details);
  const targetId = `target-${entry.id}`;
  return [
    h('dl', { class: 'history-stats' },
      h('div', {}, h('dt', {}, 'Current streak'), h('dd', {}, count(currentStreak(days, today, entry.frequency, target, rest), UNIT[period]))),
      h('div', {}, h('dt', {}, 'Longest streak'), h('dd', {}, count(longestStreak(days, entry.frequency, target, rest), UNIT[period]))),
      h('div', {}, h('dt', {}, 'Completion'),
        h('dd', {}, rate ? `${Math.round(rate.rate * 100)}% (${rate.met} of ${count(rate.total, UNIT[period])})` : '–')),
      rest.paused.length ? h('div', {}, h('dt', {}, 'Paused'), h('dd', {}, pausesText(rest.paused))) : null),
    rest.skipped.length || rest.paused.length
      ? h('p', { class: 'history-note' }, 'Skipped and paused days count neither for nor against the streak and the completion.')
      : null,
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
    // Named after the habit too, as two histories may be open at once.
    monthGrid(entry.id, month, stateOf, new Set(rest.skipped), today, usable, { ...handlers, habit: entry.title || '(untitled)' }),
    yearMap(stateOf, today, entry.title || '(untitled)'),
  ].filter(Boolean); // replaceChildren would write a null out as the text "null"
}

// "1–5 January 2027, since Sat 2 Jan": the pauses, oldest first.
function pausesText(pauses) {
  return pauses.map(([first, last]) => (last === null ? `since ${formatShortDay(first)}` : formatDayRange(first, last))).join('; ');
}

// "A click marks: Done | Skipped", two radio buttons: what a click (or Enter, or a tap) on a day does.
function clickMarksChoice(id, mark, onClickMarks) {
  const option = (value, text) => h('label', { class: 'hm-mark' },
    h('input', { type: 'radio', name: `hmark-${id}`, value, checked: mark === value, 'data-key': `hmark:${id}:${value}`,
                 onchange: () => onClickMarks(value) }), text);
  return h('fieldset', { class: 'hm-marks' }, h('legend', {}, 'A click marks'), option('done', 'Done'), option('skipped', 'Skipped'));
}

// The letters over the month's columns, from the week's first day: "M T W T F S S".
const narrow = new Intl.DateTimeFormat(undefined, { weekday: 'narrow' });
const weekdayLetters = month => Array.from({ length: 7 }, (_, i) => narrow.format(parseDayKey(addDays(weekStart(month), i))));

// The days of a month as buttons, from the week's first day; days after today cannot be marked. A click marks
// a day done, or skipped when that is chosen above the month; the button is pressed when the
// day is what a click marks.
function monthGrid(id, month, stateOf, skipped, today, usable, { onToggleDay, onToggleSkip, onMonth, onClickMarks, habit }) {
  const mark = clickMarks.get(id) ?? 'done';
  const first = parseDayKey(month);
  const lead = dayNumber(month) - dayNumber(weekStart(month));
  const cells = Array.from({ length: lead }, () => h('span', { class: 'hm-blank', 'aria-hidden': 'true' }));
  const todayNumber = dayNumber(today);
  for (let key = month; parseDayKey(key).getMonth() === first.getMonth(); key = addDays(key, 1)) {
    const n = formatDayNumber(parseDayKey(key));
    const future = dayNumber(key) > todayNumber;
    const state = future ? '' : stateOf(key);
    const cls = `hm-day${state ? ` ${state}` : ''}${key === today ? ' today' : ''}`;
    // A day done and skipped too shows as done, and is pressed as skipped.
    const alsoSkipped = state === 'done' && skipped.has(key);
    const label = `${dayLabel(key, state)}${alsoSkipped ? ', skipped too' : ''}`;
    const pressed = mark === 'done' ? state === 'done' : state === 'skipped' || alsoSkipped;
    cells.push(future || !usable
      ? h('span', { class: `${cls}${future ? ' future' : ''}`, role: 'img', 'aria-label': label }, n)
      : h('button', { type: 'button', class: cls, 'aria-pressed': String(pressed), 'aria-label': label, title: label,
                      'data-key': `hday:${id}:${key}`, onclick: () => (mark === 'done' ? onToggleDay : onToggleSkip)(key) }, n));
  }
  const name = formatMonth(month);
  const atToday = addMonths(today, 0) === month;
  return h('section', { class: 'hm-month', 'aria-label': `${habit}: ${name}` },
    h('div', { class: 'hm-head' },
      h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Previous month', 'data-key': `hprev:${id}`,
                    onclick: () => onMonth(-1) }, '‹'),
      h('h4', {}, name),
      h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Next month', 'data-key': `hnext:${id}`,
                    disabled: atToday, onclick: () => onMonth(1) }, '›')),
    usable ? clickMarksChoice(id, mark, onClickMarks) : null,
    h('div', { class: 'hm-weekdays', 'aria-hidden': 'true' }, weekdayLetters(month).map(d => h('span', {}, d))),
    h('div', { class: 'hm-grid' }, cells));
}

// The last 53 weeks, a column per week, its first day at the top; each day is labelled for screen
// readers and on hover.
function yearMap(stateOf, today, habit) {
  const start = addDays(weekStart(today), -7 * (YEAR_WEEKS - 1));
  const todayNumber = dayNumber(today);
  const cells = [];
  const totals = { done: 0, skipped: 0, paused: 0, '': 0 };
  for (let key = start; dayNumber(key) <= todayNumber; key = addDays(key, 1)) {
    const state = stateOf(key);
    totals[state] += 1;
    const label = dayLabel(key, state);
    cells.push(h('span', { class: state ? `hm-cell ${state}` : 'hm-cell', role: 'img', 'aria-label': label, title: label }));
  }
  const heading = [count(totals.done, ['check-in', 'check-ins']),
                   totals.skipped ? `${count(totals.skipped, ['day', 'days'])} skipped` : '',
                   totals.paused ? `${count(totals.paused, ['day', 'days'])} paused` : ''].filter(Boolean).join(', ');
  return h('section', { class: 'hm-year', 'aria-label': `${habit}: the last twelve months` },
    h('h4', {}, `Last twelve months: ${heading}`),
    h('div', { class: 'hm-year-grid' }, cells));
}
