// SPDX-License-Identifier: MIT
// Builds the pages' elements. Every text, above all what a company sent, goes in as a text node: nothing
// from the server is ever parsed as markup.

/** An element with attributes (on<event> adds a listener) and children (nodes, or texts as text nodes). */
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith('on')) element.addEventListener(name.slice(2), value);
    else if (name === 'class') element.className = value;
    else if (value === true) element.setAttribute(name, '');
    else element.setAttribute(name, String(value));
  }
  append(element, children);
  return element;
}

/** Appends nodes and texts; null, undefined and false are skipped, arrays flattened. */
export function append(element, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

/** A left-to-right island inside right-to-left text (codes, numbers, dates). */
export function ltr(text) {
  return h('bdi', { dir: 'ltr' }, text);
}

/** A text whose direction follows its own first strong letter (what a company typed). */
export function auto(text) {
  return h('bdi', { dir: 'auto' }, text);
}

/** A code a company typed (an invoice number): its own direction, and never broken at its hyphens. */
export function code(text) {
  return h('bdi', { dir: 'auto', class: 'code' }, text);
}

/** A number and its unit in the page's reading order: "800.00 Litre", and in Arabic "800.00 لتر" read from
 *  the right, the number first; never broken between them. */
export function measure(number, unit) {
  if (number === null || number === undefined || number === '') return '';
  return h('span', { class: 'measure' }, ltr(number), unit ? [' ', auto(unit)] : null);
}

/** A table with a header row and body rows; `cells` of a row are nodes or texts. Each cell carries its
 *  column's heading (data-label), which a narrow screen shows beside it when the rows stand as cards. */
export function table(className, headers, rows) {
  for (const row of [rows].flat(Infinity)) {
    if (!(row instanceof Element)) continue;
    [...row.children].forEach((cell, i) => {
      if (headers[i] !== undefined && !cell.hasAttribute('data-label')) cell.setAttribute('data-label', headers[i]);
    });
  }
  return h('table', { class: className },
    h('thead', {}, h('tr', {}, headers.map((text) => h('th', { scope: 'col' }, text)))),
    h('tbody', {}, rows));
}
