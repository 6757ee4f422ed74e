// An event's own reminder notice, kept in `details.remind_before`: a whole number of minutes from 0
// to four weeks ahead of the event (for an event without a time of day, ahead of the reminder time
// on its day), or `false` or "none" for an event that never reminds. Any other value is an ordinary
// detail, and the event reminds as all others do. Pure, no DOM.
import { isRawNumber, rawNumberText } from './json.js';

export const NOTICE_DETAIL = 'remind_before';
export const MAX_NOTICE_MINUTES = 28 * 1440;
export const NEVER = 'never';

// The choices the form offers, as the values of its select: '' keeps the menu's default.
export const NOTICE_CHOICES = [['', 'Default'], ['0', 'At the time'], ['10', '10 min before'], ['60', '1 hour before'],
                               ['1440', '1 day before'], ['10080', '1 week before'], [NEVER, 'Never']];

// The notice a details value asks for: a number of minutes, NEVER, or null when it asks for none
// the reminders read (no such member, or a value that is no notice).
export function noticeOf(details) {
  if (details === null || typeof details !== 'object' || Array.isArray(details)) return null;
  const value = details[NOTICE_DETAIL];
  if (value === false || (typeof value === 'string' && value.trim().toLowerCase() === 'none')) return NEVER;
  // 1440.0 is kept as its text (json.js), and is a whole number of minutes all the same.
  const minutes = typeof value === 'number' ? value : isRawNumber(value) ? Number(rawNumberText(value)) : NaN;
  return Number.isInteger(minutes) && minutes >= 0 && minutes <= MAX_NOTICE_MINUTES ? minutes : null;
}

// The form's choice for a notice (noticeOf's answer): '' for none.
export const choiceOfNotice = notice => (notice === null ? '' : String(notice));

// The notice a choice stands for.
export const noticeOfChoice = choice => (choice === '' ? null : choice === NEVER ? NEVER : Number(choice));

// "at the time", "10 min before", "1 hour before", "2 days before", "1 week before"; "never".
export function noticeText(notice) {
  if (notice === NEVER) return 'never';
  if (notice === 0) return 'at the time';
  const units = [[10080, 'week'], [1440, 'day'], [60, 'hour']];
  const [size, name] = units.find(([size]) => notice % size === 0) ?? [1, 'min'];
  const n = notice / size;
  return `${n} ${name}${n === 1 || name === 'min' ? '' : 's'} before`;
}

// What the card and the reader say of an entry's own notice, or null when it has none.
export function noticeLine(details) {
  const notice = noticeOf(details);
  if (notice === null) return null;
  return notice === NEVER ? 'No reminder' : `Reminder: ${noticeText(notice)}`;
}
