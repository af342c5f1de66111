import { texts } from '../texts';
import { cellText, isNull } from './cells';

/** Narrowest column, in characters of the grid's monospace font. */
const fewestChars = 4;
/** Widest column before its values wrap (a 64-character hash still fits on one line). */
const mostChars = 64;

function longestLine(text: string): number {
  let longest = 0;
  for (const line of text.split('\n')) longest = Math.max(longest, [...line].length);
  return longest;
}

/**
 * The widths of a result grid's columns, in characters: each as wide as its name or its
 * longest value (NULL shown as its word), within the bounds above. Measured over every row, so
 * rows drawn later as the list scrolls fit the header drawn first.
 */
export function resultColumnChars(columns: readonly string[], rows: readonly (readonly unknown[])[]): number[] {
  const widths = columns.map((name) => longestLine(name));
  for (const row of rows) {
    for (let i = 0; i < columns.length; i++) {
      const value = row[i];
      const shown = isNull(value) ? texts.dataNull : cellText(value);
      if (shown.length > widths[i]) widths[i] = Math.max(widths[i], longestLine(shown));
    }
  }
  return widths.map((chars) => Math.min(mostChars, Math.max(fewestChars, chars)));
}

/** The grid's column template: each width in characters plus the cell's padding. */
export function resultGridTemplate(chars: readonly number[]): string {
  return chars.map((n) => `calc(${n}ch + 13px)`).join(' ');
}
