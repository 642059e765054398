// SPDX-License-Identifier: MIT
// One certificate: every box of its printed form in the form's order, the goods lines as the form's table,
// who holds it, its history, and the actions its state allows the officer now.
import { get, post } from './api.js';
import { auto, code, h, ltr, measure, table } from './dom.js';
import { dateTime, duration, waitingSeconds } from './format.js';
import { language, pick, t } from './i18n.js';
import { actionOf, awaitsChamber, limits, printedForm, stateWord } from './meta.js';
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

/** A column of the record by its name (a goods line's from its line's cells). */
function column(cells, name) {
  return cells.find((cell) => cell.name === name) ?? null;
}

/** A column's value in the interface's language: a list's row by its name there, other values as stored. */
function valueOf(cell) {
  if (!cell) return '';
  return cell.names ? pick(cell.names.ar, cell.names.en) : (cell.text ?? '');
}

/** What a box of the printed form shows. */
function boxValue(cert, box) {
  if (box.kind === 'printed') return auto(pick(box.printed.ar, box.printed.en));
  const cell = column(cert.fields, box.column);
  const text = valueOf(cell);
  if (text === '') return '';
  switch (box.kind) {
    case 'date': return ltr(text);
    case 'code': return code(text);
    case 'amount': return measure(text, valueOf(column(cert.fields, box.unit)));
    case 'yesNo': return t(Number(cell.text) ? 'cert.yes' : 'cert.no');
    default: return auto(text);
  }
}

/** Every box of the certificate's printed form, in the form's order, under its printed name. */
function fields(cert, form) {
  return h('dl', { class: 'fields', id: 'fields' }, form.boxes.map((box, i) => {
    const name = box.column ?? `printed-${i}`;
    return [h('dt', { 'data-name': name }, pick(box.ar, box.en)),
      h('dd', { 'data-name': name }, boxValue(cert, box))];
  }));
}

/** A goods line's cell of the form's table: its families' values, each number with its unit. */
function goodsCell(cert, line, goods) {
  const unit = goods.unit
    ? valueOf(column(goods.unitOfCertificate ? cert.fields : line.cells,
      goods.unitOfCertificate ? goods.unit : `${goods.unit}_${line.number}`))
    : '';
  const values = goods.families.map((family) => column(line.cells, `${family}_${line.number}`))
    .filter((cell) => valueOf(cell) !== '');
  // The item and its longer wording (the DESCRIPTION box): one under the other, the latter only when it adds to the item.
  const texts = [...new Set(values.map(valueOf))];
  if (goods.unit) return texts.map((text) => measure(text, unit));
  return texts.map((text, i) => [i > 0 ? h('br') : null, auto(text)]);
}

/** The goods lines as the printed form's table: its columns in its order, numbers with their units. */
function lines(cert, form) {
  const rows = cert.lines.map((line) => h('tr', { 'data-line': line.number },
    h('td', {}, ltr(String(line.number))),
    form.goods.map((goods) => h('td', { 'data-name': goods.families[0] }, goodsCell(cert, line, goods)))));
  return table('lines', [t('cert.line'), ...form.goods.map((goods) => pick(goods.ar, goods.en))], rows);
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
    h('td', { class: 'actor' }, auto(entry.actorNames ? pick(entry.actorNames.ar, entry.actorNames.en) : (entry.actor ?? '')),
      ' ', h('span', { class: 'role' }, `(${t(`role.${entry.role}`)})`)),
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
  // Drawn again after a change, it has not been opened again (the queue's mark of a change stays).
  const cert = await get(`certificates/${Number(id)}${ctx.following ? '?follow=1' : ''}`);
  const form = printedForm(cert.language);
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
    fields(cert, form),
    cert.lines.length ? [h('h2', {}, t('cert.lines')), lines(cert, form)] : null,
    h('h2', {}, t('cert.history')),
    history(cert),
  ];
}
