// SPDX-License-Identifier: MIT
// The queue: every certificate the companies sent, filtered, searched and paged; newest first.
import { downloadUrl, get } from './api.js';
import { auto, code, h, ltr, measure, table } from './dom.js';
import { amount, dateTime, duration, waitingSeconds } from './format.js';
import { count, language, pick, t } from './i18n.js';
import { awaitsChamber, limits, stateOf, states } from './meta.js';

const FILTERS = ['state', 'company', 'from', 'to', 'invoice', 'number', 'importer', 'match', 'mine'];
/** Page sizes offered besides the server's default and largest. */
const MORE_SIZES = [25, 100];

/** The page sizes to choose from, smallest first, none above what the server takes. */
function sizes() {
  const { pageSize, largestPageSize } = limits();
  const all = new Set([...MORE_SIZES.filter((n) => n < largestPageSize), pageSize, largestPageSize]);
  return [...all].sort((a, b) => a - b);
}

/** The state word as a badge, coloured by the state's symbol. */
export function stateBadge(id, word) {
  const known = stateOf(id);
  return h('span', { class: `state state-${known?.symbol ?? 'unknown'}` },
    pick(word?.ar ?? known?.ar, word?.en ?? known?.en));
}

/** The filters of the address's query that the API takes, without the paging. */
export function filtersOf(query) {
  const out = {};
  for (const name of FILTERS) {
    const value = query.get(name);
    if (value) out[name] = value;
  }
  return out;
}

function toHash(params) {
  const query = new URLSearchParams(params).toString();
  return `#/queue${query ? `?${query}` : ''}`;
}

function filterForm(filters, companies) {
  const chosen = new Set((filters.state ?? '').split(',').filter(Boolean));
  const stateBoxes = states().map((s) => h('label', { class: 'check' },
    h('input', { type: 'checkbox', name: 'state', value: s.id, checked: chosen.has(String(s.id)) }),
    pick(s.ar, s.en)));
  const input = (name, label, attributes = {}) => h('label', { class: 'field' }, h('span', {}, label),
    h('input', { name, value: filters[name] ?? '', dir: 'auto', ...attributes }));
  const company = h('select', { name: 'company' }, h('option', { value: '' }, t('queue.anyCompany')),
    companies.map((c) => h('option', { value: c.id, selected: String(c.id) === filters.company },
      `${c.registration} - ${pick(c.nameAr, c.nameEn)}`)));
  const form = h('form', { class: 'filters', id: 'filters' },
    h('fieldset', { class: 'states' }, h('legend', {}, t('queue.states')), stateBoxes),
    h('div', { class: 'row' },
      h('label', { class: 'field' }, h('span', {}, t('queue.company')), company),
      input('from', t('queue.from'), { type: 'date' }),
      input('to', t('queue.to'), { type: 'date' }),
      input('invoice', t('queue.invoice'), { type: 'search' }),
      input('number', t('queue.number'), { type: 'search' }),
      input('importer', t('queue.importer'), { type: 'search', id: 'importer-filter' })),
    h('div', { class: 'row' },
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'match', value: 'prefix',
        checked: filters.match === 'prefix' }), t('queue.prefix')),
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'mine', value: '1',
        checked: filters.mine === '1' }), t('queue.mine')),
      h('button', { type: 'submit', id: 'search' }, t('queue.search')),
      h('a', { href: '#/queue', class: 'button secondary' }, t('queue.clear'))));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const data = new FormData(form);
    const params = {};
    const states = data.getAll('state');
    if (states.length) params.state = states.join(',');
    for (const name of ['company', 'from', 'to', 'invoice', 'number', 'importer', 'match', 'mine']) {
      const value = String(data.get(name) ?? '').trim();
      if (value) params[name] = value;
    }
    location.hash = toHash(params);
  });
  return form;
}

function rowOf(row) {
  const link = `#/certificates/${Number(row.id)}`;
  const waiting = awaitsChamber(row.state) ? duration(waitingSeconds(row)) : '';
  return h('tr', { 'data-id': row.id },
    h('td', {}, h('a', { href: link }, ltr(String(row.id)))),
    h('td', {}, stateBadge(row.state, row.stateWord),
      row.changedSinceSeen ? h('span', { class: 'changed', title: t('queue.changed') }, t('queue.changed')) : null),
    h('td', {}, row.issuedNumber ? ltr(row.issuedNumber) : ''),
    h('td', {}, auto(pick(row.company?.nameAr, row.company?.nameEn))),
    h('td', {}, h('a', { href: link }, code(row.invoiceNumber ?? ''))),
    h('td', { class: 'importer' }, auto(row.importer ?? '')),
    h('td', { class: 'number' }, measure(amount(row.total), row.currency)),
    h('td', { class: 'nowrap' }, ltr(dateTime(row.submittedAt))),
    h('td', {}, waiting),
    h('td', { class: 'holder' }, row.holder ? auto(row.holder.name) : ''));
}

function pager(answer, params) {
  const pages = Math.max(1, Math.ceil(answer.total / answer.size));
  const go = (page) => toHash({ ...params, page, size: answer.size });
  const size = h('select', { name: 'size', id: 'page-size' },
    sizes().map((n) => h('option', { value: n, selected: n === answer.size }, n)));
  size.addEventListener('change', () => { location.hash = toHash({ ...params, page: 1, size: size.value }); });
  return h('div', { class: 'pager' },
    answer.page > 1 ? h('a', { href: go(answer.page - 1), class: 'button secondary', id: 'previous' },
      t('queue.previous')) : null,
    h('span', { id: 'page-of' }, t('queue.page', answer.page, pages, count('count.certificates', answer.total))),
    answer.page < pages ? h('a', { href: go(answer.page + 1), class: 'button secondary', id: 'next' },
      t('queue.next')) : null,
    h('label', { class: 'check' }, t('queue.size'), size));
}

export async function renderQueue(ctx) {
  const query = ctx.hashQuery();
  const filters = filtersOf(query);
  const page = Math.max(1, Number(query.get('page')) || 1);
  const size = sizes().includes(Number(query.get('size'))) ? Number(query.get('size')) : limits().pageSize;
  const list = () => get(`certificates?${new URLSearchParams({ ...filters, page, size })}`);
  const [answer, companies] = await Promise.all([list(), get('companies/names')]);
  let shown = rowsAndPager(answer, filters);
  // A change anywhere may move rows in or out of this page: its rows and pager are drawn again, the
  // filters as the officer is typing them stay.
  ctx.follow(async () => {
    try {
      const fresh = rowsAndPager(await list(), filters);
      if (!shown.isConnected) return;
      if (!fresh.isEqualNode(shown)) shown.replaceWith(fresh);
      shown = fresh;
    } catch (error) {
      ctx.failed(error);
    }
  });
  const refresh = h('button', { type: 'button', class: 'secondary', id: 'refresh', onclick: () => ctx.reload() },
    t('queue.refresh'));
  return [
    h('div', { class: 'title-row' }, h('h1', {}, t('queue.title')), refresh,
      h('a', { href: downloadUrl('export/certificates.csv', { ...filters, lang: language() }), download: 'certificates.csv',
        class: 'button secondary', id: 'queue-csv' }, t('queue.csv'))),
    filterForm(filters, companies.rows),
    shown,
  ];
}

/** The page's rows and its pager. */
function rowsAndPager(answer, filters) {
  const headers = ['queue.id', 'queue.state', 'queue.number', 'queue.company', 'queue.invoice', 'queue.importer',
    'queue.total', 'queue.submitted', 'queue.waiting', 'queue.holder'].map((key) => t(key));
  const rows = answer.rows.map(rowOf);
  return h('div', { id: 'queue-rows' },
    rows.length ? table('queue', headers, rows) : h('p', { class: 'empty', id: 'queue-empty' }, t('queue.empty')),
    pager(answer, filters));
}
