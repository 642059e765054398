// SPDX-License-Identifier: MIT
// One certificate: every field as the printed form names it, the goods lines as a table, who holds it,
// its history, and the actions its state allows the officer now.
import { get, post } from './api.js';
import { auto, h, ltr, table } from './dom.js';
import { dateTime, duration, waitingSeconds } from './format.js';
import { language, pick, t } from './i18n.js';
import { actionOf, awaitsChamber, limits, stateWord } from './meta.js';
import { stateBadge } from './queue.js';

function summary(cert, account) {
  const holder = cert.holder
    ? (cert.holder.id === account.id ? t('cert.heldByYou') : auto(cert.holder.name))
    : (awaitsChamber(cert.state) ? t('cert.free') : '');
  const item = (label, value, id) => [h('dt', {}, label), h('dd', { id }, value)];
  return h('dl', { class: 'summary' },
    item(t('cert.company'), [ltr(cert.company?.registration ?? ''), ' ', auto(pick(cert.company?.nameAr, cert.company?.nameEn))]),
    item(t('cert.issued'), cert.issuedNumber ? ltr(cert.issuedNumber) : '-', 'issued-number'),
    item(t('cert.language'), t(`cert.lang${cert.language === 1 ? 1 : 0}`)),
    cert.firstSubmittedAt && cert.firstSubmittedAt !== cert.submittedAt
      ? item(t('cert.firstSubmitted'), ltr(dateTime(cert.firstSubmittedAt)), 'first-submitted') : null,
    item(t('cert.submitted'), ltr(dateTime(cert.submittedAt)), 'submitted'),
    cert.decidedAt && !awaitsChamber(cert.state) ? item(t('cert.decided'), ltr(dateTime(cert.decidedAt))) : null,
    awaitsChamber(cert.state) ? item(t('cert.waiting'), duration(waitingSeconds(cert))) : null,
    holder ? item(t('queue.holder'), holder, 'holder') : null,
    cert.reason ? item(t('cert.reason'), auto(cert.reason), 'reason') : null);
}

/** A box of the printed form: one that has a printed name (the others are the record's own keys). */
function printed(field) {
  return Boolean(field.ar || field.en);
}

function fields(cert) {
  return h('dl', { class: 'fields', id: 'fields' }, cert.fields.filter(printed).map((f) => [
    h('dt', { 'data-name': f.name }, pick(f.ar, f.en)),
    h('dd', { 'data-name': f.name }, auto(f.text ?? '')),
  ]));
}

/** A goods line's box by its family: QUANTITY_2 is QUANTITY; "الكمية - الصنف الثاني" heads as "الكمية". */
function family(cell) {
  const head = (text) => (text || '').split(' - ')[0];
  return { key: cell.name.replace(/_\d+$/, ''), ar: head(cell.ar), en: head(cell.en) };
}

function lines(cert) {
  // The columns are the printed boxes that hold something on some line, in the order they first come.
  const columns = [];
  for (const line of cert.lines)
    for (const cell of line.cells)
      if (printed(cell) && cell.text && !columns.some((c) => c.key === family(cell).key)) columns.push(family(cell));
  const rows = cert.lines.map((line) => h('tr', {},
    h('td', {}, ltr(String(line.number))),
    columns.map((column) => {
      const cell = line.cells.find((c) => family(c).key === column.key);
      return h('td', { 'data-name': column.key }, auto(cell?.text ?? ''));
    })));
  return table('lines', [t('cert.line'), ...columns.map((c) => pick(c.ar, c.en))], rows);
}

/** The boxes a company's change altered: each by its printed name, with its value before and after. */
function changedBoxes(entry) {
  if (!entry.changes?.length) return null;
  return h('ul', { class: 'changed-boxes' }, entry.changes.map((box) => h('li', { 'data-name': box.name },
    h('span', { class: 'box-name' }, pick(box.ar, box.en) || box.name), ': ',
    h('del', {}, auto(box.before || '-')), ` ${language() === 'ar' ? '←' : '→'} `,
    h('ins', {}, auto(box.after || '-')))));
}

function history(cert) {
  const rows = cert.history.map((entry) => h('tr', {},
    h('td', {}, ltr(dateTime(entry.at))),
    h('td', {}, auto(entry.actor ?? ''), ' ', h('span', { class: 'role' }, `(${t(`role.${entry.role}`)})`)),
    h('td', {}, ltr(entry.address ?? '')),
    h('td', {}, t(`action.${entry.action}`)),
    h('td', {}, entry.to ? [entry.from ? `${stateWord(entry.from)} ${language() === 'ar' ? '←' : '→'} ` : '', stateWord(entry.to)] : ''),
    h('td', { class: 'reason' }, auto(entry.reason ?? ''), changedBoxes(entry))));
  return table('history', ['cert.at', 'cert.actor', 'cert.address', 'cert.action', 'cert.change', 'cert.why']
    .map((key) => t(key)), rows);
}

/** Asks for confirmation (and the reason, where one is needed), then does the action. */
function confirmAction(ctx, cert, action) {
  const needsReason = Boolean(actionOf(action)?.reason);
  const reason = needsReason
    ? h('textarea', { id: 'reason', name: 'reason', maxlength: limits().reason, rows: 4, dir: 'auto' })
    : null;
  const error = h('p', { class: 'form-error', role: 'alert' });
  const dialog = h('dialog', { class: 'confirm', id: 'confirm' });
  const form = h('form', { method: 'dialog' },
    h('p', {}, t('cert.confirmText', t(`action.${action}`))),
    needsReason ? [h('label', { for: 'reason' }, t('cert.reasonLabel')), reason] : null,
    error,
    h('div', { class: 'buttons' },
      h('button', { type: 'submit', id: 'confirm-yes', class: action === 'issue' ? null : 'danger' }, t('cert.confirm')),
      h('button', { type: 'button', id: 'confirm-no', class: 'secondary', onclick: () => dialog.close() },
        t('cert.cancel'))));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (needsReason && !reason.value.trim()) {
      error.textContent = t('cert.reasonMissing');
      reason.focus();
      return;
    }
    dialog.close();
    try {
      const result = await post(`certificates/${Number(cert.id)}/${action}`, needsReason ? { reason: reason.value } : {});
      ctx.notify(result.issuedNumber && action === 'issue' ? t('cert.issuedAs', result.issuedNumber)
        : t('cert.done', t(`action.${action}`)));
    } catch (failure) {
      ctx.failed(failure);
    }
    // Drawn again either way: what failed may have failed because the certificate changed meanwhile.
    ctx.reload();
  });
  dialog.append(form);
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  (reason ?? dialog.querySelector('#confirm-yes')).focus();
}

function actions(ctx, cert) {
  if (!cert.actions.length) return h('p', { class: 'actions muted', id: 'actions' }, t('cert.noActions'));
  return h('div', { class: 'actions', id: 'actions' }, cert.actions.map((action) => h('button', {
    type: 'button', id: `action-${action}`, 'data-action': action,
    class: ['reject', 'revoke'].includes(action) ? 'danger' : (action === 'release' ? 'secondary' : null),
    onclick: () => confirmAction(ctx, cert, action),
  }, t(`action.${action}`))));
}

export async function renderCertificate(ctx, id) {
  const cert = await get(`certificates/${Number(id)}`);
  // Drawn again when it changed (another officer took or decided it, its company changed it).
  ctx.follow((changes) => {
    if (changes.some((change) => !change || change.certificate === cert.id)) ctx.redraw();
  });
  return [
    h('p', {}, h('a', { href: '#/queue', id: 'back' }, t('cert.back'))),
    h('div', { class: 'title-row' }, h('h1', { id: 'certificate-title' }, t('cert.title', cert.id)),
      stateBadge(cert.state, cert.stateWord)),
    summary(cert, ctx.account),
    actions(ctx, cert),
    h('h2', {}, t('cert.fields')),
    fields(cert),
    cert.lines.length ? [h('h2', {}, t('cert.lines')), lines(cert)] : null,
    h('h2', {}, t('cert.history')),
    history(cert),
  ];
}
