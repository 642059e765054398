// SPDX-License-Identifier: MIT
// The console's live view: while an officer is logged in, one stream of the certificates' changes
// (GET api/changes) for the page that is open; the page redraws what a change touches.

/** How long a page waits for more changes before it redraws once for all of them. */
const SETTLE_MS = 250;
/** After a refused or failed stream (a server stopping), how long before the console tries again. */
const RECONNECT_MS = 3000;

let source = null;
let lastId = '';
let retry = null;
let pageHandler = null;
let sessionEnded = null;

function close() {
  if (source) source.close();
  source = null;
  clearTimeout(retry);
  retry = null;
}

/** Hands a change to the open page (null: anything may have changed). */
function tell(change) {
  if (pageHandler) pageHandler(change);
}

function connect() {
  close();
  // A stream opened again says where the last one stopped; a browser reconnecting by itself sends the
  // last event's id without being told.
  source = new EventSource(lastId ? `api/changes?after=${encodeURIComponent(lastId)}` : 'api/changes');
  source.addEventListener('ready', (event) => {
    lastId = event.lastEventId || lastId;
    document.documentElement.dataset.live = 'ready';
  });
  source.addEventListener('change', (event) => {
    lastId = event.lastEventId || lastId;
    let change = null;
    try {
      change = JSON.parse(event.data);
    } catch {
      return;
    }
    tell(change);
  });
  source.addEventListener('reset', () => tell(null));
  source.addEventListener('end', () => {
    close();
    delete document.documentElement.dataset.live;
    if (sessionEnded) sessionEnded();
  });
  source.addEventListener('error', () => {
    delete document.documentElement.dataset.live;
    if (!source || source.readyState !== EventSource.CLOSED) return;
    // Refused: the session may have ended meanwhile, or the server is stopping.
    close();
    retry = setTimeout(async () => {
      try {
        const me = await fetch('api/me', { credentials: 'same-origin', cache: 'no-store' });
        if (me.status === 401) {
          if (sessionEnded) sessionEnded();
          return;
        }
      } catch {
        // Unreachable for now: try the stream again anyway.
      }
      connect();
    }, RECONNECT_MS);
  });
}

/** Opens the stream unless it is open; `ended` is called when the session has ended. */
export function startLive(ended) {
  sessionEnded = ended;
  if (!source && !retry) connect();
}

export function stopLive() {
  close();
  lastId = '';
  pageHandler = null;
  delete document.documentElement.dataset.live;
}

/** The open page's handler of changes (none: the page does not follow them); bursts are handed over
 *  once they settle, as the list of their changes (a null among them: anything may have changed). */
export function followChanges(handler) {
  if (!handler) {
    pageHandler = null;
    return;
  }
  let waiting = [];
  let timer = null;
  pageHandler = (change) => {
    waiting.push(change);
    clearTimeout(timer);
    timer = setTimeout(() => {
      const changes = waiting;
      waiting = [];
      if (pageHandler) handler(changes);
    }, SETTLE_MS);
  };
}
