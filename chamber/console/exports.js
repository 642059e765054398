// SPDX-License-Identifier: MIT
// Downloads: the certificates of a period (and states) and the audit trail of a period, as CSV.
import { downloadUrl } from './api.js';
import { h } from './dom.js';
import { day } from './format.js';
import { language, pick, t } from './i18n.js';
import { states } from './meta.js';

const DEFAULT_DAYS = 30;

/** A form whose download link follows its inputs. */
function downloadForm(id, title, path, inputs, paramsOf) {
  const link = h('a', { class: 'button', id: `${id}-link`, download: `${path.split('/').pop()}` },
    t('exports.download'));
  const form = h('form', { class: 'download', id }, h('h2', {}, title), inputs, link);
  const update = () => link.setAttribute('href',
    downloadUrl(path, { ...paramsOf(new FormData(form)), lang: language() }));
  form.addEventListener('input', update);
  form.addEventListener('submit', (event) => event.preventDefault());
  update();
  return form;
}

function dateInput(name, label, value) {
  return h('label', { class: 'field' }, h('span', {}, label), h('input', { type: 'date', name, value }));
}

function datesOf(data) {
  const out = {};
  for (const name of ['from', 'to']) if (data.get(name)) out[name] = data.get(name);
  return out;
}

export async function renderExports() {
  const stateChoice = h('select', { name: 'state' }, h('option', { value: '' }, t('exports.anyState')),
    states().map((s) => h('option', { value: s.id }, pick(s.ar, s.en))));
  return [
    h('h1', {}, t('exports.title')),
    downloadForm('export-certificates', t('exports.certificates'), 'export/certificates.csv', [
      dateInput('from', t('queue.from'), day(-DEFAULT_DAYS)), dateInput('to', t('queue.to'), day()),
      h('label', { class: 'field' }, h('span', {}, t('queue.state')), stateChoice),
    ], (data) => ({ ...datesOf(data), ...(data.get('state') ? { state: data.get('state') } : {}) })),
    downloadForm('export-audit', t('exports.audit'), 'export/audit.csv', [
      dateInput('from', t('queue.from'), day(-DEFAULT_DAYS)), dateInput('to', t('queue.to'), day()),
    ], datesOf),
  ];
}
