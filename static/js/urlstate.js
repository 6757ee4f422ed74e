// The view and filters kept in the address, so a reload or a bookmark shows the same thing.
// Pure: reads and writes query texts, never touches `location` itself.

export const VIEWS = ['entries', 'agenda', 'calendar', 'habits'];
// `month` is the calendar's month as "YYYY-MM"; empty means the current one. `cal` is "week" when
// the calendar shows a week, `week` that week as the "YYYY-MM-DD" of a day in it (the page writes
// its first day); empty means the current one. `finished` is "1"
// to show the finished entries instead of the open ones, `overdue` "1" to show only the late
// ones; `sort` names an order.
export const SORT_KEYS = ['due', 'updated', 'title', 'priority'];
const KEYS = ['view', 'kind', 'tag', 'q', 'overdue', 'finished', 'sort', 'cal', 'month', 'week'];

export function readState(search) {
  const params = new URLSearchParams(search);
  const view = params.get('view');
  return {
    view: VIEWS.includes(view) ? view : 'entries',
    kind: params.get('kind') ?? '',
    tag: params.get('tag') ?? '',
    q: params.get('q') ?? '',
    month: /^\d{4}-\d{2}$/.test(params.get('month') ?? '') ? params.get('month') : '',
    cal: params.get('cal') === 'week' ? 'week' : '',
    week: /^\d{4}-\d{2}-\d{2}$/.test(params.get('week') ?? '') ? params.get('week') : '',
    overdue: params.get('overdue') === '1' ? '1' : '',
    finished: params.get('finished') === '1' ? '1' : '',
    sort: SORT_KEYS.includes(params.get('sort')) ? params.get('sort') : '',
  };
}

// The query text for a state, "" when everything is at its default; keys in a fixed order.
export function writeState(state) {
  const params = new URLSearchParams();
  for (const key of KEYS) {
    const value = state[key] ?? '';
    if (value !== '' && !(key === 'view' && value === 'entries')) params.set(key, value);
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

export function hasFilters(state) {
  return Boolean(state.kind || state.tag || state.q || state.overdue);
}
