// Renaming a tag across entries: reading the new name as typed, and the tag list of one entry
// after the rename. Pure, no DOM.

// Tags are separated by commas where they are typed (the form's tag field ends a tag at one), so
// a name holding one could never be typed back.
export const TAG_COMMA = 'A tag cannot hold a comma.';
export const TAG_EMPTY = 'Type the new name of the tag.';

// The name typed, without a leading "#" and the spaces around it; or the reason it cannot be one.
export function readTagName(text) {
  const name = text.trim().replace(/^#/, '').trim();
  if (name.includes(',')) return { error: TAG_COMMA };
  if (!name) return { error: TAG_EMPTY };
  return { name };
}

// `tags` with `from` renamed to `to`, in the same place; where the entry carries `to` already,
// `from` is just dropped, so the two merge without doubling. Tags are told apart by case, as the
// filter tells them. A list without `from` comes back as it is (the same array).
export function renameTag(tags, from, to) {
  if (!tags.includes(from)) return tags;
  let carried = tags.includes(to);
  const renamed = [];
  for (const tag of tags) {
    if (tag !== from) renamed.push(tag);
    else if (!carried) {
      renamed.push(to);
      carried = true;
    }
  }
  return renamed;
}
