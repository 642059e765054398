// SPDX-License-Identifier: MIT
// The chamber's states, actions and limits as the server describes them (GET meta): the console names,
// colours and checks states and actions only through this module.
import { get } from './api.js';
import { pick } from './i18n.js';

let meta = null;

/** Asks the server once per page load; the pages are drawn after it. */
export async function loadMeta() {
  if (!meta) meta = await get('meta');
  return meta;
}

/** Every state, in the server's order. */
export function states() {
  return meta?.states ?? [];
}

export function stateOf(id) {
  return states().find((s) => s.id === id) ?? null;
}

/** The state's word in the current language; empty for an id that names none. */
export function stateWord(id) {
  const state = stateOf(id);
  return state ? pick(state.ar, state.en) : '';
}

/** Whether a certificate in this state waits for the chamber (its waiting time counts). */
export function awaitsChamber(id) {
  return Boolean(stateOf(id)?.awaitsChamber);
}

export function actionOf(name) {
  return (meta?.actions ?? []).find((a) => a.name === name) ?? null;
}

/** The printed form of a certificate's language (0 Arabic, 1 English): its boxes in order and its goods
 *  table's columns. */
export function printedForm(language) {
  return (meta?.forms ?? []).find((form) => form.language === language) ?? { boxes: [], goods: [] };
}

/** The limits the server keeps to: reason, pageSize, largestPageSize, staffPassword, decisionDays. */
export function limits() {
  return meta?.limits ?? {};
}
