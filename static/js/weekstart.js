// The day weeks start on, when the person chose one under the calendar (else the browser's
// language decides). Set before anything is drawn: the month's rows, the week view and weekly
// habits' weeks are all worked out from it, and kept, so a new choice reloads the page. The
// choice is made with the field still in focus, and a keyboard moves through its options one at
// a time (each a choice), so the reloaded page gives it the focus back. Where the browser keeps
// nothing, the choice lasts for the visit and the page is drawn anew instead.
import { localeWeekStart, setFirstDayOfWeek, weekStartChoice } from './dates.js';

const WEEK_START_KEY = 'quorvet.week-start';
const WEEK_START_FOCUS_KEY = 'quorvet.week-start-focus';
const readStored = key => { try { return localStorage.getItem(key); } catch { return null; } };
let weekStartForVisit; // the choice made in a browser that keeps nothing: a weekday, or null
export const weekStartChosen = () => weekStartForVisit !== undefined ? weekStartForVisit : weekStartChoice(readStored(WEEK_START_KEY));

// Sets the day chosen, once, before the page draws anything. Answers whether the page was
// reloaded for a choice made in the field, which then gets the focus back.
export function applyWeekStart() {
  if (weekStartChosen() !== null) setFirstDayOfWeek(weekStartChosen());
  let weekStartRefocus = false;
  try {
    weekStartRefocus = sessionStorage.getItem(WEEK_START_FOCUS_KEY) !== null;
    sessionStorage.removeItem(WEEK_START_FOCUS_KEY);
  } catch { /* a browser that keeps nothing */ }
  return weekStartRefocus;
}

// `redraw()` draws the page anew for the choice where the browser keeps nothing to reload with.
export function chooseWeekStart(weekday, redraw) {
  try {
    if (weekday === null) localStorage.removeItem(WEEK_START_KEY);
    else localStorage.setItem(WEEK_START_KEY, String(weekday));
  } catch {
    weekStartForVisit = weekday;
    setFirstDayOfWeek(weekday ?? localeWeekStart());
    return redraw();
  }
  try { sessionStorage.setItem(WEEK_START_FOCUS_KEY, '1'); } catch { /* the focus starts at the top then */ }
  location.reload();
}
