import { describe, expect, it } from 'vitest';
import { formatAge, formatClock, formatCount, newId, withOpacity } from '../src/format';

describe('display rules', () => {
  it('formats colours, clocks, counts and ages', () => {
    const cases: [string, string][] = [
      [withOpacity('#ff8000', 0.5), 'rgba(255,128,0,0.5)'],
      [formatClock(61_999), '01:01'],
      [formatClock(-5), '00:00'],
      [formatClock(3_600_000), '60:00'],
      [formatCount(999), '999'],
      [formatCount(1_000), '1.0K'],
      [formatCount(1_250_000), '1.3M'],
      [formatAge(59_400), '59s'],
      [formatAge(-10), '0s'],
      [formatAge(60_000), '1m'],
      [formatAge(7_200_000), '2h'],
    ];
    for (const [got, want] of cases) expect(got).toBe(want);
  });

  it('makes 8-character ids from random UUIDs', () => {
    const ids = new Set(Array.from({ length: 50 }, newId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}$/);
  });
});
