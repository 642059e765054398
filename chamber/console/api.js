// SPDX-License-Identifier: MIT
// The staff API (chamber/staff/StaffApi.h) as the console calls it: same origin, the session in its HttpOnly
// cookie, the CSRF token on every change, JSON both ways.

let csrfToken = '';

/** A refused or failed call: the HTTP status, the server's text, and Retry-After's seconds if any. */
export class ApiError extends Error {
  constructor(status, text, retryAfter) {
    super(text);
    this.status = status;
    this.retryAfter = retryAfter;
  }
}

export function setCsrf(token) {
  csrfToken = token || '';
}

async function call(method, path, body) {
  const headers = { Accept: 'application/json' };
  const init = { method, headers, credentials: 'same-origin', cache: 'no-store', redirect: 'error' };
  if (method !== 'GET') {
    headers['Content-Type'] = 'application/json';
    if (csrfToken) headers['X-CSRF-Token'] = csrfToken;
    init.body = JSON.stringify(body ?? {});
  }
  let response;
  try {
    response = await fetch(`api/${path}`, init);
  } catch {
    throw new ApiError(0, 'network');
  }
  let data = null;
  try {
    data = await response.json();
  } catch {
    data = null;
  }
  if (!response.ok) {
    const retry = Number(response.headers.get('Retry-After'));
    throw new ApiError(response.status, data && typeof data.error === 'string' ? data.error : '',
      Number.isFinite(retry) ? retry : null);
  }
  return data;
}

export function get(path) {
  return call('GET', path);
}

export function post(path, body) {
  return call('POST', path, body);
}

/** The address of a download (CSV) under the API, with its query. */
export function downloadUrl(path, params) {
  const query = new URLSearchParams(params).toString();
  return `api/${path}${query ? `?${query}` : ''}`;
}
