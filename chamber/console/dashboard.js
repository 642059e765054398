// SPDX-License-Identifier: MIT
// The office at a glance: how many certificates are in each state, the one waiting longest, and how long
// a decision takes.
import { get } from './api.js';
import { h, ltr } from './dom.js';
import { duration } from './format.js';
import { count, t } from './i18n.js';
import { limits, states } from './meta.js';
import { stateBadge } from './queue.js';

export async function renderDashboard() {
  const board = await get('dashboard');
  const counts = states().map((s) => h('a', { class: `card state-card-${s.symbol}`, href: `#/queue?state=${s.id}`,
    id: `count-${s.id}` }, stateBadge(s.id), h('span', { class: 'count' }, ltr(String(board.counts?.[s.id] ?? 0)))));
  const longest = board.longestWaiting
    ? h('a', { href: `#/certificates/${Number(board.longestWaiting.id)}`, id: 'longest' },
      t('dash.longestOf', board.longestWaiting.id, duration(board.longestWaiting.seconds)))
    : h('span', { id: 'longest' }, t('dash.none'));
  const median = board.medianDecisionSeconds === null || board.medianDecisionSeconds === undefined
    ? h('span', { id: 'median' }, t('dash.noDecisions', count('count.days', limits().decisionDays)))
    : h('span', { id: 'median' }, duration(board.medianDecisionSeconds), ' - ',
      count('count.decisions', board.decisions));
  return [
    h('h1', {}, t('dash.title')),
    h('h2', {}, t('dash.counts')),
    h('div', { class: 'cards' }, counts),
    h('div', { class: 'cards' },
      h('div', { class: 'card wide' }, h('h2', {}, t('dash.longest')), longest),
      h('div', { class: 'card wide' }, h('h2', {}, t('dash.median', count('count.days', limits().decisionDays))), median)),
  ];
}
