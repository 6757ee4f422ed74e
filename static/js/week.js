// The week view: seven days from the week's first day (dates.js, weekStart), as the month grid has
// them. Events without a time, and those over several days, lie in a row on top across the days
// they cover; below it, each day's timed events sit in a grid of the day's hours from their start
// to their end, the ones that overlap side by side. Repeating events show on each day they fall.
// Only the week's occurrences are worked out, from the calendar's index of the dated entries
// (calendar.js).
//
// The first part is pure: which events go where. The grid of hours is the local wall clock, so
// on the day summer time begins the hour from 02:00 is simply empty, and an event is placed by
// the times its clock shows.
import { h, kindHue } from './dom.js';
import { addDays, dayKey, dayNumber, formatDayNumber, formatDayRange, formatShortDay, formatTime, isDayOnly, parseDayKey,
         parseInstant, shiftInstant, weekStart } from './dates.js';
import { endAfterDays, formatSpan } from './ends.js';
import { keyOfNumber } from './recur.js';
import { calendarHead, datedIndex, itemButton, leaveWeek, skipButton, visitOccurrences, weekStartField, wireMoves } from './calendar.js';
import { markedTitle } from './views.js';

const DAY_MINUTES = 24 * 60;
// How long an event without an end is drawn; its look says it has no end.
export const OPEN_MINUTES = 60;
// The least length an event is drawn with, so a short one (or one whose clock went back meanwhile)
// can still be read and pressed.
export const SHORTEST_MINUTES = 20;
// The hours a printed week shows at least; more when its events lie outside them.
const PRINT_HOURS = { from: 8, to: 18 };
// The hour the grid opens at, for a week without today.
const MORNING = 8;
// The least length, in minutes, an event needs for its time and title to take a line each.
const TWO_LINES = 40;

const DAY_KEY = /^\d{4}-\d{2}-\d{2}$/;

// The first day of the week to show: of the day the address names when it is one, else of today.
export function weekOf(text, today) {
  return weekStart(DAY_KEY.test(text ?? '') && parseDayKey(text) ? text : today);
}

const minutesInto = date => date.getHours() * 60 + date.getMinutes();

// What the week from `weekFirst` shows of `entries`, kept for the last week asked about while the
// calendar's index stays the same (the count line asks right after the view is drawn):
//   days   the seven day keys;
//   bars   events without a time or over several days: `from` and `to` the first and last of
//          the week's days (0 to 6) they cover, `before`/`after` whether they go on beyond the
//          week, `lane` their row, and `lanes` the rows they need together;
//   timed  for each day, its timed events with `top` and `bottom` in minutes into the day as
//          drawn, `open` for one without an end, and `column` of `columns` side by side;
//   hours  { from, to }, the hours a printed week shows;
//   count  how many entries the week shows.
// Each event also carries `entry`, `day` (the key of its occurrence's first day), `start`, `end`.
let lastLaid = null;
export function weekLayout(entries, weekFirst) {
  const index = datedIndex(entries);
  if (lastLaid?.index === index && lastLaid.weekFirst === weekFirst) return lastLaid.layout;
  const layout = layWeek(index, weekFirst);
  lastLaid = { index, weekFirst, layout };
  return layout;
}

function layWeek(index, weekFirst) {
  const first = dayNumber(weekFirst);
  const days = Array.from({ length: 7 }, (_, i) => addDays(weekFirst, i));
  const bars = [];
  const timed = days.map(() => []);
  const shown = new Set();
  visitOccurrences(index, weekFirst, days[6], (item, n) => {
    const shift = n - dayNumber(item.day); // days after the entry's own day, for an occurrence of a repeating one
    const start = shift ? parseInstant(shiftInstant(item.entry.event_date, shift)) : item.when;
    const end = item.end && endAfterDays(item.entry, shift);
    const event = { entry: item.entry, day: keyOfNumber(n), start, end, dayOnly: item.dayOnly, repeats: Boolean(item.rule) };
    shown.add(item.entry);
    if (item.dayOnly || item.span) {
      const last = n + item.span - first;
      bars.push({ ...event, from: Math.max(n - first, 0), to: Math.min(last, 6), before: n < first, after: last > 6 });
    } else {
      timed[n - first].push({ ...event, ...drawnMinutes(start, end, event.day) });
    }
  });
  const lanes = stackBars(bars);
  for (const list of timed) sideBySide(list);
  return { days, bars, lanes, timed, hours: printHours(timed), count: shown.size };
}

// Where in its day a timed event is drawn: from its start to its end (the day's end when it ends
// at midnight), an hour long without an end, never shorter than SHORTEST_MINUTES, and within the day.
export function drawnMinutes(start, end, day) {
  const top = Math.min(minutesInto(start), DAY_MINUTES - SHORTEST_MINUTES);
  const until = !end ? top + OPEN_MINUTES : dayKey(end) === day ? minutesInto(end) : DAY_MINUTES;
  return { top, bottom: Math.min(Math.max(until, top + SHORTEST_MINUTES), DAY_MINUTES), open: !end };
}

// Puts each bar in the first row free over all its days, the earliest first and the longer of two
// starting together first, so the long ones lie on top. Answers how many rows that takes.
export function stackBars(bars) {
  bars.sort((a, b) => a.from - b.from || (b.to - b.from) - (a.to - a.from) || a.start - b.start);
  const laneEnds = []; // the last day taken in each row
  for (const bar of bars) {
    let lane = laneEnds.findIndex(end => end < bar.from);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = bar.to;
    bar.lane = lane;
  }
  return laneEnds.length;
}

// Places a day's timed events side by side where they overlap. They are taken in order of start
// (the longer first); each goes into the first column free when it begins, and every event of a
// group that overlaps, one with another, shares that group's number of columns.
export function sideBySide(events) {
  events.sort((a, b) => a.top - b.top || b.bottom - a.bottom);
  let group = [], columnEnds = [], groupEnd = -1;
  const close = () => {
    for (const event of group) event.columns = columnEnds.length;
    group = [];
    columnEnds = [];
  };
  for (const event of events) {
    if (event.top >= groupEnd) close();
    let column = columnEnds.findIndex(end => end <= event.top);
    if (column < 0) column = columnEnds.length;
    columnEnds[column] = event.bottom;
    event.column = column;
    group.push(event);
    groupEnd = Math.max(groupEnd, event.bottom);
  }
  close();
  return events;
}

// The hours a printed week shows: the working day, widened to take in every timed event.
function printHours(timed) {
  let { from, to } = PRINT_HOURS;
  for (const list of timed) {
    for (const { top, bottom } of list) {
      from = Math.min(from, Math.floor(top / 60));
      to = Math.max(to, Math.ceil(bottom / 60));
    }
  }
  return { from, to };
}

// For the count line: how many dated entries the week shows.
export function weekCount(entries, week, today) {
  return weekLayout(entries, weekOf(week, today)).count;
}

// ---- Drawing --------------------------------------------------------------------------------

const pad = n => String(n).padStart(2, '0');
const hourText = hour => formatTime(new Date(2000, 0, 1, hour));

// ctx as for the month (calendar.js), with `week` (the address's text).
export function renderWeek(container, ctx) {
  const weekFirst = weekOf(ctx.week, ctx.today);
  const layout = weekLayout(ctx.entries, weekFirst);
  const { days, hours } = layout;
  const todayColumn = days.indexOf(ctx.today);
  const before = container.querySelector('.wk-scroll');
  const kept = before && { top: before.scrollTop, left: before.scrollLeft, sameWeek: before.dataset.week === weekFirst };
  const weekText = key => (key === weekOf('', ctx.today) ? '' : key);
  // Back in the month, the month shown is today's if the week holds today, else the one that
  // holds most of the week's days (its Thursday's).
  const month = todayColumn >= 0 ? '' : days[3].slice(0, -3);

  const scroller = h('div', { class: 'wk-scroll', 'data-week': weekFirst, role: 'region', tabindex: '0',
                              'aria-label': `The week of ${formatShortDay(weekFirst)}, by the hour`,
                              style: { '--print-from': hours.from, '--print-to': hours.to } },
    weekHead(layout, ctx),
    h('div', { class: 'wk-body' },
      h('div', { class: 'wk-hours', 'aria-hidden': 'true' },
        Array.from({ length: 24 }, (_, hour) => h('span', {
          class: hour < hours.from || hour >= hours.to ? 'wk-hour unprinted' : 'wk-hour', style: { '--hour': hour } },
          hour ? hourText(hour) : ''))),
      days.map((day, i) => dayColumn(day, layout.timed[i], ctx))));

  container.replaceChildren(h('div', { class: 'calendar week' },
    calendarHead({ title: formatDayRange(days[0], days[6]), unit: 'week',
                   prev: () => ctx.onCalendar({ week: weekText(addDays(weekFirst, -7)) }),
                   today: () => ctx.onCalendar({ week: '' }),
                   next: () => ctx.onCalendar({ week: weekText(addDays(weekFirst, 7)) }),
                   toMonth: () => { leaveWeek(weekFirst); ctx.onCalendar({ cal: '', week: '', month }); } }),
    scroller, weekStartField(ctx.handlers)));

  // The days' headings and the all-day row stay on top as the hours scroll, and an item scrolled
  // into view (reached with j or k) comes out from under them; unless they take more than half the
  // box (a week of many events over several days): kept there, they would leave the hours no room,
  // so they scroll away with them instead.
  const column = scroller.querySelector('.wk-col');
  const headHeight = scroller.querySelector('.wk-head').offsetHeight;
  const tall = headHeight > scroller.clientHeight / 2;
  scroller.classList.toggle('tall-head', tall);
  scroller.style.setProperty('--head-height', tall ? '0px' : `${headHeight}px`);
  // Opened, the grid shows the hours from just before now (or the morning, in another week), and on
  // a phone, where it shows a few days at a time, today's column. Drawn anew over a change or the
  // minute's tick, it stays where it was; another week keeps the hours.
  if (kept) scroller.scrollTop = kept.top;
  else scroller.scrollTop = (tall ? column.offsetTop : 0) +
    (todayColumn >= 0 ? Math.max(ctx.now.getHours() - 1, 0) : MORNING) * column.offsetHeight / 24;
  if (kept?.sameWeek) scroller.scrollLeft = kept.left;
  else if (todayColumn > 0 && scroller.scrollWidth > scroller.clientWidth) {
    scroller.scrollLeft = column.offsetWidth * todayColumn;
  }
  wireMoves(container, ctx);
}

// The days' headings, and the row of the events without a time or over several days; a click on
// a day's free part of that row adds an event on that day.
function weekHead({ days, bars, lanes }, { today, handlers, words = [] }) {
  const rows = Math.max(lanes, 1);
  const weekday = new Intl.DateTimeFormat(undefined, { weekday: 'short' });
  return h('div', { class: 'wk-head' },
    h('div', { class: 'wk-corner' }),
    days.map((day, i) => {
      const date = parseDayKey(day);
      return h('div', { class: day === today ? 'wk-day cal-drop today' : 'wk-day cal-drop', 'data-day': day, style: { '--day': i } },
        h('h3', {},
          h('span', { class: 'wk-weekday' }, weekday.format(date)),
          h('span', { class: 'wk-date' }, formatDayNumber(date)),
          h('span', { class: 'visually-hidden' }, `${formatShortDay(day)}${day === today ? ', today' : ''}`)));
    }),
    h('div', { class: 'wk-corner wk-allday-label', style: { '--rows': rows } }, 'All day'),
    days.map((day, i) => h('div', {
      class: 'wk-allday cal-drop', 'data-day': day, style: { '--day': i, '--rows': rows },
      title: 'Add an event on this day', onclick: e => { if (e.target === e.currentTarget) handlers.onAddOn(day); } })),
    bars.map(bar => h('div', { class: 'wk-bar', 'data-day': days[bar.from],
                               style: { '--hue': kindHue(bar.entry.template_type), '--from': bar.from, '--to': bar.to, '--lane': bar.lane } },
      itemButton(h('button', { type: 'button', class: ['cal-item', bar.before ? 'cont' : '', bar.after ? 'goes-on' : ''].filter(Boolean).join(' '),
                               'data-key': `cal:${bar.entry.id}:${bar.day}`, title: bar.end ? formatSpan(bar.start, bar.end) : null,
                               onclick: () => handlers.onEdit(bar.entry) },
        barLabel(bar, words)), bar.entry, bar.day, { across: { first: days[bar.from], count: bar.to - bar.from + 1 } }),
      bar.repeats ? skipButton(bar.entry, bar.day, bar.day, handlers) : null)));
}

// A bar's time where it starts in the week, its title, and its end's time where it ends in it.
function barLabel({ entry, start, end, dayOnly, before, after }, words) {
  return [
    before ? h('span', { class: 'visually-hidden' }, 'Continued: ') : dayOnly ? null : h('time', {}, formatTime(start)),
    markedTitle(entry, words),
    end && !after && !isDayOnly(end) ? h('time', { class: 'wk-until' }, `–${formatTime(end)}`) : null,
  ];
}

// A day's column of hours with its timed events, the line of the current time on today; a click
// on a free hour adds an event at that hour.
function dayColumn(day, events, { today, now, handlers, words = [] }) {
  const addAt = e => {
    if (e.target !== e.currentTarget) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const hour = Math.min(Math.floor((e.clientY - rect.top) / rect.height * 24), 23);
    handlers.onAddOn(day, `${pad(hour)}:00`);
  };
  return h('div', { class: day === today ? 'wk-col cal-drop today' : 'wk-col cal-drop', 'data-day': day,
                    title: 'Add an event at this hour', onclick: addAt },
    day === today ? h('div', { class: 'wk-now', 'aria-hidden': 'true', style: { '--at': minutesInto(now) } }) : null,
    events.length ? h('ul', { 'aria-label': `${formatShortDay(day)}${day === today ? ', today' : ''}` }, events.map(event =>
      h('li', { class: ['wk-event', event.open ? 'open' : '', event.bottom - event.top < TWO_LINES ? 'short' : ''].filter(Boolean).join(' '),
                style: { '--hue': kindHue(event.entry.template_type), '--top': event.top, '--bottom': event.bottom,
                         '--column': event.column, '--columns': event.columns } },
        itemButton(h('button', { type: 'button', class: 'cal-item', 'data-key': `cal:${event.entry.id}:${day}`,
                                 title: event.end ? formatSpan(event.start, event.end) : 'No end set',
                                 onclick: () => handlers.onEdit(event.entry) },
          h('time', {}, event.end ? `${formatTime(event.start)}–${formatTime(event.end)}` : formatTime(event.start)),
          ' ', h('span', { class: 'wk-title' }, markedTitle(event.entry, words))), event.entry, day, { minute: minutesInto(event.start) }),
        event.repeats ? skipButton(event.entry, event.day, day, handlers) : null))) : null);
}
