// Reminders while the organiser is open: a notification when an event comes due (each day it
// falls on, for a repeating one), and once a day at a chosen time for the habits whose period is
// not yet met. A timed event reminds at its start or the chosen minutes ahead; an event without a
// time of day (a birthday, a bin day) at a chosen time on its day or the day before; an event's own
// notice (notice.js) takes the place of either. Off until the person turns them on, which is when
// the browser asks for leave to notify. Each occurrence is reminded of once: the ones already shown
// are kept in localStorage, which every tab and every reload of the page shares, and checked under
// a lock across tabs.
import { addDays, dayKey, dayNumber, daysBetween, eventDayKey, formatShortDay, formatTime, isDayOnly,
         parseDayKey } from './dates.js';
import { eventDate } from './entryindex.js';
import { isFinished } from './done.js';
import { doneDays, isHabit, pausedSince, periodOf, periodProgress, restOf, targetOf } from './habits.js';
import { MAX_NOTICE_MINUTES, NEVER, noticeOf } from './notice.js';
import { keyOfNumber, occurrences, recurrenceOf, skippedNumbers } from './recur.js';

export const SETTING_KEY = 'quorvet.reminders';       // "on" when turned on
export const HABIT_TIME_KEY = 'quorvet.habit-time';   // "HH:MM", the habit reminder's time
export const SHOWN_KEY = 'quorvet.reminded';          // { occurrence key: when shown (ms) }
export const LEAD_KEY = 'quorvet.remind-before';      // minutes before a timed event, "0" to "60"
export const DAY_TIME_KEY = 'quorvet.day-time';       // "HH:MM", when an event without a time reminds
export const DAY_BEFORE_KEY = 'quorvet.day-before';   // "1": that reminder comes the day before
export const DEFAULT_HABIT_TIME = '20:00';
export const DEFAULT_DAY_TIME = '09:00';
export const LEAD_CHOICES = [0, 5, 10, 15, 30, 60];
const LATE_MS = 10 * 60000;      // an occurrence found this late (the page was busy or closed) still reminds
// Shown keys older than this are forgotten: longer than the longest notice, or a reminder shown
// four weeks ahead would come again before its event.
const KEEP_MS = (MAX_NOTICE_MINUTES + 3 * 1440) * 60000;
const TICK_MS = 30000;
// An event this long after its date is over, whatever the zone: a day without a time, kept at its
// midnight UTC, is over everywhere a day and a half on.
const LONG_OVER_MS = 2 * 86400000;
const RESIFT_MS = 3600000;       // how long a list's events sifted for reminders serve before being sifted again

const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;
const minutesOfDay = text => {
  const m = TIME.exec(text ?? '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
};

// The reminders due at `now` (in the last few minutes, or missed while the page was closed for an
// event still to come): [{ key, id, title, body }] (`id` the event's entry; none for the habits'
// reminder), and `next`, the time of the next reminder still to come among the days looked at
// (ms), or null. A timed event reminds `leadMinutes` before it starts; one without a time of day
// at `dayTime` on its day, or the day before with `dayBefore`; an event's own notice counts back
// from the same moment, its start or its day's reminder time. Finished entries remind of nothing.
// Pure: the events sifted from a list are kept with the list (see candidatesOf), and lists and
// entries are never changed in place.
export function dueReminders(entries, now, { habitTime = DEFAULT_HABIT_TIME, leadMinutes = 0,
                                             dayTime = DEFAULT_DAY_TIME, dayBefore = false } = {}) {
  const due = [];
  let next = null;
  const today = dayKey(new Date(now));
  const todayNumber = dayNumber(today);
  const dayMinutes = minutesOfDay(dayTime) ?? minutesOfDay(DEFAULT_DAY_TIME);
  const late = now - LATE_MS;
  const { events, habits } = candidatesOf(entries, now);
  const lastDays = new Map(); // notice in ms -> the last day number an occurrence may be due on
  for (const event of events) {
    const notice = event.notice ?? (event.dayOnly ? (dayBefore ? 1440 : 0) : leadMinutes);
    const ahead = notice * 60000;
    let last = lastDays.get(ahead);
    if (last === undefined) lastDays.set(ahead, last = dayNumber(dayKey(new Date(now + ahead))) + 1);
    for (const o of occurrencesNear(event, todayNumber, last, dayMinutes)) {
      // A reminder whose time passed while the page was closed (or before the notice was chosen)
      // is still due as long as the event has not started; one without a time of day has no
      // moment it starts, and stays due through its day.
      const remindAt = noticeBefore(o.base, notice);
      if (remindAt <= now && (remindAt > late || o.until > now)) {
        const { entry } = event;
        due.push({ key: `event:${entry.id}:${o.key}`, id: entry.id, title: entry.title || '(untitled)',
                   body: whenText(event.dayOnly, o, now, today) });
      } else if (remindAt > now && (next === null || remindAt < next)) {
        next = remindAt;
      }
    }
  }
  const [hh, mm] = habitTime.split(':').map(Number);
  const habitAt = parseDayKey(today).setHours(hh, mm, 0, 0);
  if (now >= habitAt) {
    // A paused habit is not reminded of, nor one whose day is skipped; days off in a longer
    // period lower what it still needs.
    const open = habits.filter(e => {
      const period = periodOf(e.frequency);
      const weekend = [0, 6].includes(new Date(now).getDay());
      if (pausedSince(e.details, today) !== null || (period === 'weekday' && weekend)) return false;
      const p = periodProgress(doneDays(e.details), today, e.frequency, targetOf(e.details), restOf(e.details));
      return !p.excused && (period === 'day' || period === 'weekday' ? p.count === 0 : p.count < p.target);
    });
    if (open.length) {
      const names = open.slice(0, 5).map(e => e.title || '(untitled)').join(', ') + (open.length > 5 ? '…' : '');
      due.push({ key: `habits:${today}`, title: open.length === 1 ? '1 habit still to do' : `${open.length} habits still to do`,
                 body: names });
    }
  } else if (next === null || habitAt < next) {
    next = habitAt;
  }
  return { due, next };
}

// The events of a list that may still remind, and its habits without a date, sifted once per list
// and kept with it, so that a check every half minute walks only those: among tens of thousands of
// entries, most events are long past. An event that was over when the list was sifted stays over;
// one that goes by later stays in until the list is sifted again, at most RESIFT_MS on. What
// sifting reads of each entry is kept with the entry (entries are never changed in place), so a
// list after a change is sifted by looking its entries up.
const sifted = new WeakMap(); // a list of entries -> { since, events, habits }

function candidatesOf(entries, now) {
  let found = sifted.get(entries);
  if (!found || now < found.since || now - found.since > RESIFT_MS) {
    found = sift(entries, now);
    sifted.set(entries, found);
  }
  return found;
}

function sift(entries, now) {
  const events = [], habits = [];
  for (const entry of entries) {
    const facts = factsOf(entry);
    if (facts === HABIT) habits.push(entry);
    else if (facts !== null && facts.roughlyOver > now) {
      const event = eventOf(entry, facts);
      if (event !== null && event.over > now) events.push(event);
    }
  }
  return { since: now, events, habits };
}

// What an entry is to reminders at first sight: null for none (finished, or neither dated nor a
// habit), HABIT, or for an event its date, repeat rule and a moment by which it is surely over.
const HABIT = { habit: true };
const firstSight = new WeakMap();

function factsOf(entry) {
  let facts = firstSight.get(entry);
  if (facts === undefined) {
    const when = isFinished(entry) ? null : eventDate(entry);
    const rule = when && recurrenceOf(entry.frequency);
    facts = when ? { when, rule, roughlyOver: rule ? Infinity : when.getTime() + LONG_OVER_MS }
          : isHabit(entry) && !isFinished(entry) ? HABIT : null;
    firstSight.set(entry, facts);
  }
  return facts;
}

// The rest of what reminders need of an event that is not long over: its notice, its day, and the
// last moment a reminder of it can be due (its start, a few minutes on for one found late, or for a
// day without a time the end of that day; never for a repeating one). Null for one that never
// reminds.
const closerLook = new WeakMap();

function eventOf(entry, { when, rule }) {
  let event = closerLook.get(entry);
  if (event === undefined) {
    const notice = noticeOf(entry.details);
    const dayOnly = isDayOnly(when);
    const day = eventDayKey(when);
    const over = rule ? Infinity : dayOnly ? parseDayKey(addDays(day, 1)).getTime() : when.getTime() + LATE_MS;
    event = notice === NEVER ? null : { entry, when, rule, dayOnly, notice, day, start: dayNumber(day), over };
    closerLook.set(entry, event);
  }
  return event;
}

// The occurrences of an event that a reminder may be due for from the day before `today` (a
// number) to day number `last`: its own one, or those of a repeating one on the days it falls on,
// each at the event's local time of day. Each with the key of its occurrence, its day, `base`,
// the moment a notice counts back from (its start, or for a day without a time the reminder time
// `dayMinutes` on its day) and `until`, the moment a missed reminder stops being due. An event of
// its own (keyed by its date text) starts at its very instant.
function occurrencesNear(event, today, last, dayMinutes) {
  const { entry, rule } = event;
  if (!rule) return skippedOn(entry, event.day) ? [] : [occurrenceOn(event, event.day, entry.event_date, dayMinutes)];
  return occurrences(event.start, rule, today - 1, last).map(keyOfNumber)
    .filter(day => !skippedOn(entry, day))
    .map(day => occurrenceOn(event, day, day, dayMinutes));
}

function occurrenceOn({ when, dayOnly }, day, key, dayMinutes) {
  const local = parseDayKey(day);
  if (dayOnly) {
    const base = new Date(local).setHours(0, dayMinutes, 0, 0);
    return { key, day, at: local.getTime(), base, until: parseDayKey(addDays(day, 1)).getTime() };
  }
  const at = key === day ? local.setHours(when.getHours(), when.getMinutes(), when.getSeconds(), 0) : when.getTime();
  return { key, day, at, base: at, until: at };
}

// The moment a notice of `minutes` comes before `base`: its whole days back on the calendar, at
// the same time of day (a day before 09:00 is 09:00 the day before, also across a change to or
// from summer time, when that day is 23 or 25 hours long), and the minutes left over as they pass.
function noticeBefore(base, minutes) {
  const days = Math.floor(minutes / 1440);
  if (days === 0) return base - minutes * 60000;
  const back = new Date(base);
  back.setDate(back.getDate() - days);
  return back.getTime() - (minutes % 1440) * 60000;
}

// Whether the occurrence of `entry` on `day` is skipped (recur.js), and so reminds of nothing.
function skippedOn(entry, day) {
  return skippedNumbers(entry)?.has(dayNumber(day)) ?? false;
}

// What a reminder says of when: "19:00, in 10 min" within the hour, "19:00" once begun, "Tomorrow,
// 19:00" or "Fri 8 Jan, 19:00" further ahead; "Today, all day" for a day without a time.
function whenText(dayOnly, { at, day }, now, today) {
  const ahead = daysBetween(today, day);
  const dayText = ahead === 0 ? 'Today' : ahead === 1 ? 'Tomorrow' : formatShortDay(day);
  if (dayOnly) return `${dayText}, all day`;
  const time = formatTime(new Date(at));
  if (at <= now) return time;
  if (at - now <= 3600000) return `${time}, in ${Math.ceil((at - now) / 60000)} min`;
  return `${dayText}, ${time}`;
}

// The page's storage, or null where the browser refuses it (site data blocked): reminders then
// stay off, and the rest of the page works without them.
function storage() {
  try { return localStorage; } catch { return null; }
}

// The keys shown so far, without those too old to matter.
function readShown(now) {
  let shown = {};
  try { shown = JSON.parse(storage()?.getItem(SHOWN_KEY) ?? '{}') ?? {}; } catch { /* a damaged list starts anew */ }
  return Object.fromEntries(Object.entries(shown).filter(([, at]) => typeof at === 'number' && now - at < KEEP_MS));
}

// Runs `fn` while no other tab of the page runs it, where the browser can say so.
const exclusive = fn => (navigator.locks ? navigator.locks.request('quorvet-reminders', fn) : fn());

// The minutes ahead of a timed event that its reminder comes: one of LEAD_CHOICES, else none.
function leadMinutes() {
  const minutes = Number(storage()?.getItem(LEAD_KEY));
  return LEAD_CHOICES.includes(minutes) ? minutes : 0;
}

// The settings of the menu, as dueReminders takes them.
function settings() {
  const stored = key => storage()?.getItem(key);
  return { habitTime: stored(HABIT_TIME_KEY) || DEFAULT_HABIT_TIME, leadMinutes: leadMinutes(),
           dayTime: minutesOfDay(stored(DAY_TIME_KEY)) === null ? DEFAULT_DAY_TIME : stored(DAY_TIME_KEY),
           dayBefore: stored(DAY_BEFORE_KEY) === '1' };
}

export const supported = () => typeof Notification === 'function';
export const isOn = () => supported() && storage()?.getItem(SETTING_KEY) === 'on' && Notification.permission === 'granted';

// Starts checking; `entries()` gives the current entries, and a click on a notification brings
// the page forward and hands `onOpen` the id of its event's entry (null for the habits' one).
// Answers a function that checks again at once, for when the setting changes.
export function startReminders(entries, onOpen = () => {}) {
  let timer = null;
  async function check() {
    clearTimeout(timer);
    if (!isOn()) return;
    let next = null;
    await exclusive(async () => {
      const now = Date.now();
      const shown = readShown(now);
      const found = dueReminders(entries(), now, settings());
      next = found.next;
      for (const r of found.due.filter(r => !(r.key in shown))) {
        shown[r.key] = now;
        try {
          const note = new Notification(r.title, { body: r.body, tag: r.key });
          note.onclick = () => { window.focus(); note.close(); onOpen(r.id ?? null); };
        } catch { /* a browser that only notifies from a service worker: nothing to show here */ }
      }
      storage()?.setItem(SHOWN_KEY, JSON.stringify(shown));
    });
    const wait = next === null ? TICK_MS : Math.min(TICK_MS, Math.max(0, next - Date.now()) + 50);
    timer = setTimeout(check, wait);
  }
  check();
  return check;
}

// Turns reminders on (asking the browser for leave first) or off. Answers an error text when
// they cannot be turned on, else null.
export async function setReminders(on) {
  if (!on) {
    storage()?.removeItem(SETTING_KEY);
    return null;
  }
  if (!supported()) return 'This browser cannot show notifications.';
  const answer = await Notification.requestPermission();
  if (answer !== 'granted') return 'Notifications are blocked for this page: allow them in the browser’s site settings, then turn reminders on again.';
  storage()?.setItem(SETTING_KEY, 'on');
  return null;
}

// The controls, in a menu of the page: a switch, how long before a timed event to remind, when
// to remind of an event without a time of day (a time, and that day or the day before), and the
// habit reminder's time. A time cleared or half typed is not kept; the one kept comes back
// when the field is left.
export function wireReminderControls({ toggle, lead, dayTime, dayBefore, time, error }, entries, onOpen) {
  const check = startReminders(entries, onOpen);
  const show = () => { toggle.checked = isOn(); };
  const showSettings = () => {
    const now = settings();
    lead.value = String(now.leadMinutes);
    dayTime.value = now.dayTime;
    dayBefore.value = now.dayBefore ? '1' : '0';
    time.value = now.habitTime;
  };
  showSettings();
  show();
  lead.addEventListener('change', () => {
    storage()?.setItem(LEAD_KEY, lead.value);
    check();
  });
  toggle.addEventListener('change', async () => {
    error.hidden = true;
    const problem = await setReminders(toggle.checked);
    if (problem) {
      error.textContent = problem;
      error.hidden = false;
    }
    show();
    check();
  });
  for (const [field, key] of [[time, HABIT_TIME_KEY], [dayTime, DAY_TIME_KEY]]) {
    field.addEventListener('change', () => {
      if (minutesOfDay(field.value) !== null) storage()?.setItem(key, field.value);
      check();
    });
    field.addEventListener('blur', showSettings);
  }
  dayBefore.addEventListener('change', () => {
    if (dayBefore.value === '1') storage()?.setItem(DAY_BEFORE_KEY, '1');
    else storage()?.removeItem(DAY_BEFORE_KEY);
    check();
  });
  // Another tab turned them on or off, or changed a setting.
  addEventListener('storage', e => {
    if (e.key === SETTING_KEY) { show(); check(); }
    if ([LEAD_KEY, DAY_TIME_KEY, DAY_BEFORE_KEY, HABIT_TIME_KEY].includes(e.key)) { showSettings(); check(); }
  });
}
