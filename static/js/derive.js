// Values worked out from a list of entries, kept per list and carried over from one list to the
// next. Lists are never changed in place: a change makes a new array. Where a new list is an older
// one with a single entry replaced, added at the front or taken out, that step is noted with the
// new list, so a value kept for the older list can be brought up to date from the one entry that
// changed instead of going through every entry again. Pure, no DOM.

const steps = new WeakMap(); // list -> { from, old, next }: `old` is null for an entry added at the front, `next` null for one taken out

// Notes that `list` is `from` with `old` replaced by `next` (either may be null, see above);
// answers `list`.
export function noted(list, from, old, next) {
  steps.set(list, { from, old, next });
  return list;
}

export function stepOf(list) {
  return steps.get(list) ?? null;
}

// `from` with `old` replaced by `next`, `next` added at the front (old null) or `old` taken out
// (next null), as a new noted list; null when `old` is not in `from`.
export function stepped(from, old, next) {
  if (old === null) return noted([next, ...from], from, null, next);
  const i = from.indexOf(old);
  if (i < 0) return null;
  const list = from.slice();
  if (next === null) list.splice(i, 1);
  else list[i] = next;
  return noted(list, from, old, next);
}

// How far back a value is looked for before it is worked out afresh.
const MAX_STEPS = 32;

// A function of a list (and further arguments) whose answers are kept per list. `make(list, ...args)`
// works the answer out; `carry(value, step, list, ...args)` brings the answer for `step.from` up to
// date for `list`, or answers undefined when it cannot. `fresh(value, ...args)` says whether a kept
// answer still holds for these arguments (answers that depend on the day, say).
export function perList(make, carry, fresh = () => true) {
  const made = new WeakMap();
  const known = (list, args) => made.has(list) && fresh(made.get(list), ...args);
  return (list, ...args) => {
    if (known(list, args)) return made.get(list);
    const chain = [];
    let at = list;
    while (!known(at, args) && chain.length < MAX_STEPS) {
      const step = steps.get(at);
      if (!step) break;
      chain.push([at, step]);
      at = step.from;
    }
    let value;
    if (known(at, args)) {
      value = made.get(at);
      for (let i = chain.length - 1; i >= 0 && value !== undefined; i -= 1) {
        const [l, step] = chain[i];
        value = carry(value, step, l, ...args);
        if (value !== undefined) made.set(l, value);
      }
    }
    if (value === undefined) value = make(list, ...args);
    made.set(list, value);
    return value;
  };
}

// For a list that holds the members of a source list that `keep` lets through, in its order:
// the list for the source after `step`, or undefined when that needs the whole source (an entry
// that comes into the list somewhere in the middle). `list` is the source after the step.
export function carryFilter(derived, step, list, keep) {
  const { from, old, next } = step;
  const was = old !== null && keep(old);
  const is = next !== null && keep(next);
  if (!was && !is) return derived;
  const all = derived === from; // everything was let through: keep answering the source itself
  if (was && is) return all ? list : stepped(derived, old, next) ?? undefined;
  if (was) return all && next === null ? list : stepped(derived, old, null) ?? undefined;
  if (old === null) return all ? list : stepped(derived, null, next);
  return undefined;
}
