// Reminders while the organiser is open: a notification when a timed event comes due (each day
// it repeats, for a repeating one), and once a day at a chosen time for the habits whose period
// is not yet met. Off until the person turns them on, which is when the browser asks for leave to
// notify. Each occurrence is reminded of once: the ones already shown are kept in localStorage,
// which every tab and every reload of the page shares, and checked under a lock across tabs.
import { addDays, dayKey, dayNumber, eventDayKey, isDayOnly, parseDayKey } from './dates.js';
import { eventDate } from './entryindex.js';
import { doneDays, isHabit, pausedSince, periodOf, periodProgress, restOf, targetOf } from './habits.js';
import { occurrences, recurrenceOf, skippedNumbers } from './recur.js';

export const SETTING_KEY = 'quorvet.reminders';       // "on" when turned on
export const HABIT_TIME_KEY = 'quorvet.habit-time';   // "HH:MM", the habit reminder's time
export const SHOWN_KEY = 'quorvet.reminded';          // { occurrence key: when shown (ms) }
export const LEAD_KEY = 'quorvet.remind-before';      // minutes before a timed event, "0" to "60"
export const DEFAULT_HABIT_TIME = '20:00';
export const LEAD_CHOICES = [0, 5, 10, 15, 30, 60];
const LATE_MS = 10 * 60000;      // an occurrence found this late (the page was busy or closed) still reminds
const KEEP_MS = 3 * 86400000;    // shown keys older than this are forgotten
const TICK_MS = 30000;

// The reminders due at `now` (in the last few minutes, for events): [{ key, id, title, body }]
// (`id` the event's entry; none for the habits' reminder), and `next`, the time of the next
// reminder still to come (ms), or null. A timed event reminds `leadMinutes` before it starts. Pure.
export function dueReminders(entries, now, { habitTime = DEFAULT_HABIT_TIME, leadMinutes = 0 } = {}) {
  const due = [];
  let next = null;
  const today = dayKey(new Date(now));
  const lead = leadMinutes * 60000;
  const late = now - LATE_MS;
  const habits = [];
  for (const entry of entries) {
    const when = eventDate(entry);
    if (when && !isDayOnly(when)) {
      for (const { at, occurrence } of startsNear(entry, when, today)) {
        // A reminder whose time passed while the page was closed (or before the lead was chosen)
        // is still due as long as the event has not started.
        const remindAt = at - lead;
        if (remindAt <= now && (remindAt > late || at > now)) {
          const soon = at > now ? `, in ${Math.ceil((at - now) / 60000)} min` : '';
          due.push({ key: `event:${entry.id}:${occurrence}`, id: entry.id, title: entry.title || '(untitled)',
                     body: timeText(new Date(at)) + soon });
        } else if (remindAt > now && (next === null || remindAt < next)) {
          next = remindAt;
        }
      }
    } else if (isHabit(entry) && !when) {
      habits.push(entry);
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

// The starts of a timed event that a reminder may be due for around `today`: its own start, or for a
// repeating one its occurrences today and tomorrow (a reminder ahead of one just past midnight is
// due today), each at the event's local time of day, the skipped ones left out. Each with the key
// of its occurrence.
function startsNear(entry, when, today) {
  const rule = recurrenceOf(entry.frequency);
  if (!rule) return [{ at: when.getTime(), occurrence: entry.event_date }];
  const first = dayNumber(today);
  const skipped = skippedNumbers(entry);
  const near = occurrences(dayNumber(eventDayKey(when)), rule, first, first + 1).filter(n => !skipped?.has(n));
  return near.map(number => {
    const day = addDays(today, number - first);
    const local = parseDayKey(day);
    local.setHours(when.getHours(), when.getMinutes(), when.getSeconds(), 0);
    return { at: local.getTime(), occurrence: day };
  });
}

const timeText = date => new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(date);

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
      const found = dueReminders(entries(), now, { habitTime: storage()?.getItem(HABIT_TIME_KEY) || DEFAULT_HABIT_TIME,
                                                   leadMinutes: leadMinutes() });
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

// The controls: a switch, how long before a timed event to remind, and the habit reminder's
// time, in a menu of the page.
export function wireReminderControls({ toggle, lead, time, error }, entries, onOpen) {
  const check = startReminders(entries, onOpen);
  const show = () => { toggle.checked = isOn(); };
  time.value = storage()?.getItem(HABIT_TIME_KEY) || DEFAULT_HABIT_TIME;
  lead.value = String(leadMinutes());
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
  time.addEventListener('change', () => {
    if (/^\d{2}:\d{2}$/.test(time.value)) storage()?.setItem(HABIT_TIME_KEY, time.value);
    check();
  });
  // Another tab turned them on or off.
  addEventListener('storage', e => {
    if (e.key === SETTING_KEY) { show(); check(); }
    if (e.key === LEAD_KEY) { lead.value = String(leadMinutes()); check(); }
  });
}
