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

/** A table with a header row and body rows; `cells` of a row are nodes or texts. */
export function table(className, headers, rows) {
  return h('table', { class: className },
    h('thead', {}, h('tr', {}, headers.map((text) => h('th', { scope: 'col' }, text)))),
    h('tbody', {}, rows));
}
