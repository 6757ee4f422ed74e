process.env.TZ = 'Europe/Berlin';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canCheckIn, completion, currentStreak, doneDays, longestStreak, periodOf, periodProgress, recentDays, streakText, targetOf,
         toggleDone } from '../../../static/js/habits.js';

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
