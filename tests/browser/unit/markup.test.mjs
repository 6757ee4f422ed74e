import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseMarkup } from '../../../static/js/markup.js';

// The blocks of a text in short: p(...), h2(...), ul(li(...) ...), ol3(...) for a list counting
// from 3, q(...), pre(...), hr, check / checkx@line(...); inside them <strong>, <em>, <del>,
// <code>, <a href>, <to Title> for a link to an entry; "|" for a line break.
const inline = nodes => nodes.map(n => {
  if (n.type === 'text') return n.text === '\n' ? '|' : n.text;
  const inner = inline(n.children);
  if (n.type === 'entrylink') return `<to ${n.title}>${inner}</to>`;
  return n.type === 'link' ? `<a ${n.href}>${inner}</a>` : `<${n.type}>${inner}</${n.type}>`;
}).join('');

const blocks = list => list.map(b => {
  switch (b.type) {
    case 'paragraph': return `p(${inline(b.content)})`;
    case 'heading': return `h${b.level}(${inline(b.content)})`;
    case 'list': return `${b.ordered ? `ol${b.start}` : 'ul'}(${b.items.map(i =>
      `li(${inline(i.content)}${i.lists.length ? ` ${blocks(i.lists)}` : ''})`).join(' ')})`;
    case 'quote': return `q(${blocks(b.blocks)})`;
    case 'code': return `pre(${inline(b.content)})`;
    case 'rule': return 'hr';
    case 'check': return `check${b.item.checked ? 'x' : ''}@${b.item.line}(${inline(b.content)})`;
  }
  throw new Error(b.type);
}).join(' ');

const read = text => blocks(parseMarkup(text));

// Every text node, with where it says it comes from.
function texts(list, out = []) {
  for (const b of list) {
    for (const n of [...(b.content ?? []), ...(b.items ?? []).flatMap(i => i.content)]) textNodes(n, out);
    for (const sub of [...(b.blocks ?? []), ...(b.items ?? []).flatMap(i => i.lists)]) texts([sub], out);
  }
  return out;
}
function textNodes(node, out) {
  if (node.type === 'text') out.push(node);
  else for (const c of node.children) textNodes(c, out);
}

const BLOCKS = [
  // Headings: one to three "#" and a space; a tag or a fourth "#" is text.
  ['# One\n## Two\n### Three', 'h1(One) h2(Two) h3(Three)'],
  ['#### Four\n#tag and #another\n# ', 'p(#### Four|#tag and #another|# )'],
  // Paragraphs: blank lines part them, a single line break stays one.
  ['first line\nsecond line\n\n\nnext', 'p(first line|second line) p(next)'],
  ['Text\n# Heading right under it\nmore', 'p(Text) h1(Heading right under it) p(more)'],
  // Bulleted lists, nested by indentation; a line indented under an item goes on with it.
  ['Shopping:\n- milk\n* eggs\n+ bread', 'p(Shopping:) ul(li(milk) li(eggs) li(bread))'],
  ['- a\n  - a1\n    more of a1\n  - a2\n- b', 'ul(li(a ul(li(a1|more of a1) li(a2))) li(b))'],
  ['- a\n\n- b\n\nafter\n- c', 'ul(li(a) li(b)) p(after) ul(li(c))'],
  ['- a\nnot indented', 'ul(li(a)) p(not indented)'],
  ['\t- tabbed\n- back', 'ul(li(tabbed) li(back))'],
  ['-5 degrees\n- \n--- \n-- signed', 'p(-5 degrees|- ) hr p(-- signed)'],
  // Numbered lists keep their first number; one inside text counts from 1 or is text.
  ['1. one\n2) two\n7. seven', 'ol1(li(one) li(two) li(seven))'],
  ['Steps\n3. three\n4. four', 'p(Steps|3. three|4. four)'],
  ['Steps\n1. one\n2. two', 'p(Steps) ol1(li(one) li(two))'],
  ['3. three\n\n4. four', 'ol3(li(three) li(four))'],
  ['1984. A good year\n10.30 meeting\n2024. Moved', 'p(1984. A good year|10.30 meeting|2024. Moved)'],
  ['- bullet\n  1. numbered under it\n- bullet', 'ul(li(bullet ol1(li(numbered under it))) li(bullet))'],
  ['- bullet\n1. numbered', 'ul(li(bullet)) ol1(li(numbered))'],
  // Quotes, nested ones too; a checklist line inside one is text, since ticking could not find it.
  ['> said **this**\n> and that\n\n>> deeper', 'q(p(said <strong>this</strong>|and that)) q(q(p(deeper)))'],
  ['> - [ ] not a box\n>_< no quote\n>', 'q(ul(li([ ] not a box))) p(>_< no quote) q()'],
  // Code between fences shows as written; an unclosed fence is text.
  ['```\n- [ ] not a box\n  **not bold** https://a.example\n```\nafter', 'pre(- [ ] not a box|  **not bold** https://a.example) p(after)'],
  ['```js\nlet a;\n\n```', 'pre(let a;|)'],
  ['```\nno end\n- item', 'p(```|no end) ul(li(item))'],
  // A link to an entry works in any block but code.
  ['# [[Plan]]\n- [ ] call [[Sam]]\n> [[Quote]]\n```\n[[as written]]\n```',
   'h1(<to Plan>Plan</to>) check@1(call <to Sam>Sam</to>) q(p(<to Quote>Quote</to>)) pre([[as written]])'],
  ['---\ntext\n----', 'hr p(text) hr'],
  // Checklist items stay boxes anywhere, with their lines; a bullet not glued to a box is a bullet.
  ['Packing:\n- [ ] tent\n  - [x] **stove**\n+ [ ] map\r\n- [ ]tent', 'p(Packing:) check@1(tent) checkx@2(<strong>stove</strong>) ul(li([ ] map) li([ ]tent))'],
  ['- milk\n- [ ] eggs\n- bread', 'ul(li(milk)) check@1(eggs) ul(li(bread))'],
  ['', ''],
];

test('which lines make which blocks', () => {
  for (const [text, want] of BLOCKS) assert.equal(read(text), want, JSON.stringify(text));
});

const INLINE = [
  ['**bold** *italic* _italic_ `code` ~~struck~~', '<strong>bold</strong> <em>italic</em> <em>italic</em> <code>code</code> <del>struck</del>'],
  ['**bold *and italic* inside**, (*in brackets*)', '<strong>bold <em>and italic</em> inside</strong>, (<em>in brackets</em>)'],
  ['**over\ntwo lines**', '<strong>over|two lines</strong>'],
  ['`**not bold** and https://a.example`', '<code>**not bold** and https://a.example</code>'],
  ['``with ` inside``', '<code>with ` inside</code>'],
  // Links: http, https and mailto only; anything else as typed.
  ['[site](https://a.example/x) [mail](mailto:sam@a.example) [plain](http://a.example)',
   '<a https://a.example/x>site</a> <a mailto:sam@a.example>mail</a> <a http://a.example/>plain</a>'],
  ['[**bold** label](https://a.example/wiki/Thing_(idea))', '<a https://a.example/wiki/Thing_(idea)><strong>bold</strong> label</a>'],
  ['[x](javascript:alert(1)) [y](data:text/html,hi) [z](/relative)', '[x](javascript:alert(1)) [y](data:text/html,hi) [z](/relative)'],
  ['[w](https://a.example/has space)', '[w](<a https://a.example/has>https://a.example/has</a> space)'],
  ['[](https://a.example) [nested [x]](https://a.example)',
   '[](<a https://a.example/>https://a.example</a>) [nested [x]](<a https://a.example/>https://a.example</a>)'],
  // Bare addresses stay links, and markers around them close outside them.
  ['see https://a.example/a_b_c and **https://b.example/q**',
   'see <a https://a.example/a_b_c>https://a.example/a_b_c</a> and <strong><a https://b.example/q>https://b.example/q</a></strong>'],
  ['[https://inner.example](https://outer.example)', '<a https://outer.example/>https://inner.example</a>'],
  // Ordinary text stays as typed.
  ['snake_case_names my_file_v2.txt __init__', 'snake_case_names my_file_v2.txt __init__'],
  ['2 * 3 * 4, 2*3*4, a lone *, 5* stars, ~5 min', '2 * 3 * 4, 2*3*4, a lone *, 5* stars, ~5 min'],
  ['** not bold ** * not italic * _ nor this _ ~~ nor this ~~', '** not bold ** * not italic * _ nor this _ ~~ nor this ~~'],
  ['**unclosed and *unclosed and `unclosed', '**unclosed and *unclosed and `unclosed'],
  ['***three*** ~one~ **', '***three*** ~one~ **'],
  ['*a*b', '*a*b'],
  // An accent written as a mark of its own is part of its word, as a letter written with it is.
  ['caf\u00e9**s** cafe\u0301**s** **caf\u00e9**s **cafe\u0301**s', 'caf\u00e9**s** cafe\u0301**s** **caf\u00e9**s **cafe\u0301**s'],
  ['a*b*', 'a*b*'],
  ['a lone *, 5* stars (* or *) [_x_]', 'a lone *, 5* stars (* or *) [<em>x</em>]'],
  // A backslash shows the marker itself; before anything else it stays.
  ['\\*not italic\\* \\_nor\\_ \\`nor\\` \\[nor](https://a.example)', '*not italic* _nor_ `nor` [nor](<a https://a.example/>https://a.example</a>)'],
  ['C:\\Users\\me \\\\server\\share', 'C:\\Users\\me \\\\server\\share'],
  ['**a \\** b**', '<strong>a ** b</strong>'],
  ['<script>alert(1)</script> <img src=x onerror=alert(1)>', '<script>alert(1)</script> <img src=x onerror=alert(1)>'],
  // Links to entries: the title trimmed, its text shown (or the text after "|"), formatting inside.
  ['see [[Plan]], [[  Week  plan  ]] and [[Plan|**the** plan]]',
   'see <to Plan>Plan</to>, <to Week  plan>Week  plan</to> and <to Plan><strong>the</strong> plan</to>'],
  ['**[[Bold link]]** and *[[a*b]]*', '<strong><to Bold link>Bold link</to></strong> and <em><to a*b>a*b</to></em>'],
  ['[[Title|]] [[a|b|c]] [[x]]]', '<to Title>Title</to> <to a>b|c</to> <to x>x</to>]'],
  // An escaped "]" or "|" stays in the title; an escaped "[[" is text.
  ['[[a\\]]b]] [[x\\|y]] \\[[not]]', '<to a]]b>a]]b</to> <to x|y>x|y</to> [[not]]'],
  // Never closed, closed on another line, or with nothing for a title, it stays as typed.
  ['[[open and [[ ]] and [[|text]] and [[]] and [[over\nlines]]', '[[open and [[ ]] and [[|text]] and [[]] and [[over|lines]]'],
  ['`[[in code]]` [[https://a.example]] [[x]](https://b.example)',
   '<code>[[in code]]</code> <to https://a.example>https://a.example</to> <to x>x</to>(<a https://b.example/>https://b.example</a>)'],
];

test('what marks the text inside a line, and what stays as typed', () => {
  for (const [text, want] of INLINE) assert.equal(read(text), `p(${want})`, JSON.stringify(text));
  // Markers open and close within one block.
  assert.equal(read('**not\n\nbold**'), 'p(**not) p(bold**)');
  assert.equal(read('- *not\n- italic*'), 'ul(li(*not) li(italic*))');
  assert.equal(read('\\# not a heading\n1\\. not a list\n\\- nor this'), 'p(# not a heading|1. not a list|- nor this)');
});

test('every text node is the run of the description it says it comes from', () => {
  const samples = [...BLOCKS, ...INLINE].map(([text]) => text)
    .concat('> quoted **bold**\n>> and *deeper* https://a.example\n> - item\r\n- [ ] box _it_\r\n  1. one\n     two');
  for (const text of samples) {
    for (const node of texts(parseMarkup(text))) {
      if (node.at < 0) assert.equal(node.text, '\n', JSON.stringify(text));
      else assert.equal(text.slice(node.at, node.at + node.text.length), node.text, `${JSON.stringify(text)} at ${node.at}`);
    }
  }
});

test('a long text of markers that never close, and deep quotes, read as text', () => {
  const open = '*a **b _c [e ~~f (g '.repeat(4000);
  const [paragraph, ...more] = parseMarkup(open);
  assert.deepEqual([paragraph.content.length, paragraph.content[0].text === open, more.length], [1, true, 0]);
  const deep = `${'>'.repeat(40)} deep`;
  assert.match(read(deep), /^(q\(){6}p\(>{34} deep\)\){6}$/);
});
