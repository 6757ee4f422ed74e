// The three views: entry cards, the agenda and the habits. Each renders from plain data and
// reports what the user asks for through the handlers it is given.
import { h, icon, kindHue } from './dom.js';
import { agenda } from './agenda.js';
import { dayKey, formatAgo, formatDateTime, formatDay, formatTime, parseInstant } from './dates.js';
import { canCheckIn, currentStreak, doneDays, isHabit, recentDays, streakText } from './habits.js';
import { isPlain, valueToText } from './details.js';

const DETAIL_PREVIEW = 4;

function kindBadge(kind, key, onKind) {
  return h('button', { type: 'button', class: 'kind', style: { '--hue': kindHue(kind) }, 'data-key': `kind:${key}:${kind}`,
                       title: `Show only ${kind}`, onclick: () => onKind(kind) }, kind || '(no kind)');
}

function habitBlock(entry, today, handlers) {
  const days = doneDays(entry.details);
  const doneToday = days.includes(today);
  const streak = currentStreak(days, today, entry.frequency);
  const recent = recentDays(days, today);
  const usable = canCheckIn(entry.details);
  return h('div', { class: 'habit' },
    h('div', { class: 'habit-row' },
      h('button', { type: 'button', class: doneToday ? 'check done' : 'check', 'aria-pressed': String(doneToday),
                    'data-key': `check:${entry.id}`,
                    disabled: !usable, title: usable ? '' : 'The details of this entry are not an object',
                    onclick: () => handlers.onToggleDone(entry, today) },
        icon('check'), doneToday ? 'Done today' : 'Mark done'),
      h('span', { class: streak ? 'streak on' : 'streak' }, streakText(streak, entry.frequency))),
    h('div', { class: 'days', role: 'img',
               'aria-label': `Done on ${recent.filter(d => d.done).length} of the last ${recent.length} days` },
      recent.map(d => h('span', { class: `day${d.done ? ' done' : ''}${d.key === today ? ' today' : ''}`,
                                  title: d.key }))));
}

function detailPreview(details) {
  if (details === null || typeof details !== 'object' || Array.isArray(details)) return null;
  const plain = Object.entries(details).filter(([, v]) => isPlain(v) && v !== '' && v !== null);
  if (plain.length === 0) return null;
  return h('dl', { class: 'details' },
    plain.slice(0, DETAIL_PREVIEW).map(([k, v]) => h('div', {}, h('dt', {}, k), h('dd', {}, typeof v === 'string' ? v : valueToText(v)))));
}

export function card(entry, now, handlers) {
  const today = dayKey(now);
  const when = parseInstant(entry.event_date);
  const updated = parseInstant(entry.updated_at);
  const created = parseInstant(entry.created_at);
  const title = entry.title || '(untitled)';
  return h('article', { class: 'card', 'data-id': entry.id, style: { '--hue': kindHue(entry.template_type) } },
    h('div', { class: 'card-head' },
      kindBadge(entry.template_type, entry.id, handlers.onKind),
      entry.frequency ? h('span', { class: 'freq' }, icon('repeat'), entry.frequency) : null,
      h('div', { class: 'card-actions' },
        h('button', { type: 'button', class: 'icon-button', 'aria-label': `Edit “${title}”`, title: 'Edit',
                      'data-key': `edit:${entry.id}`,
                      onclick: () => handlers.onEdit(entry) }, icon('edit')),
        h('button', { type: 'button', class: 'icon-button danger', 'aria-label': `Delete “${title}”`, title: 'Delete',
                      onclick: () => handlers.onDelete(entry) }, icon('trash')))),
    h('h3', { class: 'card-title' }, title),
    entry.description ? h('p', { class: 'card-desc' }, entry.description) : null,
    when ? h('p', { class: 'card-when' }, icon('calendar'),
             h('time', { datetime: entry.event_date }, formatDateTime(when))) : null,
    detailPreview(entry.details),
    isHabit(entry) ? habitBlock(entry, today, handlers) : null,
    entry.tags?.length ? h('ul', { class: 'tags', 'aria-label': 'Tags' },
      entry.tags.map(tag => h('li', {}, h('button', { type: 'button', class: 'tag', title: `Show only #${tag}`,
                                                     'data-key': `tag:${entry.id}:${tag}`,
                                                     onclick: () => handlers.onTag(tag) }, `#${tag}`)))) : null,
    h('p', { class: 'card-meta' },
      updated ? h('time', { datetime: entry.updated_at, title: formatDateTime(updated) }, `Updated ${formatAgo(updated, now)}`)
              : created ? h('time', { datetime: entry.created_at, title: formatDateTime(created) }, `Added ${formatAgo(created, now)}`)
              : null));
}

function empty(title, text, action) {
  return h('div', { class: 'empty' }, h('p', { class: 'empty-title' }, title), h('p', {}, text), action ?? null);
}

export function renderCards(container, entries, now, handlers, emptyView) {
  container.replaceChildren(entries.length
    ? h('div', { class: 'cards' }, entries.map(e => card(e, now, handlers)))
    : emptyView);
}

export function renderEntries(container, entries, now, handlers, total) {
  const none = total === 0
    ? empty('Nothing here yet', 'Type a title above and press Enter, or press “n” for the full form.')
    : empty('No entries match', 'Try other words, or clear the filters.',
            h('button', { type: 'button', onclick: handlers.onClearFilters }, 'Clear filters'));
  renderCards(container, entries, now, handlers, none);
}

export function renderHabits(container, entries, now, handlers) {
  const habits = entries.filter(isHabit);
  renderCards(container, habits, now, handlers,
    empty('No habits here', 'Give an entry a frequency (daily, weekly, monthly) to track it here.'));
}

function agendaDay({ day, today, items }, todayKey, handlers) {
  return h('section', { class: today ? 'day-group today' : 'day-group', 'aria-label': formatDay(day, todayKey) },
    h('h3', {}, formatDay(day, todayKey), today ? h('span', { class: 'pill' }, 'today') : null,
      h('span', { class: 'day-date' }, day)),
    h('ul', {}, items.map(({ entry, when }) =>
      h('li', { class: 'agenda-item', 'data-id': entry.id, style: { '--hue': kindHue(entry.template_type) } },
        h('time', { datetime: entry.event_date }, formatTime(when)),
        h('button', { type: 'button', class: 'agenda-title', onclick: () => handlers.onEdit(entry) },
          entry.title || '(untitled)'),
        kindBadge(entry.template_type, entry.id, handlers.onKind)))));
}

export function renderAgenda(container, entries, now, handlers) {
  const { upcoming, past } = agenda(entries, now);
  const todayKey = dayKey(now);
  if (upcoming.length + past.length === 0) {
    container.replaceChildren(empty('Nothing on the agenda', 'Entries with an event date show here, day by day.'));
    return;
  }
  container.replaceChildren(h('div', { class: 'agenda' },
    h('h2', { class: 'agenda-heading' }, 'Upcoming'),
    upcoming.length ? upcoming.map(d => agendaDay(d, todayKey, handlers))
                    : h('p', { class: 'muted' }, 'Nothing ahead.'),
    past.length ? [h('h2', { class: 'agenda-heading' }, 'Past'), past.map(d => agendaDay(d, todayKey, handlers))] : null));
}
