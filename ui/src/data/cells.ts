import { writeJson } from '../transport/exact_json';

/**
 * A cell as text: empty for null or absent, a text as itself, anything else as compact JSON with
 * its numbers as the database gave them (9007199254740993, 1.0).
 */
export function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  return writeJson(value) ?? '';
}

export function isNull(value: unknown): boolean {
  return value === null || value === undefined;
}

/** Lines the cell editor opens with: as many as the value has, at most 6. */
export function editorLines(text: string): number {
  return Math.min(6, text.split('\n').length);
}

/**
 * A committed cell edit writes only a change: a different text, or a null set or cleared. An
 * empty text on a null cell is a change; NULL on a NULL cell is not.
 */
export function cellChanged(old: unknown, next: string | null): boolean {
  const oldNull = isNull(old);
  if (oldNull !== (next === null)) return true;
  return next !== null && next !== cellText(old);
}

/** A value as indented JSON for reading, numbers exact (a text stays as it is). */
export function prettyValue(value: unknown): string {
  return typeof value === 'string' ? value : writeJson(value, 2) ?? 'null';
}
