// SPDX-License-Identifier: MIT
// How numbers, amounts, times and durations read in the console: European digits in both languages (as
// on the printed certificate), group separators in amounts.
import { count, language } from './i18n.js';
import { awaitsChamber } from './meta.js';

const SECONDS = { day: 86400, hour: 3600, minute: 60 };

/** "1234.5" reads "1,234.50". */
export function amount(text) {
  const value = Number(text);
  if (text === null || text === undefined || text === '' || !Number.isFinite(value)) return text ?? '';
  return value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

function two(n) {
  return String(n).padStart(2, '0');
}

/** An instant ("2026-03-01T08:00:00Z") in the browser's time zone: "2026-03-01 10:00". */
export function dateTime(iso) {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** A duration in whole units, the two largest that apply: "3 d 4 h", "5 min"; "3 أيام و4 ساعات". */
export function duration(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '';
  let left = Math.max(0, Math.floor(seconds));
  const parts = [];
  for (const [unit, size] of Object.entries(SECONDS)) {
    const n = Math.floor(left / size);
    left -= n * size;
    if (n > 0 || (unit === 'minute' && parts.length === 0)) parts.push(count(`unit.${unit}`, n));
    if (parts.length === 2) break;
  }
  return parts.join(language() === 'ar' ? ' و' : ' ');
}

/** Seconds from submission to decision, or to now while undecided (submitted or in review). */
export function waitingSeconds(row, now = Date.now()) {
  const start = Date.parse(row.submittedAt);
  if (Number.isNaN(start)) return null;
  const end = !awaitsChamber(row.state) && row.decidedAt ? Date.parse(row.decidedAt) : now;
  return (end - start) / 1000;
}

/** Today in the browser's time zone as YYYY-MM-DD, `days` earlier or later. */
export function day(days = 0) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}
