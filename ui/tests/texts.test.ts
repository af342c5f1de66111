import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// Every owner-facing text lives in texts.ts. The application runs on Linux, so its texts name
// the Ctrl key, home folders under /home and the system's package manager, not a Mac's.
const source = readFileSync(join(import.meta.dirname, '../src/texts.ts'), 'utf8');

describe('owner-facing texts', () => {
  it.each([
    ['the Command key', /⌘|\bCmd\b/],
    ['a Mac home folder', /\/Users\//],
  ])('do not name %s', (_what, pattern) => {
    const lines = source.split('\n').filter((line) => pattern.test(line));
    expect(lines).toEqual([]);
  });
});
