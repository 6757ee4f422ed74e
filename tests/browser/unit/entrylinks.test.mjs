import { test } from 'node:test';
import assert from 'node:assert/strict';
import { danglingLinks, backlinkIndex, linkIndex, linkTarget, linkedFrom, rewriteLinks, titleKey } from '../../../static/js/entrylinks.js';
import { stepped } from '../../../static/js/derive.js';
import { entryLinks, parseMarkup } from '../../../static/js/markup.js';

let n = 0;
const make = (title, fields = {}) => {
  n += 1;
  return { id: `e${n}`, title, description: '', created_at: `2025-01-${String(n).padStart(2, '0')}T00:00:00Z`, details: {}, ...fields };
};
const finished = { details: { done_at: '2025-02-01T00:00:00Z' } };

test('a link goes to the entry whose title matches folded: an open one first, then the newest', () => {
  const older = make('Café list');
  const newer = make('  CAFE   list ');
  const done = make('cafe list', finished); // newest of all, but finished
  const onlyDone = make('Archive', finished);
  const index = linkIndex([done, newer, older, onlyDone]);
  const cases = [
    ['cafe list', newer], ['Café List', newer], [' café  LIST ', newer], ['archive', onlyDone], ['cafe', null], ['', null],
  ];
  for (const [title, want] of cases) assert.equal(linkTarget(index, title), want?.id ?? null, JSON.stringify(title));
  assert.equal(titleKey(' Ünïcode\tTitle '), 'unicode title');
});

test('"linked from" lists each linking entry once, leaves out links in code and to itself, and follows changes', () => {
  const target = make('Rome');
  const a = make('Packing', { description: '[[rome]] and [[Rome|again]] and [[Rome]]' });
  const b = make('Budget', { description: '- [ ] [[ROME]]' });
  const code = make('Snippet', { description: '`[[Rome]]`\n```\n[[Rome]]\n```' });
  const self = make('Rome notes', { description: '[[Rome notes]]' });
  const list = [b, a, code, self, target];
  const [index, targets] = [backlinkIndex(list), linkIndex(list)];
  assert.deepEqual(linkedFrom(index, target), [b.id, a.id]);
  assert.deepEqual(linkedFrom(index, self), []);
  assert.equal(backlinkIndex(list), index, 'the same list, the same index');

  // A change that leaves titles and links alone keeps the indexes; one that adds a link does not.
  const ticked = stepped(list, b, { ...b, description: '- [x] [[ROME]]' });
  assert.ok(backlinkIndex(ticked) === index && linkIndex(ticked) === targets);
  const linked = stepped(ticked, ticked[2], { ...code, description: 'now [[rome]]' });
  assert.deepEqual(linkedFrom(backlinkIndex(linked), target), [b.id, a.id, code.id]);
  assert.equal(linkIndex(linked), targets, 'where links go is the same');
  const finishedTarget = stepped(linked, target, { ...target, ...finished });
  const twin = stepped(finishedTarget, null, make('rome'));
  assert.equal(linkTarget(linkIndex(twin), 'Rome'), twin[0].id, 'an open twin goes before the finished one');
  // Only the entry the links go to is linked from them.
  const from = e => linkedFrom(backlinkIndex(twin), e, linkIndex(twin));
  assert.deepEqual([from(twin[0]), from(twin.find(e => e.id === target.id))], [[b.id, a.id, code.id], []]);
});

test('a rename leaves dangling links unless another entry has the old title, and they can be rewritten', () => {
  const renamed = make('Recipes book');
  const a = make('Menu', { description: 'From [[recipes]]' });
  const dangling = list => danglingLinks(linkIndex(list), backlinkIndex(list), 'Recipes');
  assert.deepEqual(dangling([renamed, a]), [a.id]);
  assert.deepEqual(dangling([renamed, a, make('recipes')]), []);
  const cases = [
    ['From [[recipes]] and [[ Recipes |the book]].', 'From [[Cookbook]] and [[Cookbook|the book]].'],
    ['`[[Recipes]]` stays, [[Recipes list]] too, **[[Récipes]]** goes', '`[[Recipes]]` stays, [[Recipes list]] too, **[[Cookbook]]** goes'],
    ['```\n[[Recipes]]\n```\n> [[Recipes]]', '```\n[[Recipes]]\n```\n> [[Cookbook]]'],
    ['nothing here', 'nothing here'],
  ];
  for (const [text, want] of cases) assert.equal(rewriteLinks(text, 'Recipes', 'Cookbook'), want, JSON.stringify(text));
  // A new title that holds what would end a link is written so that it still reads as that title.
  const odd = rewriteLinks('[[Recipes]]', 'Recipes', 'A|B]]C');
  assert.equal(odd, '[[A\\|B\\]\\]C]]');
  assert.equal(linkTarget(linkIndex([make('A|B]]C')]), 'A|B]]C'), `e${n}`);
  assert.deepEqual(linkedFrom(backlinkIndex([make('A|B]]C'), make('x', { description: odd })]), { id: 'none', title: 'A|B]]C' }), [`e${n}`]);

  // Whatever the new title holds, the rewritten link goes to the entry of that title and shows it.
  const titles = ['C:\\', 'C:\\Users\\', 'a\\*b', 'a\\|b', 'a\\]b', 'x [[y', '[draft] (2)', 'Plan\nB', 'Café #1'];
  for (const title of titles) {
    const entry = make(title);
    const text = rewriteLinks('see [[Recipes]] and [[Recipes|this]].', 'Recipes', title);
    assert.deepEqual(entryLinks(text).map(l => linkTarget(linkIndex([entry]), l.title)), [entry.id, entry.id], JSON.stringify(title));
    const shown = parseMarkup(text)[0].content.find(node => node.type === 'entrylink').children.map(c => c.text).join('');
    assert.equal(shown, title.replace(/\s+/g, ' '), JSON.stringify(title));
  }
});
