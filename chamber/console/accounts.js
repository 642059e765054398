// SPDX-License-Identifier: MIT
// Accounts: the office's staff and the companies, the admins' pages: they list, add, deactivate
// and reset passwords (the server refuses anyone else).
import { ApiError, get, post } from './api.js';
import { auto, h, ltr, table } from './dom.js';
import { t } from './i18n.js';
import { limits } from './meta.js';

/** A modal form; `fields` are its inputs, `run` gets the form's data and does the change. */
function ask(ctx, title, fields, run) {
  const error = h('p', { class: 'form-error', role: 'alert' });
  const dialog = h('dialog', { class: 'confirm', id: 'confirm' });
  const form = h('form', {}, h('p', {}, title), fields, error,
    h('div', { class: 'buttons' },
      h('button', { type: 'submit', id: 'confirm-yes' }, t('cert.confirm')),
      h('button', { type: 'button', class: 'secondary', id: 'confirm-no', onclick: () => dialog.close() },
        t('cert.cancel'))));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    try {
      const message = await run(new FormData(form));
      dialog.close();
      ctx.notify(message);
      ctx.reload();
    } catch (failure) {
      if (failure instanceof ApiError && failure.status === 400) {
        error.textContent = t('error.input', failure.message);
        return;
      }
      dialog.close();
      ctx.failed(failure);
    }
  });
  dialog.append(form);
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  dialog.querySelector('input')?.focus();
}

function passwordField(minLength) {
  return h('label', { class: 'field' }, h('span', {}, t('accounts.newPassword')),
    h('input', { type: 'password', name: 'password', id: 'new-password', required: true, minlength: minLength,
      autocomplete: 'new-password' }));
}

function rowButtons(ctx, kind, row, label, minLength) {
  if (!ctx.account.admin || !row.active) return '';
  return h('div', { class: 'buttons' },
    h('button', { type: 'button', class: 'secondary small', 'data-do': 'password',
      onclick: () => ask(ctx, `${t('accounts.resetPassword')}: ${label}`, passwordField(minLength),
        async (data) => {
          await post(`${kind}/${Number(row.id)}/password`, { password: data.get('password') });
          return t('accounts.passwordSet');
        }) }, t('accounts.resetPassword')),
    h('button', { type: 'button', class: 'danger small', 'data-do': 'deactivate',
      onclick: () => ask(ctx, t('accounts.confirmDeactivate', label), null, async () => {
        await post(`${kind}/${Number(row.id)}/deactivate`, {});
        return t('accounts.deactivated');
      }) }, t('accounts.deactivate')));
}

function addForm(ctx, id, title, inputs, submit) {
  const error = h('p', { class: 'form-error', role: 'alert' });
  const form = h('form', { class: 'add', id }, h('h2', {}, title), h('div', { class: 'row' }, inputs,
    h('button', { type: 'submit' }, t('accounts.add'))), error);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    error.textContent = '';
    try {
      await submit(new FormData(form));
      ctx.notify(t('accounts.added'));
      ctx.reload();
    } catch (failure) {
      if (failure instanceof ApiError && failure.status === 409) error.textContent = t('accounts.taken');
      else if (failure instanceof ApiError && failure.status === 400) error.textContent = t('error.input', failure.message);
      else ctx.failed(failure);
    }
  });
  return form;
}

function input(name, label, attributes = {}) {
  return h('label', { class: 'field' }, h('span', {}, label),
    h('input', { name, required: true, dir: 'auto', ...attributes }));
}

const yesNo = (value) => t(value ? 'accounts.yes' : 'accounts.no');

export async function renderStaff(ctx) {
  const { rows } = await get('staff');
  const body = rows.map((row) => h('tr', { 'data-id': row.id, class: row.active ? null : 'inactive' },
    h('td', {}, ltr(row.login)), h('td', {}, auto(row.name)), h('td', {}, yesNo(row.admin)),
    h('td', {}, yesNo(row.active)), h('td', {},
      rowButtons(ctx, 'staff', row, row.login, limits().staffPassword))));
  return [
    h('h1', {}, t('accounts.staffTitle')),
    table('accounts', ['accounts.login', 'accounts.name', 'accounts.admin', 'accounts.active', 'accounts.actions']
      .map((key) => t(key)), body),
    ctx.account.admin ? addForm(ctx, 'add-staff', t('accounts.addStaff'), [
      input('login', t('accounts.login'), { autocomplete: 'off', dir: 'ltr' }),
      input('name', t('accounts.name')),
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'admin', value: '1' }), t('accounts.admin')),
      input('password', t('accounts.password'), { type: 'password', minlength: limits().staffPassword,
        autocomplete: 'new-password' }),
    ], (data) => post('staff', { login: data.get('login'), name: data.get('name'), admin: data.get('admin') === '1',
      password: data.get('password') })) : null,
  ];
}

export async function renderCompanies(ctx) {
  const { rows } = await get('companies');
  const body = rows.map((row) => h('tr', { 'data-id': row.id, class: row.active ? null : 'inactive' },
    h('td', {}, ltr(String(row.registration))), h('td', {}, auto(row.nameAr)), h('td', {}, auto(row.nameEn)),
    h('td', {}, yesNo(row.active)), h('td', {},
      rowButtons(ctx, 'companies', row, String(row.registration), 1))));
  return [
    h('h1', {}, t('accounts.companiesTitle')),
    table('accounts', ['accounts.registration', 'accounts.nameAr', 'accounts.nameEn', 'accounts.active',
      'accounts.actions'].map((key) => t(key)), body),
    ctx.account.admin ? addForm(ctx, 'add-company', t('accounts.addCompany'), [
      input('registration', t('accounts.registration'), { dir: 'ltr', inputmode: 'numeric' }),
      input('nameAr', t('accounts.nameAr'), { dir: 'rtl' }),
      input('nameEn', t('accounts.nameEn'), { dir: 'ltr' }),
      input('password', t('accounts.password'), { type: 'password', autocomplete: 'new-password' }),
    ], (data) => post('companies', { registration: data.get('registration'), nameAr: data.get('nameAr'),
      nameEn: data.get('nameEn'), password: data.get('password') })) : null,
  ];
}
