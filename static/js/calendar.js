// The month view: a grid of weeks (from the week's first day: dates.js, weekStart), with each dated
// entry on its day and each repeating event on every day it falls within the grid. An event with an
// end (ends.js) shows on every day it covers, each occurrence of a repeating one as long as the
// first. Only the entries that can fall in the grid are looked at: one-off entries within a day are
// kept by month, and the repeating ones and those over several days apart.
import { h, icon, kindHue } from './dom.js';
import { WEEK_START_CHOICES, addDays, addMonths, dayNumber, eventDayKey, formatDayNumber, formatMonth,
         formatShortDay, formatTime, isDayOnly, localeWeekStart, parseDayKey, weekStart } from './dates.js';
import { eventDate, undatedStep } from './entryindex.js';
import { eventEnd, formatSpan, spanDays } from './ends.js';
import { perList } from './derive.js';
import { canSkip, keyOfNumber, occurrences, recurrenceOf, skippedNumbers } from './recur.js';
import { markedTitle, titleOf } from './views.js';

const PER_DAY = 4; // items shown in a day before "+N more"

// Days opened with their "+N more", which then show every item; kept for the visit.
const openDays = new Set();
const MONTH = /^(\d{4})-(0[1-9]|1[0-2])$/;

// "YYYY-MM" of the month to show: the one asked for when it is a month, else today's.
export function monthOf(text, today) {
  return MONTH.test(text ?? '') ? `${text}-01` : addMonths(today, 0);
}

// The dated entries of a list, kept per list (lists are new arrays whenever an entry changes) and
// kept over a change to an entry without an event date: one-off ones within a day by "YYYY-MM" of
// their day, repeating ones and those over several days (`span` days after their first) in lists
// of their own.
const indexOf = perList(entries => {
  const index = { byMonth: new Map(), repeating: [], spanning: [] };
  for (const entry of entries) {
    const when = eventDate(entry);
    if (!when) continue;
    const day = eventDayKey(when);
    const end = eventEnd(entry);
    const item = { entry, when, dayOnly: isDayOnly(when), day, end, span: end ? spanDays(when, end) : 0 };
    const rule = recurrenceOf(entry.frequency);
    if (rule || item.span) {
      (rule ? index.repeating : index.spanning).push({ ...item, rule, start: dayNumber(day), skipped: rule ? skippedNumbers(entry) : null });
      continue;
    }
    const month = day.slice(0, -3);
    let list = index.byMonth.get(month);
    if (!list) index.byMonth.set(month, list = []);
    list.push(item);
  }
  return index;
}, (index, step) => (undatedStep(step) ? index : undefined));

// Minutes into the local day, for ordering items within a day; a day without a time, and an event
// going on from the days before, go first.
const minuteOf = item => item.dayOnly || item.part ? -1 : item.when.getHours() * 60 + item.when.getMinutes();

// The first and last day of the grid of a month: whole weeks.
function gridOf(month) {
  return [weekStart(month), addDays(weekStart(addDays(addMonths(month, 1), -1)), 6)];
}

// Items by day key for the days from `first` to `last`; the last answer is kept, since the count
// line asks for the same grid right after it is drawn, and a change to an entry without a date
// leaves the index as it was.
let lastAsked = null;
export function itemsByDay(entries, first, last) {
  const index = indexOf(entries);
  if (lastAsked?.index === index && lastAsked.first === first && lastAsked.last === last) return lastAsked.days;
  const days = findItems(index, first, last);
  lastAsked = { index, first, last, days };
  return days;
}

function findItems(index, first, last) {
  const days = new Map();
  const put = (day, item) => {
    let list = days.get(day);
    if (!list) days.set(day, list = []);
    list.push(item);
  };
  const from = dayNumber(first), to = dayNumber(last);
  // An event over several days is put on each of its days in the grid, each marked with the
  // part of the event it shows (first 0, then 1, 2, ...), for its label.
  visitOccurrences(index, first, last, (item, n) => {
    if (!item.span) return put(item.rule ? keyOfNumber(n) : item.day, item);
    for (let i = Math.max(0, from - n); i <= item.span && n + i <= to; i += 1) {
      const day = keyOfNumber(n + i);
      // Occurrences that overlap (a daily event lasting two days) show once a day.
      if (!days.get(day)?.some(other => other.entry === item.entry)) put(day, i === 0 ? item : { ...item, part: i });
    }
  });
  for (const list of days.values()) list.sort((a, b) => minuteOf(a) - minuteOf(b));
  return days;
}

// The index of the dated entries of a list (see indexOf), for views that keep answers of their own.
export const datedIndex = indexOf;

// Calls `visit(item, n)` for every occurrence of the dated entries of `index` that covers a day
// from `first` to `last` (day keys), `n` being the day number of the occurrence's first day, which
// may come before `first`. One-off entries within a day come first, in the order of the list. The
// occurrences skipped (recur.js) are not visited.
export function visitOccurrences({ byMonth, repeating, spanning }, first, last, visit) {
  const from = dayNumber(first), to = dayNumber(last);
  for (let month = addMonths(first, 0); dayNumber(month) <= to; month = addMonths(month, 1)) {
    for (const item of byMonth.get(month.slice(0, -3)) ?? []) {
      const n = dayNumber(item.day);
      if (n >= from && n <= to) visit(item, n);
    }
  }
  for (const item of repeating) {
    for (const n of occurrences(item.start, item.rule, from - item.span, to)) if (!item.skipped?.has(n)) visit(item, n);
  }
  for (const item of spanning) {
    if (item.start <= to && item.start + item.span >= from) visit(item, item.start);
  }
}

// The weekdays' names for the grid's head, made once: a formatter costs far more to make than to use.
const weekdayFormats = {};

// ctx as for the other views, with `month` (the address's text) and `onCalendar(changes)`, which
// sets the calendar's keys of the address (`month`, `cal`, `week`).
export function renderCalendar(container, ctx) {
  const month = monthOf(ctx.month, ctx.today);
  const [first, last] = gridOf(month);
  const days = itemsByDay(ctx.entries, first, last);
  const inMonth = parseDayKey(month).getMonth();
  const rows = [];
  for (let week = first; dayNumber(week) <= dayNumber(last); week = addDays(week, 7)) {
    rows.push(h('tr', {}, Array.from({ length: 7 }, (_, i) => dayCell(addDays(week, i), days, inMonth, ctx))));
  }
  const weekdays = Array.from({ length: 7 }, (_, i) => parseDayKey(addDays(first, i)));
  const dayName = weekdayFormats.short ??= new Intl.DateTimeFormat(undefined, { weekday: 'short' });
  const longName = weekdayFormats.long ??= new Intl.DateTimeFormat(undefined, { weekday: 'long' });
  const monthText = key => key.slice(0, -3);
  container.replaceChildren(h('div', { class: 'calendar' },
    calendarHead({ title: formatMonth(month), unit: 'month',
                   prev: () => ctx.onCalendar({ month: monthText(addMonths(month, -1)) }),
                   today: () => ctx.onCalendar({ month: '' }),
                   next: () => ctx.onCalendar({ month: monthText(addMonths(month, 1)) }),
                   toWeek: () => ctx.onCalendar({ cal: 'week', month: '', week: weekOfMonth(month, ctx.today) }) }),
    h('table', { class: 'cal-grid', 'aria-labelledby': 'cal-title' },
      h('thead', {}, h('tr', {}, weekdays.map(d => h('th', { scope: 'col', abbr: longName.format(d) }, dayName.format(d))))),
      h('tbody', {}, rows)),
    weekStartField(ctx.handlers)));
  wireMoves(container, ctx);
}

// Under the calendar, month or week: the day weeks start on, the browser language's unless chosen
// here. `handlers.onWeekStart(weekday or null)` keeps the choice; null goes back to the language's.
let languageStart = null;
export function weekStartField(handlers, chosen = handlers.weekStartChosen?.() ?? null) {
  weekdayFormats.long ??= new Intl.DateTimeFormat(undefined, { weekday: 'long' });
  const name = weekday => weekdayFormats.long.format(new Date(2027, 0, 3 + weekday)); // 3 Jan 2027 a Sunday
  languageStart ??= localeWeekStart();
  const select = h('select', { id: 'week-start', 'data-key': 'week-start',
                               onchange: e => handlers.onWeekStart(e.target.value === '' ? null : Number(e.target.value)) },
    h('option', { value: '' }, `As the browser's language does (${name(languageStart)})`),
    WEEK_START_CHOICES.map(d => h('option', { value: String(d) }, name(d))));
  select.value = chosen === null ? '' : String(chosen);
  return h('p', { class: 'cal-foot' }, h('label', { for: 'week-start' }, 'Weeks start on '), select);
}

// The week to show on leaving a month for the week: the week last left for this month, if it
// has days in it (Week, Month, Week comes back where it was); else today's when the month holds
// today (the address then names none), else the week the month begins in.
let weekLeft = null;
export function leaveWeek(weekFirst) {
  weekLeft = weekFirst;
}

function weekOfMonth(month, today) {
  const [first, last] = [month, addDays(addMonths(month, 1), -1)];
  const week = weekLeft && weekLeft <= last && addDays(weekLeft, 6) >= first ? weekLeft : null;
  if (week) return week === weekStart(today) ? '' : week;
  return month === monthOf('', today) ? '' : weekStart(month);
}

// The head of the calendar, month or week: its title, the way back, to today and on, and the
// switch between the month and the week. `unit` names what the buttons move by; `toMonth` and
// `toWeek` the switch's way to the other layout.
export function calendarHead({ title, unit, prev, today, next, toMonth = null, toWeek = null }) {
  const layout = (label, to) => h('button', { type: 'button', 'aria-pressed': String(!to), 'data-key': `cal-${label.toLowerCase()}`,
                                               onclick: to ?? undefined }, label);
  return h('div', { class: 'cal-head' },
    h('h2', { id: 'cal-title' }, title),
    h('div', { class: 'cal-switch', role: 'group', 'aria-label': 'Show the calendar by' },
      layout('Month', toMonth), layout('Week', toWeek)),
    h('div', { class: 'cal-nav' },
      h('button', { type: 'button', 'aria-label': `Previous ${unit}`, 'data-key': 'cal-prev', onclick: prev }, '‹'),
      h('button', { type: 'button', 'data-key': 'cal-today', onclick: today }, 'Today'),
      h('button', { type: 'button', 'aria-label': `Next ${unit}`, 'data-key': 'cal-next', onclick: next }, '›')));
}

function dayCell(day, days, inMonth, { today, handlers, redraw, limit, words = [] }) {
  const items = days.get(day) ?? [];
  const date = parseDayKey(day);
  const cls = ['cal-day cal-drop', date.getMonth() !== inMonth ? 'other' : '', day === today ? 'today' : ''].filter(Boolean).join(' ');
  // Without a limit (as printed: paper has no "+N more") every day shows all it holds.
  const cut = items.length > PER_DAY && !openDays.has(day) && limit !== Infinity;
  const shown = cut ? PER_DAY - 1 : items.length;
  const key = ({ entry }) => `cal:${entry.id}:${day}`;
  // The button pressed is gone once the day shows everything: the focus goes to the first item it brought.
  const showAll = () => {
    openDays.add(day);
    redraw();
    document.querySelector(`[data-key="${CSS.escape(key(items[shown]))}"]`)?.focus();
  };
  // A click on the day's free space, or on its "+", opens the form for an event on that day. The
  // "+" stays out of the Tab order, which would otherwise pass through every day of the month:
  // from the keyboard, "n" on an entry of the day does the same, and the form takes any date.
  const addHere = e => { if (e.target === e.currentTarget || e.target.closest('.cal-date')) handlers.onAddOn(day); };
  return h('td', { class: cls, 'data-day': day, onclick: addHere },
    h('div', { class: 'cal-date' },
      h('span', { 'aria-hidden': 'true' }, formatDayNumber(date)),
      h('span', { class: 'visually-hidden' }, `${formatShortDay(day)}${day === today ? ', today' : ''}`),
      h('button', { type: 'button', class: 'cal-add', tabindex: '-1', 'data-key': `cal-add:${day}`,
                    'aria-label': `Add an event on ${formatShortDay(day)}`, title: 'Add an event on this day' }, '+')),
    items.length ? h('ul', {}, items.slice(0, shown).map(item =>
      h('li', { style: { '--hue': kindHue(item.entry.template_type) } },
        itemButton(h('button', { type: 'button', class: item.part ? 'cal-item cont' : 'cal-item', 'data-key': key(item),
                                 title: item.end && !item.rule ? formatSpan(item.when, item.end) : null,
                                 onclick: () => handlers.onEdit(item.entry) },
          itemLabel(item), markedTitle(item.entry, words)), item.entry, day),
        item.rule ? skipButton(item.entry, item.part ? addDays(day, -item.part) : day, day, handlers) : null))) : null,
    shown < items.length
      ? h('button', { type: 'button', class: 'cal-more', 'data-key': `cal-more:${day}`,
                      'aria-label': `+${items.length - shown} more on ${formatShortDay(day)}`, onclick: showAll },
          `+${items.length - shown} more`)
      : null);
}

// "Skip this one" beside an occurrence of a repeating event (`occurrence` the day it begins on,
// `day` the day it is drawn on), for details that can hold skipped days. Like the day's "+", it
// stays out of the Tab order, which would otherwise pass through every occurrence of the month:
// from the keyboard, "s" on the item presses it. Undo brings the focus back to the item.
export function skipButton(entry, occurrence, day, handlers) {
  if (!canSkip(entry)) return null;
  const when = formatShortDay(occurrence);
  return h('button', { type: 'button', class: 'cal-skip', tabindex: '-1', 'data-key': `skip-one:${entry.id}:${occurrence}`,
                       'aria-label': `Skip “${titleOf(entry)}” on ${when}`, title: `Skip this one (${when})`,
                       onclick: () => handlers.onSkipOccurrence(entry, occurrence, true, { focusTo: `cal:${entry.id}:${day}` }) },
    icon('skip'));
}

// What goes before an item's title: its time on its first day, "–18:00" on the last day of an
// event over several days that ends at a time, and on the days it goes on, a word for screen
// readers (the item's look says so on screen).
function itemLabel({ when, dayOnly, end, span, part }) {
  if (!part) return dayOnly ? null : h('time', {}, formatTime(when));
  const going = h('span', { class: 'visually-hidden' }, 'Continued: ');
  return part === span && !isDayOnly(end) ? [going, h('time', {}, `–${formatTime(end)}`)] : going;
}

// A day shows every item it holds from now on, as after its "+N more": an item moved there from
// the keyboard is then on the grid to keep the focus.
export function openDay(day) {
  openDays.add(day);
}

// ---- Moving an item to another day ----------------------------------------------------------
//
// An item is dragged with a mouse or a pen once the pointer has gone a few pixels; a finger first
// holds still a moment, so a swipe over the month still scrolls it. The day under the pointer is
// marked, Esc gives up, and a drop on another day hands the move to `handlers.onMove`. From the
// keyboard, Alt with an arrow key moves the focused item by a day or a week. The listeners sit on
// the view's container, which outlives the grid drawn anew at every change, so a drag carries on
// over a redraw; the drag itself is followed on the window.
const DRAG_START_PX = 5;
const TOUCH_HOLD_MS = 400;
const KEY_STEPS = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

// An item's button -> { entry, day, across, minute }: `day` is the day it is on (or the first day
// of the occurrence it shows), `across` for one drawn across several days, { first, count } of
// them, and `minute` for one in the week's grid of hours, the minute of the day it begins at.
const itemOf = new WeakMap();
export function itemButton(button, entry, day, { across = null, minute = null } = {}) {
  itemOf.set(button, { entry, day, across, minute });
  return button;
}

// In the week's grid of hours, an event let go higher or lower moves to another time too, by
// steps of a quarter of an hour, as far as it was dragged.
const STEP_MINUTES = 15;
const DAY_MINUTES = 24 * 60;
const minuteAt = (column, y) => {
  const { top, height } = column.getBoundingClientRect();
  return (y - top) / height * DAY_MINUTES;
};

// The day of an item that the pointer pressed: for one drawn across several days, the day under
// the pointer, so that it moves by as many days as it is dragged.
function dayPressed({ day, across }, button, x) {
  if (!across) return day;
  const { left, width } = button.getBoundingClientRect();
  return addDays(across.first, Math.min(Math.max(Math.floor((x - left) / width * across.count), 0), across.count - 1));
}

const wired = new WeakMap(); // container -> the ctx of its latest calendar
export function wireMoves(container, ctx) {
  const known = wired.has(container);
  wired.set(container, ctx);
  if (known) return;
  const onMove = (...args) => wired.get(container).handlers.onMove(...args);
  let drag = null; // { pointerId, item, from, grab, x, y, touch, started, ghost, holdTimer }

  // What a day can be dropped on (a day of the month; the week's column, heading or all-day cell
  // of a day) is marked `cal-drop`, with the day in `data-day`.
  const dayAt = (x, y) => document.elementFromPoint(x, y)?.closest('.cal-drop')?.dataset.day ?? null;
  const mark = day => {
    for (const el of container.querySelectorAll('.drop-target')) if (el.dataset.day !== day) el.classList.remove('drop-target');
    if (day) for (const el of container.querySelectorAll(`.cal-drop[data-day="${CSS.escape(day)}"]`)) el.classList.add('drop-target');
  };

  function begin() {
    drag.started = true;
    drag.ghost = h('div', { class: 'cal-ghost', 'aria-hidden': 'true' }, drag.label);
    document.body.append(drag.ghost);
    document.body.classList.add('cal-dragging');
    follow(drag.x, drag.y);
  }
  // The minutes an event of the grid of hours moves by when let go at (x, y): 0 off the grid.
  function minutesAt(x, y) {
    const column = drag.grab === null ? null : document.elementFromPoint(x, y)?.closest('.wk-col');
    if (!column) return 0;
    const to = Math.min(Math.max(minuteAt(column, y) - drag.grab, 0), DAY_MINUTES - STEP_MINUTES);
    return Math.round((to - drag.item.minute) / STEP_MINUTES) * STEP_MINUTES;
  }
  function follow(x, y) {
    drag.ghost.style.transform = `translate(${x + 8}px, ${y + 8}px)`;
    mark(dayAt(x, y));
    // The copy of an event of the grid says the time it would begin at, on the clock of the day it
    // would begin on (where summer time begins, a time in the hour the clock skips is an hour on).
    const time = drag.grab === null ? null : drag.ghost.querySelector('time');
    if (time) {
      const at = parseDayKey(dayAt(x, y) ?? drag.from);
      at.setMinutes(drag.item.minute + minutesAt(x, y));
      time.textContent = formatTime(at);
    }
  }
  // Ends the drag. A drag that moved anything swallows the click its release makes, which would
  // otherwise open the form of the item or of the day it was let go over.
  function end() {
    clearTimeout(drag.holdTimer);
    if (drag.started) {
      drag.ghost.remove();
      document.body.classList.remove('cal-dragging');
      mark(null);
      swallowClick();
    }
    drag = null;
    for (const [type, listener, options] of windowListeners) removeEventListener(type, listener, options);
  }

  const windowListeners = [
    ['pointermove', e => {
      if (e.pointerId !== drag.pointerId) return;
      const far = Math.hypot(e.clientX - drag.x, e.clientY - drag.y) > DRAG_START_PX;
      if (!drag.started) {
        if (!far) return;
        if (drag.touch) return end(); // a swipe: the page scrolls
        begin();
      }
      follow(e.clientX, e.clientY);
    }],
    ['pointerup', e => {
      if (e.pointerId !== drag.pointerId) return;
      const { started, item, from } = drag;
      const to = started ? dayAt(e.clientX, e.clientY) : null;
      const minutes = started ? minutesAt(e.clientX, e.clientY) : 0;
      end();
      if (to && (to !== from || minutes)) onMove(item.entry, from, to, minutes ? { minutes } : undefined);
    }],
    ['pointercancel', e => { if (e.pointerId === drag.pointerId) end(); }],
    ['keydown', e => {
      if (e.key !== 'Escape' || !drag.started) return;
      e.preventDefault();
      e.stopPropagation();
      end();
    }, true],
    // A finger holding an item drags it instead of scrolling the page or opening a menu.
    ['touchmove', e => { if (drag.started) e.preventDefault(); }, { passive: false }],
    ['contextmenu', e => { if (drag.touch) e.preventDefault(); }],
  ];

  container.addEventListener('pointerdown', e => {
    const button = e.target.closest?.('.cal-item');
    const item = button && itemOf.get(button);
    if (!item || drag || e.button !== 0 || !e.isPrimary) return;
    const column = item.minute === null ? null : button.closest('.wk-col');
    drag = { pointerId: e.pointerId, item, from: dayPressed(item, button, e.clientX),
             grab: column ? minuteAt(column, e.clientY) - item.minute : null, // how far into the event it was taken
             x: e.clientX, y: e.clientY, touch: e.pointerType === 'touch',
             started: false, label: [...button.childNodes].map(node => node.cloneNode(true)) };
    if (drag.touch) drag.holdTimer = setTimeout(begin, TOUCH_HOLD_MS);
    for (const [type, listener, options] of windowListeners) addEventListener(type, listener, options);
  });

  container.addEventListener('keydown', e => {
    const step = KEY_STEPS[e.key];
    const item = step && e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey ? itemOf.get(e.target) : null;
    if (!item) return;
    e.preventDefault(); // Alt+Left would otherwise go back a page
    onMove(item.entry, item.day, addDays(item.day, step), { focus: true });
  });
}

// The click of a release comes in the same task as its pointerup, if at all (none comes when the
// item pressed was drawn anew meanwhile), so the next click after that is the user's own.
function swallowClick() {
  const swallow = e => { e.preventDefault(); e.stopPropagation(); };
  addEventListener('click', swallow, { capture: true, once: true });
  setTimeout(() => removeEventListener('click', swallow, { capture: true }), 0);
}

// For the count line: the dated entries that fall in the month (days of the grid outside it left out).
export function calendarCount(entries, month, today) {
  const shown = monthOf(month, today);
  const prefix = shown.slice(0, -2);
  const entriesShown = new Set();
  for (const [day, list] of itemsByDay(entries, ...gridOf(shown))) {
    if (day.startsWith(prefix)) for (const item of list) entriesShown.add(item.entry);
  }
  return entriesShown.size;
}
