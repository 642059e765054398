// SPDX-License-Identifier: MIT
// The login page: an officer's or admin's login and password.
import { ApiError, post } from './api.js';
import { h } from './dom.js';
import { t } from './i18n.js';

export function renderLogin(root, ctx) {
  const login = h('input', { id: 'login', name: 'login', autocomplete: 'username', required: true, dir: 'auto' });
  const password = h('input', { id: 'password', name: 'password', type: 'password',
    autocomplete: 'current-password', required: true, dir: 'auto' });
  const message = h('p', { class: 'form-error', role: 'alert', id: 'login-error' });
  const submit = h('button', { type: 'submit', id: 'login-submit' }, t('login.submit'));
  const form = h('form', { class: 'login', id: 'login-form' },
    h('h1', {}, t('login.title')),
    h('label', { for: 'login' }, t('login.login')), login,
    h('label', { for: 'password' }, t('login.password')), password,
    message, submit);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    message.textContent = '';
    submit.disabled = true;
    try {
      const answer = await post('login', { login: login.value, password: password.value });
      ctx.loggedIn(answer.account, answer.csrf);
    } catch (error) {
      submit.disabled = false;
      password.value = '';
      if (error instanceof ApiError && error.status === 401) message.textContent = t('login.wrong');
      else if (error instanceof ApiError && error.status === 429)
        message.textContent = t('login.throttled', error.retryAfter ?? '');
      else ctx.failed(error);
    }
  });
  root.append(form);
  login.focus();
}
