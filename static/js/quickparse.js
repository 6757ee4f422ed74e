// Reads the quick-add line: a title with, anywhere in it, a day, a time, a repeat and tags, so
// that "Dentist tomorrow at 15:30 #health" adds "Dentist" on tomorrow's date at half past three,
// tagged "health". Pure, no DOM: the page shows what was read before the line is added, and
// offers to keep the line as typed.
//
// Only plain phrases are read, each as whole words, so that an ordinary title is left alone:
//   days     "today", "tomorrow", "in 3 days" / "in 2 weeks" / "in a month", "2027-01-15";
//            a weekday's full name ("friday": the next one after today) and a day with a month's
//            name ("15 jan", "15th March 2027", "jan 15", "March 15, 2027": without a year, its
//            next one, today included), these two after "on", "next" or "this", or at the end or
//            before a time, repeat or tag ("Pay rent friday", "Meet 15 jan 9:00 with Sam"), as
//            they are often the title's own words ("Friday night lights", "Call Sam re: May 5
//            invoice"); a span of days with its last day after "to", "until" or a dash ("Trip
//            friday to sunday", "Conference 15 mar to 17 mar", "friday 9:00 to sunday 18:00", "friday to sunday 18:00"), kept as the event's end
//   times    "15:30", "9:05", "3pm", "3:30 pm", "noon" (after "at", or at the end or before a
//            time, repeat or tag: not "Noon lunch spot"), with an end after "to", "until" or a
//            dash ("19:00 to 21:00", "19:00-21:00", "from 7pm until 9pm"; past midnight, the next day)
//   repeats  "every day", "every weekday", "every week", "every other week", "every fortnight",
//            "every month", "every year", "every monday" (weekly, from the next Monday, today
//            included, or from the first Monday on the day read; "every weekday" starts on a
//            weekday); not at the head of the title's own words ("Every day is a gift")
//   tags     "#health" (not "#42", which is more likely a number)
//   priority "!high", "!medium", "!low", or "!1" to "!3" (1 the most urgent)
// "on" (or "next", "this") before a day and "at" (or "from") before a time go with them. Only the first day,
// time and repeat are read; a later one stays in the title. A time without a day is today's when
// it is still ahead, else tomorrow's. When nothing would be left for the title, the line is read
// as typed.
import { addDays, dayKey, formatDay, formatShortDay, formatTime, instantFromLocal, parseDayKey } from './dates.js';
import { LEVELS, levelOf, priorityText } from './priority.js';

const WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const MONTH_NAMES = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september',
  'october', 'november', 'december'];

// Each repeat phrase (after "every") and the frequency it is kept as: the texts the entry form
// and the calendar's repeats read.
const REPEATS = [
  [['day'], 'daily'],
  [['weekday'], 'every weekday'],
  [['weekdays'], 'every weekday'],
  [['week'], 'weekly'],
  [['other', 'week'], 'fortnightly'],
  [['two', 'weeks'], 'fortnightly'],
  [['2', 'weeks'], 'fortnightly'],
  [['fortnight'], 'fortnightly'],
  [['month'], 'monthly'],
  [['year'], 'yearly'],
];

const pad = n => String(n).padStart(2, '0');

// The words of the line with where each starts and ends, and each as it is compared: in lower
// case, without a comma, full stop or the like after it.
function wordsOf(text) {
  const words = [];
  for (const m of text.matchAll(/\S+/g)) {
    words.push({ text: m[0], start: m.index, end: m.index + m[0].length,
                 key: m[0].toLowerCase().replace(/[,.;:!?]+$/, '') });
  }
  return words;
}

function monthOf(word) {
  const full = MONTH_NAMES.indexOf(word);
  if (full >= 0) return full + 1;
  const short = MONTHS.indexOf(word === 'sept' ? 'sep' : word);
  return short >= 0 ? short + 1 : 0;
}

function dayOfMonth(word) {
  const m = /^(\d{1,2})(st|nd|rd|th)?$/.exec(word);
  return m ? Number(m[1]) : 0;
}

const isYear = word => /^\d{4}$/.test(word);

// The day key for a month and day, in `year` or, without one, the next such day from today on.
function calendarDay(year, month, day, today) {
  const key = y => `${String(y).padStart(4, '0')}-${pad(month)}-${pad(day)}`;
  if (year) return parseDayKey(key(year)) ? key(year) : null;
  const thisYear = Number(today.slice(0, 4));
  for (let y = thisYear; y <= thisYear + 4; y += 1) { // 29 February waits up to four years
    if (parseDayKey(key(y)) && key(y) >= today) return key(y);
  }
  return null;
}

// The first day after `today` (or from today on, with `fromToday`) that falls on `weekday`.
function nextWeekday(today, weekday, fromToday) {
  const now = parseDayKey(today).getDay();
  let ahead = (weekday - now + 7) % 7;
  if (ahead === 0 && !fromToday) ahead = 7;
  return addDays(today, ahead);
}

function monthsLater(today, n) {
  const date = parseDayKey(today);
  const day = date.getDate();
  date.setDate(1);
  date.setMonth(date.getMonth() + n);
  const last = new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate();
  date.setDate(Math.min(day, last));
  return dayKey(date);
}

const COUNTS = { a: 1, an: 1, one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10 };

// The words between a start and its end: "19:00 to 21:00", "friday until sunday".
const UNTIL = ['to', 'until', 'till', '-', '–'];

// Whether word `j` ends the line or is a time, a repeat, a tag, a priority or the end of a span of days: a
// weekday's name is taken for a day before one ("Pay rent friday", "Standup monday 9:00 with Sam",
// "Trip friday to sunday"), but not before the title's own words ("Sunday roast", "Friday night
// lights").
function extraOrEndAt(w, j) {
  if (j >= w.length) return true;
  const at = w[j].key === 'at' ? 1 : 0;
  return readTag(w[j]) !== null || readPriority(w[j]) > 0 || readRepeat(w, j) !== null || readTime(w, j + at) !== null ||
    (UNTIL.includes(w[j].key) && namesEndDay(w, j + 1));
}

// Whether word `i` starts a day that can end a span (see readEndDay), wherever it falls.
const namesEndDay = (w, i) => !['today', 'tomorrow', 'in'].includes(w[i]?.key) && readDay(w, i, '0000-01-01', false) !== null;

// The last day of a span of days, named as a weekday or a date after `start` ("to sunday", "to 18
// jan"): { day, length } or null. Not "today", "tomorrow" or "in 2 days", which would count from
// the start rather than from today.
function readEndDay(w, i, start) {
  const found = namesEndDay(w, i) ? readDay(w, i, start, false) : null;
  return found && found.day > start ? found : null;
}

// A day phrase starting at word `i`: { day, length } or null. `bare` when no "on", "next" or
// "this" comes before it.
function readDay(w, i, today, bare) {
  const k = n => w[i + n]?.key;
  if (k(0) === 'today') return { day: today, length: 1 };
  if (k(0) === 'tomorrow') return { day: addDays(today, 1), length: 1 };
  const weekday = WEEKDAYS.indexOf(k(0));
  if (weekday >= 0) return bare && !extraOrEndAt(w, i + 1) ? null : { day: nextWeekday(today, weekday, false), length: 1 };
  if (k(0) === 'in' && k(1) !== undefined) {
    const n = /^\d{1,3}$/.test(k(1)) ? Number(k(1)) : COUNTS[k(1)];
    const unit = k(2)?.replace(/s$/, '');
    if (!n) return null;
    if (unit === 'day') return { day: addDays(today, n), length: 3 };
    if (unit === 'week') return { day: addDays(today, 7 * n), length: 3 };
    if (unit === 'month') return { day: monthsLater(today, n), length: 3 };
    return null;
  }
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(k(0) ?? '');
  if (iso) {
    const day = calendarDay(Number(iso[1]), Number(iso[2]), Number(iso[3]), today);
    return day ? { day, length: 1 } : null;
  }
  // "15 jan [2027]" and "jan 15[,] [2027]".
  let date = dayOfMonth(k(0) ?? ''), month = monthOf(k(1) ?? '');
  if (!(date && month)) {
    month = monthOf(k(0) ?? '');
    date = dayOfMonth(k(1) ?? '');
  }
  if (date && month) {
    const withYear = isYear(k(2) ?? '');
    const length = withYear ? 3 : 2;
    if (bare && !extraOrEndAt(w, i + length)) return null;
    const day = calendarDay(withYear ? Number(k(2)) : 0, month, date, today);
    return day ? { day, length } : null;
  }
  return null;
}

// A time phrase starting at word `i`: { time: "HH:MM", length } or null.
function readTime(w, i) {
  const k = n => w[i + n]?.key;
  if (k(0) === 'noon') return { time: '12:00', length: 1 };
  const clock = /^(\d{1,2}):(\d{2})$/.exec(k(0) ?? '');
  const twelve = /^(\d{1,2})(?::(\d{2}))?(am|pm)?$/.exec(k(0) ?? '');
  if (clock && !/^(am|pm)$/.test(k(1) ?? '')) {
    const [hour, minute] = [Number(clock[1]), Number(clock[2])];
    return hour < 24 && minute < 60 ? { time: `${pad(hour)}:${clock[2]}`, length: 1 } : null;
  }
  if (!twelve) return null;
  const half = twelve[3] ?? (/^(am|pm)$/.test(k(1) ?? '') ? k(1) : null);
  if (!half) return null;
  const hour = Number(twelve[1]), minute = Number(twelve[2] ?? 0);
  if (hour < 1 || hour > 12 || minute > 59) return null;
  const hour24 = (hour % 12) + (half === 'pm' ? 12 : 0);
  return { time: `${pad(hour24)}:${pad(minute)}`, length: twelve[3] ? 1 : 2 };
}

// A time phrase at word `i` with, maybe, its end: "19:00 to 21:00", "7pm until 9pm", "19:00-21:00"
// or "19:00 - 21:00". { time, end (or null), length } or null.
function readTimeSpan(w, i) {
  const joined = /^(\d{1,2}:\d{2})[-–](\d{1,2}:\d{2})$/.exec(w[i]?.key ?? '');
  if (joined) {
    const [from, to] = [joined[1], joined[2]].map(text => readTime([{ key: text }], 0));
    return from && to ? { time: from.time, end: to.time, length: 1 } : null;
  }
  const start = readTime(w, i);
  if (!start) return null;
  const after = i + start.length;
  const end = UNTIL.includes(w[after]?.key) ? readTime(w, after + 1) : null;
  return end ? { time: start.time, end: end.time, length: start.length + 1 + end.length } : { ...start, end: null };
}

// A repeat phrase starting at word `i`: { frequency, weekday?, length } or null.
function readRepeat(w, i) {
  if (w[i]?.key !== 'every') return null;
  const weekday = WEEKDAYS.indexOf(w[i + 1]?.key);
  if (weekday >= 0) return { frequency: 'weekly', weekday, length: 2 };
  for (const [phrase, frequency] of REPEATS) {
    if (phrase.every((word, n) => w[i + 1 + n]?.key === word)) return { frequency, length: phrase.length + 1 };
  }
  return null;
}

// "#42" is more likely a number ("Fix issue #42") than a tag.
function readTag(word) {
  const m = /^#([^\s#,]+?)[,.;:!?]*$/.exec(word.text);
  return m && !/^\d+$/.test(m[1]) ? m[1] : null;
}

// "!high" or "!1": the priority's level, else 0. Only words that are nothing else ("Wow!" and
// "!important" are not read).
function readPriority(word) {
  const m = /^!(high|medium|low|[1-3])[,.;:]*$/i.exec(word.text);
  return m ? levelOf(/^\d$/.test(m[1]) ? Number(m[1]) : m[1]) : 0;
}

// The line taken as typed, nothing read from it, in the form readQuickLine answers.
export function asTyped(line) {
  return { title: line.trim(), tags: [], day: null, endDay: null, time: null, endTime: null, frequency: null, eventDate: null,
           endsAt: null, priority: null, read: false };
}

// What the line says: { title, tags, day, endDay, time, endTime, frequency, eventDate, endsAt,
// priority, read } where `day` and `endDay` are day keys or null, `time` and `endTime` "HH:MM" or
// null, `eventDate` and `endsAt` the instant texts to store (or null), `priority` "high",
// "medium", "low" or null, and `read` whether anything was taken from the line (else the title is
// the line as typed, trimmed). `now` is a Date.
export function readQuickLine(line, now = new Date()) {
  const typed = asTyped(line);
  const w = wordsOf(line);
  const today = dayKey(now);
  const taken = new Array(w.length).fill(false);
  const take = (from, length) => { for (let n = from; n < from + length; n += 1) taken[n] = true; };
  const tags = [];
  let day = null, endDay = null, time = null, endTime = null, repeat = null, priority = null;
  for (let i = 0; i < w.length; i += 1) {
    if (taken[i]) continue;
    const level = priority ? 0 : readPriority(w[i]);
    if (level) {
      priority = LEVELS[level - 1];
      take(i, 1);
      continue;
    }
    const tag = readTag(w[i]);
    if (tag !== null) {
      if (!tags.includes(tag)) tags.push(tag);
      take(i, 1);
      continue;
    }
    const every = repeat ? null : readRepeat(w, i);
    if (every && !(taken.slice(0, i).every(Boolean) && !extraOrEndAt(w, i + every.length))) {
      repeat = every;
      take(i, repeat.length);
      i += repeat.length - 1;
      continue;
    }
    if (!day) {
      const lead = ['on', 'next', 'this'].includes(w[i].key) ? 1 : 0;
      const found = readDay(w, i + lead, today, lead === 0);
      if (found) {
        day = found.day;
        let length = lead + found.length;
        const last = UNTIL.includes(w[i + length]?.key) ? readEndDay(w, i + length + 1, day) : null;
        if (last) {
          endDay = last.day;
          length += 1 + last.length;
          // "friday to sunday 18:00": a time right after the last day is when it ends.
          const at = w[i + length]?.key === 'at' ? 1 : 0;
          const until = endTime ? null : readTime(w, i + length + at);
          if (until) {
            endTime = until.time;
            length += at + until.length;
          }
        }
        take(i, length);
        i += length - 1;
        continue;
      }
    }
    if (!time) {
      const lead = w[i].key === 'at' || w[i].key === 'from' ? 1 : 0;
      const found = readTimeSpan(w, i + lead);
      if (found && (lead || w[i].key !== 'noon' || extraOrEndAt(w, i + 1))) {
        time = found.time;
        endTime = found.end;
        let length = lead + found.length;
        // "friday 9:00 to sunday 18:00": the end is on a later day, at a time of its own or not.
        const last = day && !endDay && !endTime && UNTIL.includes(w[i + length]?.key)
          ? readEndDay(w, i + length + 1, day) : null;
        if (last) {
          endDay = last.day;
          length += 1 + last.length;
          const at = w[i + length]?.key === 'at' ? 1 : 0;
          const until = readTime(w, i + length + at);
          if (until) {
            endTime = until.time;
            length += at + until.length;
          }
        }
        take(i, length);
        i += length - 1;
      }
    }
  }
  const rest = w.filter((_, n) => !taken[n]).map(word => word.text).join(' ')
    .replace(/^[\s,;:–—-]+|[\s,;:–—-]+$/g, '');
  if (!rest || !(tags.length || day || time || repeat || priority)) return typed;
  // "every monday" starts on a Monday: the first one on the day read, or from today.
  if (repeat?.weekday !== undefined) day = nextWeekday(day ?? today, repeat.weekday, true);
  if (time && !day) day = time > `${pad(now.getHours())}:${pad(now.getMinutes())}` ? today : addDays(today, 1);
  // "every weekday" starts on one, not on the weekend.
  while (repeat?.frequency === 'every weekday' && day && [0, 6].includes(parseDayKey(day).getDay())) day = addDays(day, 1);
  // A span of days ends on its last day (with the end's time, if one was read); an end time at
  // or before its start is on the next day ("22:00 to 01:00").
  const endsAt = endDay ? instantFromLocal(endDay, endTime ?? '')
    : endTime ? instantFromLocal(endTime > time ? day : addDays(day, 1), endTime) : null;
  return {
    title: rest, tags, day, endDay, time, endTime, frequency: repeat?.frequency ?? null,
    eventDate: day ? instantFromLocal(day, time ?? '') : null, endsAt, priority, read: true,
  };
}

// What a read line adds, besides its title, in words: "Tomorrow, Thu 7 Jan, 15:30 · daily ·
// #health". Empty when the line was read as typed.
export function readSummary(read, now = new Date(), locale = undefined) {
  if (!read.read) return '';
  const parts = [];
  if (read.day) {
    const today = dayKey(now);
    const name = formatDay(read.day, today, locale);
    const day = name === 'Today' || name === 'Tomorrow' ? `${name}, ${formatShortDay(read.day, locale)}` : name;
    const clock = time => {
      const at = parseDayKey(read.day);
      at.setHours(...time.split(':').map(Number));
      return formatTime(at, locale);
    };
    const until = read.endDay ? ` – ${formatDay(read.endDay, today, locale)}${read.endTime ? `, ${clock(read.endTime)}` : ''}`
      : read.endTime ? `–${clock(read.endTime)}` : '';
    parts.push(`${read.time ? `${day}, ${clock(read.time)}` : day}${until}`);
  }
  if (read.frequency) parts.push(read.frequency);
  if (read.tags.length) parts.push(read.tags.map(t => `#${t}`).join(' '));
  if (read.priority) parts.push(priorityText(levelOf(read.priority)));
  return parts.join(' · ');
}
