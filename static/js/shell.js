// The offline shell: the files the page needs to open with no server, which the service worker
// (/sw.js) keeps, and what the page says when the server is not there. Shared by the page and the
// worker; nothing runs on import.

// Said wherever the server cannot be reached: the page answers from the shell, so it can.
export const SERVER_NOT_RUNNING = 'The Quorvet server is not running. Start it with “make run”; this page connects by itself once it is up.';

// A new name whenever the list below changes, so the old copy is dropped on activation.
export const SHELL_CACHE = 'quorvet-shell-v36';

export const SHELL_FILES = [
  '/', '/app.css', '/manifest.webmanifest', '/icon.svg', '/icon-192.png', '/icon-512.png',
  ...['agenda', 'api', 'app', 'backup', 'backupreminder', 'calendar', 'checklist', 'csvimport', 'dates', 'deleted', 'derive', 'description',
      'details', 'dom', 'done', 'duplicate', 'ends', 'entries', 'entryindex', 'entrylinks', 'export', 'filter', 'form', 'habits',
      'heatmap', 'highlight', 'ical', 'imports', 'journal', 'json', 'keys', 'links', 'list', 'markup', 'marks', 'notesimport', 'notice', 'overdue', 'pin', 'priority', 'quickadd', 'quickparse',
      'reader', 'recur', 'reminders', 'selection', 'shell', 'shortcuts', 'sort', 'store', 'tags', 'trash', 'urlstate', 'views', 'week', 'weekstart'].map(m => `/js/${m}.js`),
];

// Registers the worker once the page has shown and the browser is idle, so the first view never
// waits for it. A browser without service workers simply has no offline shell.
export function registerShell() {
  if (!('serviceWorker' in navigator)) return;
  const register = () => navigator.serviceWorker.register('/sw.js', { type: 'module', scope: '/' }).catch(() => {});
  const later = () => (typeof requestIdleCallback === 'function' ? requestIdleCallback(register, { timeout: 3000 })
                                                                  : setTimeout(register, 1000));
  if (document.readyState === 'complete') later();
  else addEventListener('load', later, { once: true });
}
