process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canCheckIn, completion, currentStreak, dayStates, doneDays, longestStreak, pauseFrom, pausedSince, pausesOf, periodOf,
         periodProgress, recentDays, restOf, resumeOn, skippedDays, streakText, targetOf, toggleDone,
         toggleSkipped } from '../../../static/js/habits.js';

test('a frequency counts by day, week or month', () => {
  const cases = [['daily', 'day'], ['Weekly', 'week'], ['every week', 'week'], ['monthly', 'month'],
                 ['every weekday', 'weekday'], ['on workdays', 'weekday'], ['yearly', 'year'], ['annually', 'year'],
                 ['every morning', 'day'], ['', 'day'], [null, 'day'], ['fortnightly', 'fortnight'],
                 ['every other week', 'fortnight'], ['Every 2 weeks', 'fortnight'], ['every two weeks', 'fortnight'],
                 ['every second weekday', 'weekday']];
  for (const [frequency, period] of cases) assert.equal(periodOf(frequency), period, String(frequency));
});

test('a check-in toggles the day in details.done and keeps everything else', () => {
  const details = { goal: '10k', done: ['2025-03-01', 'not a day'] };
  const on = toggleDone(details, '2025-03-02');
  assert.deepEqual(on, { goal: '10k', done: ['2025-03-01', '2025-03-02', 'not a day'] });
  assert.deepEqual(details.done, ['2025-03-01', 'not a day'], 'the input is not changed');
  assert.deepEqual(toggleDone(on, '2025-03-02'), { goal: '10k', done: ['2025-03-01', 'not a day'] });
  assert.deepEqual(toggleDone(null, '2025-03-02'), { done: ['2025-03-02'] });
  assert.deepEqual(toggleDone({ done: 'x' }, '2025-03-02'), { done: ['2025-03-02'] });
  for (const details of [[1], 'text', 5]) {
    assert.equal(canCheckIn(details), false);
    assert.throws(() => toggleDone(details, '2025-03-02'), TypeError);
  }
});

test('doneDays keeps valid distinct days, sorted', () => {
  assert.deepEqual(doneDays({ done: ['2025-03-02', '2025-03-01', '2025-03-02', '2025-02-30', 7, 'x'] }),
                   ['2025-03-01', '2025-03-02']);
  assert.deepEqual(doneDays(null), []);
  assert.deepEqual(doneDays([]), []);
});

test('the current streak counts back from today without breaking on a day still open', () => {
  const cases = [
    // [done days, today, frequency, streak]
    [[], '2025-03-10', 'daily', 0],
    [['2025-03-10'], '2025-03-10', 'daily', 1],
    [['2025-03-08', '2025-03-09', '2025-03-10'], '2025-03-10', 'daily', 3],
    [['2025-03-08', '2025-03-09'], '2025-03-10', 'daily', 2],       // today not done yet
    [['2025-03-07', '2025-03-08'], '2025-03-10', 'daily', 0],       // yesterday missed
    [['2025-03-06', '2025-03-08', '2025-03-09', '2025-03-10'], '2025-03-10', 'daily', 3],
    [['2025-03-29', '2025-03-30', '2025-03-31'], '2025-03-31', 'daily', 3], // over the clock change
    [['2024-12-31', '2025-01-01'], '2025-01-01', 'daily', 2],
    [['2025-03-03', '2025-03-12'], '2025-03-16', 'weekly', 2],     // Mondays 3rd and 10th
    [['2025-03-01'], '2025-03-12', 'weekly', 0],
    [['2024-11-20', '2024-12-05'], '2025-01-10', 'monthly', 2],    // over the year end
    [['2024-10-20', '2024-12-05'], '2025-01-10', 'monthly', 1],
    [['2025-03-06', '2025-03-07', '2025-03-10'], '2025-03-11', 'every weekday', 3], // the weekend does not break it
    [['2025-03-07', '2025-03-08'], '2025-03-09', 'every weekday', 1],                // Friday, and Saturday counts there
    [['2025-03-05', '2025-03-07'], '2025-03-10', 'every weekday', 1],                // Thursday missed
    [['2023-05-01', '2024-02-02'], '2025-07-01', 'yearly', 2],
    [['2022-05-01'], '2025-07-01', 'yearly', 0],
    // Fortnights: Monday 3 March 2025 starts one (1970-01-05 plus 2,878 weeks), Monday 17 the next.
    [['2025-02-17', '2025-03-03', '2025-03-17'], '2025-03-20', 'fortnightly', 3],
    [['2025-03-05', '2025-03-20'], '2025-03-25', 'every other week', 2],   // 15 days apart, one in each
    [['2025-03-03', '2025-03-14'], '2025-03-20', 'fortnightly', 1],        // both in the fortnight before
    [['2025-02-14'], '2025-03-20', 'fortnightly', 0],                      // a fortnight missed
    [['1969-12-22', '1970-01-05'], '1970-01-06', 'fortnightly', 2],        // before the first one too
  ];
  for (const [days, today, frequency, streak] of cases) {
    assert.equal(currentStreak(days, today, frequency), streak, `${frequency} ${today} ${days}`);
  }
  assert.equal(streakText(3, 'daily'), '3-day streak');
  assert.equal(streakText(1, 'weekly'), '1-week streak');
  assert.equal(streakText(2, 'yearly'), '2-year streak');
  assert.equal(streakText(4, 'every two weeks'), '4-fortnight streak');
});

test('recentDays lists the last 30 days, oldest first, ending today', () => {
  const days = recentDays(['2025-03-10', '2025-02-09', '2025-02-08'], '2025-03-10');
  assert.equal(days.length, 30);
  assert.deepEqual(days[0], { key: '2025-02-09', done: true });
  assert.deepEqual(days.at(-1), { key: '2025-03-10', done: true });
  assert.equal(days.filter(d => d.done).length, 2);
});

test('a target counts a period as met only with that many check-ins', () => {
  const week = ['2025-03-03', '2025-03-05', '2025-03-07'];                 // three in the week of Monday 3rd
  const cases = [
    // [done days, today, frequency, target, current, longest]
    [week, '2025-03-12', 'weekly', 3, 1, 1],                               // this week still open
    [[...week, '2025-03-10', '2025-03-11', '2025-03-12'], '2025-03-12', 'weekly', 3, 2, 2],
    [week.slice(0, 2), '2025-03-12', 'weekly', 3, 0, 0],                   // two of three is not met
    [week.slice(0, 2), '2025-03-12', 'weekly', 2, 1, 1],
    [['2025-03-01', '2025-03-02', '2025-03-05', '2025-03-06', '2025-03-07'], '2025-03-07', 'daily', 1, 3, 3],
    [['2025-03-01', '2025-03-02', '2025-03-03', '2025-03-06'], '2025-03-07', 'daily', 1, 1, 3],
    [['2025-03-07', '2025-03-10', '2025-03-11'], '2025-03-11', 'every weekday', 1, 3, 3],
  ];
  for (const [days, today, frequency, target, current, longest] of cases) {
    const what = `${frequency}×${target} ${today} ${days}`;
    assert.equal(currentStreak(days, today, frequency, target), current, what);
    assert.equal(longestStreak(days, frequency, target), longest, what);
  }
});

test('the completion rate runs from the first check-in; the open period counts once met', () => {
  assert.deepEqual(completion(['2025-03-01', '2025-03-02', '2025-03-05'], '2025-03-06', 'daily'), { met: 3, total: 5, rate: 0.6 });
  assert.deepEqual(completion(['2025-03-01', '2025-03-06'], '2025-03-06', 'daily'), { met: 2, total: 6, rate: 2 / 6 });
  assert.deepEqual(completion(['2025-03-03', '2025-03-04', '2025-03-12'], '2025-03-12', 'weekly', 2), { met: 1, total: 1, rate: 1 });
  assert.equal(completion([], '2025-03-06', 'daily'), null);
  assert.equal(periodProgress(['2025-03-10', '2025-03-11', '2025-03-01'], '2025-03-12', 'weekly', 3).text, '2 of 3 this week');
  assert.equal(periodProgress(['2025-03-03', '2025-03-14', '2025-03-17'], '2025-03-16', 'fortnightly', 2).text, '2 of 2 this fortnight');
  assert.deepEqual(completion(['2025-02-17', '2025-03-17'], '2025-03-20', 'fortnightly'), { met: 2, total: 3, rate: 2 / 3 });
});

test('a target is a whole number of at least 1; anything else is 1', () => {
  for (const [details, target] of [[{ target: 3 }, 3], [{}, 1], [null, 1], [{ target: 0 }, 1], [{ target: '3' }, 1],
                                   [{ target: 2.5 }, 1], [[3], 1]]) {
    assert.equal(targetOf(details), target, JSON.stringify(details));
  }
});

test('a skip toggles the day in details.skipped and keeps everything else', () => {
  const details = { goal: '10k', done: ['2025-03-01'], skipped: ['2025-03-03', 7] };
  const on = toggleSkipped(details, '2025-03-02');
  assert.deepEqual(on, { goal: '10k', done: ['2025-03-01'], skipped: ['2025-03-02', '2025-03-03', 7] });
  assert.deepEqual(toggleSkipped(on, '2025-03-02'), details);
  assert.deepEqual(toggleSkipped(null, '2025-03-02'), { skipped: ['2025-03-02'] });
  assert.deepEqual(skippedDays({ skipped: ['2025-03-03', '2025-02-30', '2025-03-01', '2025-03-03', 'x'] }), ['2025-03-01', '2025-03-03']);
  for (const bad of [[1], 'text']) {
    assert.throws(() => toggleSkipped(bad, '2025-03-02'), TypeError);
    assert.throws(() => pauseFrom(bad, '2025-03-02'), TypeError);
    assert.throws(() => resumeOn(bad, '2025-03-02'), TypeError);
  }
});

test('pausing adds a pause from today; resuming ends it the day before, or drops one begun today', () => {
  const old = ['2025-01-01', '2025-01-05'];
  const paused = pauseFrom({ goal: 'x', paused: [old, 'junk'] }, '2025-03-10');
  assert.deepEqual(paused, { goal: 'x', paused: [old, 'junk', ['2025-03-10', null]] });
  assert.equal(pauseFrom(paused, '2025-03-11'), paused, 'a habit paused already stays paused from its first day');
  assert.equal(pausedSince(paused, '2025-03-12'), '2025-03-10');
  assert.equal(pausedSince(paused, '2025-01-03'), null, 'a pause over is no pause running');
  assert.deepEqual(resumeOn(paused, '2025-03-12'), { goal: 'x', paused: [old, 'junk', ['2025-03-10', '2025-03-11']] });
  assert.deepEqual(resumeOn(paused, '2025-03-10'), { goal: 'x', paused: [old, 'junk'] });
  assert.deepEqual(resumeOn(pauseFrom(null, '2025-03-10'), '2025-03-10'), {}, 'nothing is left of a pause taken back');
  assert.deepEqual(resumeOn({ goal: 'x' }, '2025-03-10'), { goal: 'x' });
  // Pairs that are no pause are kept in the list but not read: a last day before the first, no day, no pair.
  assert.deepEqual(pausesOf({ paused: [['2025-03-05', '2025-03-01'], ['2025-02-30', null], 'x', ['2025-03-08', null],
                                       ['2025-03-01', '2025-03-02', 'more'], ['2025-02-01', '2025-02-01']] }),
                   [['2025-02-01', '2025-02-01'], ['2025-03-08', null]]);
});

test('skipped and paused days are excused: streaks carry across them, the rate leaves them out, targets shrink', () => {
  const march = n => `2025-03-${String(n).padStart(2, '0')}`;
  const days = (...ns) => ns.map(march);
  const cases = [
    // [what, done, today, frequency, target, { skipped, paused }, current, longest, completion as [met, total] or null]
    ['no days off', days(7, 9, 10), march(10), 'daily', 1, {}, 2, 2, [3, 4]],
    ['a skipped day', days(7, 9, 10), march(10), 'daily', 1, { skipped: days(8) }, 3, 3, [3, 3]],
    ['done and skipped is done', days(9, 10), march(10), 'daily', 1, { skipped: days(10) }, 2, 2, [2, 2]],
    ['a pause over', days(1, 2, 3, 7, 8), march(8), 'daily', 1, { paused: [[march(4), march(6)]] }, 5, 5, [5, 5]],
    ['a pause still running', days(1, 2, 3, 4, 5), march(12), 'daily', 1, { paused: [[march(6), null]] }, 5, 5, [5, 5]],
    ['a pause over the whole history', [], march(12), 'daily', 1, { paused: [['2024-01-01', null]] }, 0, 0, null],
    ['check-ins within a pause count', days(3, 5), march(10), 'daily', 1, { paused: [[march(1), null]] }, 2, 2, [2, 2]],
    // A weekday habit counts Monday to Friday only: a skipped weekend excuses nothing.
    ['a skipped Friday', days(6, 10), march(11), 'every weekday', 1, { skipped: days(7) }, 2, 2, [2, 2]],
    ['a skipped weekend', days(6, 10), march(11), 'every weekday', 1, { skipped: days(8, 9) }, 1, 1, [2, 3]],
    // Three a week, Thursday to Sunday paused: that week needs two (3 × 3/7, rounded up).
    ['a week partly paused, met', days(3, 5, 10, 11, 12), march(16), 'weekly', 3, { paused: [[march(6), march(9)]] }, 2, 2, [2, 2]],
    ['a week partly paused, not met', days(3, 10, 11, 12), march(16), 'weekly', 3, { paused: [[march(6), march(9)]] }, 1, 1, [1, 2]],
    ['a week wholly paused', ['2025-02-26', march(11)], march(12), 'weekly', 1, { paused: [[march(3), march(9)]] }, 2, 2, [2, 2]],
    // The week still open, paused from Wednesday: Monday and Tuesday left need one check-in.
    ['the open week paused midway', days(4, 10), march(12), 'weekly', 3, { paused: [[march(12), null]] }, 1, 1, [1, 2]],
    ['a fortnight half paused', ['2025-02-18', '2025-02-25', march(12)], march(20), 'fortnightly', 2,
     { paused: [[march(3), march(9)]] }, 2, 2, [2, 2]],
    // The month edges: all of February paused is left out; February 1st free is a month missed.
    ['a month wholly paused', ['2025-01-15', march(5)], march(20), 'monthly', 1, { paused: [['2025-02-01', '2025-02-28']] }, 2, 2, [2, 2]],
    ['a month paused but its first day', ['2025-01-15', march(5)], march(20), 'monthly', 1, { paused: [['2025-02-02', '2025-02-28']] },
     1, 1, [2, 3]],
    ['a year wholly paused', ['2023-05-01', '2025-02-01'], '2025-07-01', 'yearly', 1, { paused: [['2024-01-01', '2024-12-31']] }, 2, 2, [2, 2]],
  ];
  for (const [what, done, today, frequency, target, { skipped = [], paused = [] }, current, longest, rate] of cases) {
    const rest = { skipped, paused };
    assert.equal(currentStreak(done, today, frequency, target, rest), current, `${what}: current streak`);
    assert.equal(longestStreak(done, frequency, target, rest), longest, `${what}: longest streak`);
    const found = completion(done, today, frequency, target, rest);
    assert.deepEqual(found && [found.met, found.total], rate, `${what}: completion`);
  }
});

test('the period in progress says what it needs once days are excused', () => {
  const cases = [
    // [done, today, frequency, target, rest, text, excused]
    [['2025-03-10'], '2025-03-12', 'weekly', 3, { skipped: [], paused: [['2025-03-12', null]] }, '1 of 1 this week, with days off', false],
    [[], '2025-03-12', 'weekly', 3, { skipped: [], paused: [['2025-03-01', null]] }, '0 done, none needed this week', true],
    [[], '2025-03-12', 'daily', 1, { skipped: ['2025-03-12'], paused: [] }, '0 done, none needed today', true],
    [['2025-03-12'], '2025-03-12', 'daily', 1, { skipped: ['2025-03-12'], paused: [] }, '1 of 1 today', false],
    [['2025-03-10'], '2025-03-12', 'weekly', 3, { skipped: [], paused: [] }, '1 of 3 this week', false],
  ];
  for (const [done, today, frequency, target, rest, text, excused] of cases) {
    const progress = periodProgress(done, today, frequency, target, rest);
    assert.equal(progress.text, text);
    assert.equal(progress.excused, excused, text);
  }
});

test('each day shows as done, skipped, paused or none of them', () => {
  const details = { done: ['2025-03-02', '2025-03-05'], skipped: ['2025-03-02', '2025-03-03'], paused: [['2025-03-04', null]] };
  const state = dayStates(doneDays(details), restOf(details));
  assert.deepEqual(['2025-03-01', '2025-03-02', '2025-03-03', '2025-03-04', '2025-03-05', '2025-03-20'].map(state),
                   ['', 'done', 'skipped', 'paused', 'done', 'paused']);
});
