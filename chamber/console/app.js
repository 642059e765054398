// SPDX-License-Identifier: MIT
// The console's frame: who is logged in, the navigation, the language switch, and which page the address
// (#/queue, #/certificates/12, ...) shows.
import { ApiError, get, post, setCsrf } from './api.js';
import { h } from './dom.js';
import { applyLanguage, language, setLanguage, t } from './i18n.js';
import { renderLogin } from './login.js';
import { renderQueue } from './queue.js';
import { renderCertificate } from './certificate.js';
import { renderDashboard } from './dashboard.js';
import { renderExports } from './exports.js';
import { renderStaff, renderCompanies } from './accounts.js';
import { loadMeta } from './meta.js';
import { followChanges, startLive, stopLive } from './live.js';

const ROUTES = [
  { pattern: /^#?\/?(queue)?$/, nav: 'queue', render: renderQueue },
  { pattern: /^#\/certificates\/(\d+)$/, nav: 'queue', render: renderCertificate },
  { pattern: /^#\/dashboard$/, nav: 'dashboard', render: renderDashboard },
  { pattern: /^#\/exports$/, nav: 'exports', render: renderExports },
  { pattern: /^#\/staff$/, nav: 'staff', render: renderStaff },
  { pattern: /^#\/companies$/, nav: 'companies', render: renderCompanies },
];

const state = { account: null, rendering: 0 };

const header = document.getElementById('header');
const notice = document.getElementById('notice');
// The page is drawn into #content; #main says which page is drawn (data-shown), and holds the notice too.
const main = document.getElementById('main');
const content = document.getElementById('content');

/** Shows a message above the page; kind "error" or "info". */
function notify(text, kind = 'info') {
  notice.replaceChildren();
  if (!text) return;
  notice.append(h('p', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status' }, text));
}

/** What a failed call means to the officer; a lost session leads back to the login. */
function failed(error) {
  if (!(error instanceof ApiError)) {
    notify(t('error.server', String(error)), 'error');
    return;
  }
  switch (error.status) {
    case 0: return notify(t('error.network'), 'error');
    case 401:
      state.account = null;
      notify(t('login.ended'), 'error');
      return render();
    case 403: return notify(t('error.forbidden'), 'error');
    case 404: return notify(t('error.notFound'), 'error');
    case 409: return notify(t('error.conflict'), 'error');
    case 429: return notify(t('error.throttled'), 'error');
    case 400:
    case 415: return notify(t('error.input', error.message), 'error');
    default: return notify(t('error.server', error.status), 'error');
  }
}

function route() {
  const hash = location.hash.split('?')[0];
  for (const candidate of ROUTES) {
    const match = hash.match(candidate.pattern);
    if (match) return { ...candidate, params: match.slice(1) };
  }
  return { ...ROUTES[0], params: [] };
}

/** The query part of the address (#/queue?state=1&page=2). */
export function hashQuery() {
  const at = location.hash.indexOf('?');
  return new URLSearchParams(at < 0 ? '' : location.hash.slice(at + 1));
}

function navLink(key, target, current) {
  return h('a', { href: target, class: current === key ? 'current' : null,
    'aria-current': current === key ? 'page' : null, id: `nav-${key}` }, t(`nav.${key}`));
}

function renderHeader(current) {
  const account = state.account;
  const languageButton = h('button', { type: 'button', id: 'language', class: 'link',
    lang: language() === 'ar' ? 'en' : 'ar', onclick: () => { setLanguage(language() === 'ar' ? 'en' : 'ar'); render(); } },
  t('app.switch'));
  const items = [h('span', { class: 'brand' }, t('app.title'))];
  if (account) {
    // The office's staff and the companies are the admins' pages; the API refuses them to others too.
    items.push(h('nav', { 'aria-label': t('app.navigation') }, navLink('queue', '#/queue', current),
      navLink('dashboard', '#/dashboard', current), navLink('exports', '#/exports', current),
      account.admin ? [navLink('staff', '#/staff', current), navLink('companies', '#/companies', current)] : null));
    items.push(h('span', { class: 'who', id: 'who' },
      t('app.signedIn', account.name), account.admin ? ` (${t('app.admin')})` : ''));
    items.push(h('button', { type: 'button', id: 'logout', class: 'link', onclick: logout }, t('app.logout')));
  }
  items.push(languageButton);
  header.replaceChildren(...items);
}

async function logout() {
  try {
    await post('logout', {});
  } catch (error) {
    if (!(error instanceof ApiError) || error.status !== 401) return failed(error);
  }
  state.account = null;
  setCsrf('');
  stopLive();
  notify('');
  render();
}

/** The session ended elsewhere (a password change, deactivation, its time): back to the login. */
function sessionEnded() {
  stopLive();
  state.account = null;
  notify(t('login.ended'), 'error');
  render();
}

/** The context a page works with. */
function context() {
  return {
    account: state.account,
    notify,
    failed,
    hashQuery,
    reload: render,
    redraw,
    follow: followChanges,
    loggedIn(account, csrf) {
      state.account = account;
      setCsrf(csrf);
      notify('');
      render();
    },
  };
}

/** Marks the page as drawn: which page it is (for tests that wait for it), and when (a User Timing mark
 *  that the benchmark reads). */
function shown(what) {
  main.dataset.shown = what;
  performance.mark('console-shown');
}

/** Draws the page the address names; a page still loading when another is asked for is dropped. */
export async function render() {
  applyLanguage();
  const ticket = ++state.rendering;
  delete main.dataset.shown;
  followChanges(null);
  if (!state.account) {
    stopLive();
    renderHeader(null);
    content.replaceChildren();
    renderLogin(content, context());
    shown('login');
    return;
  }
  startLive(sessionEnded);
  const target = route();
  renderHeader(target.nav);
  const page = h('div', { class: 'page', 'aria-busy': 'true' }, h('p', { class: 'loading' }, t('app.loading')));
  content.replaceChildren(page);
  try {
    await loadMeta();
    const content = await target.render(context(), ...target.params);
    if (ticket !== state.rendering) return;
    page.replaceChildren(...[content].flat(Infinity).filter((node) => node !== null && node !== undefined));
    page.removeAttribute('aria-busy');
    shown(location.hash || '#/queue');
  } catch (error) {
    if (ticket !== state.rendering) return;
    page.replaceChildren();
    page.removeAttribute('aria-busy');
    failed(error);
    shown(location.hash || '#/queue');
  }
}

/** Draws the open page again where it stands, without its loading state, when what it shows changed. */
async function redraw() {
  const ticket = state.rendering;
  const page = main.querySelector('.page');
  if (!state.account || !page || page.hasAttribute('aria-busy')) return;
  const target = route();
  try {
    const content = await target.render({ ...context(), following: true }, ...target.params);
    if (ticket !== state.rendering) return;
    const fresh = h('div', { class: 'page' },
      ...[content].flat(Infinity).filter((node) => node !== null && node !== undefined));
    if (!fresh.isEqualNode(page)) page.replaceChildren(...fresh.childNodes);
  } catch (error) {
    if (ticket === state.rendering) failed(error);
  }
}

async function start() {
  applyLanguage();
  try {
    const me = await get('me');
    state.account = me.account;
    setCsrf(me.csrf);
  } catch (error) {
    if (!(error instanceof ApiError) || error.status !== 401) failed(error);
  }
  window.addEventListener('hashchange', () => {
    notify('');
    render();
  });
  render();
}

start();
