// Request bodies for the entries API and reading its rejections. Pure, no DOM.

// The members an update replaces wholesale; an update must always send all of them, with the
// three the server requires in every body.
export const EDITABLE = ['title', 'description', 'tags', 'frequency', 'event_date', 'details'];

// The largest request body the server takes, in bytes (2 MiB).
export const MAX_BODY_BYTES = 2 * 1024 * 1024;

export function updateBody(entry) {
  return {
    template_type: entry.template_type,
    title: entry.title,
    description: entry.description ?? '',
    tags: entry.tags ?? [],
    frequency: entry.frequency ?? null,
    event_date: entry.event_date ?? null,
    details: entry.details ?? null,
  };
}

const PREFIXES = ['Failed to deserialize the JSON body into the target type: ',
                  'Failed to parse the request body as JSON: '];
const FIELDS = ['template_type', 'title', 'description', 'tags', 'frequency', 'event_date', 'details'];

// The form field a rejection text is about, or null when it concerns the body as a whole.
// The server names the member first ("title: invalid type ..." or "missing field `title`").
export function rejectionField(text) {
  const prefix = PREFIXES.find(p => text.startsWith(p));
  if (!prefix) return null;
  const rest = text.slice(prefix.length);
  const missing = /^missing field `([a-z_]+)`/.exec(rest);
  const path = /^([a-z_]+)(?=[.[:])/.exec(rest);
  const name = missing?.[1] ?? path?.[1];
  return FIELDS.includes(name) ? name : null;
}
