import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filterEntries, kindCounts, kindSuggestions, matches } from '../../../static/js/filter.js';

const run = { template_type: 'habit', title: 'Morning run', description: 'Loop through the park',
              tags: ['health', 'outdoor'], details: { place: { name: 'Café Léon' }, laps: [{ note: 'windy' }], km: 5 } };
const lunch = { template_type: 'event', title: 'Team lunch', description: '', tags: ['work'], details: null };

test('each filter alone, and all of them together', () => {
  const cases = [
    [{}, true],
    [{ kind: 'habit' }, true],
    [{ kind: 'Habit' }, false],
    [{ tag: 'outdoor' }, true],
    [{ tag: 'out' }, false],
    [{ q: 'RUN' }, true],
    [{ q: 'park' }, true],
    [{ q: 'healt' }, true],
    [{ q: 'cafe leon' }, true],          // accents and case fold, words anywhere
    [{ q: 'windy' }, true],              // texts deep inside details
    [{ q: '5' }, true],                  // numbers in details
    [{ q: 'habit' }, true],              // the kind
    [{ q: '#out' }, true],               // a tag, by its start
    [{ q: '#park' }, false],             // "#" looks at tags only
    [{ q: '#' }, true],                  // a lone "#" is no word yet
    [{ q: 'run lunch' }, false],         // every word must be found
    [{ kind: 'habit', tag: 'health', q: 'morning' }, true],
    [{ kind: 'habit', tag: 'work' }, false],
  ];
  for (const [filters, expected] of cases) assert.equal(matches(run, filters), expected, JSON.stringify(filters));
  assert.deepEqual(filterEntries([run, lunch], { q: 'team' }), [lunch]);
});

test('kind chips count the kinds present, most used first', () => {
  const entries = [lunch, run, { ...lunch }, { template_type: 'note', tags: [] }];
  assert.deepEqual(kindCounts(entries), [{ kind: 'event', count: 2 }, { kind: 'habit', count: 1 },
                                         { kind: 'note', count: 1 }]);
  assert.deepEqual(kindSuggestions(entries), ['event', 'habit', 'note', 'task', 'journal']);
});
