// Display rules every view shares.

/** "#rrggbb" with an opacity, as the CSS rgba form of the same colour. */
export function withOpacity(hex: string, opacity: number): string {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!match) return hex;
  const [r, g, b] = match.slice(1).map((part) => parseInt(part, 16));
  return `rgba(${r},${g},${b},${opacity})`;
}

/** A duration as two-digit minutes and seconds, "mm:ss" (seconds floored, never negative). */
export function formatClock(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(total / 60))}:${two(total % 60)}`;
}

/** A count with one decimal and "M" from a million, "K" from a thousand, else plain. */
export function formatCount(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

/** An age: whole seconds "s" under a minute, minutes "m" under an hour, else hours "h". */
export function formatAge(ms: number): string {
  if (ms < 60_000) return `${Math.max(0, Math.round(ms / 1000))}s`;
  if (ms < 3_600_000) return `${Math.floor(ms / 60_000)}m`;
  return `${Math.floor(ms / 3_600_000)}h`;
}

// One formatter for every time shown: toLocaleTimeString would build a new one per call, and
// each holds native locale data until the garbage collector happens to finalize it (megabytes
// for a timeline of 1,500 events).
const timeOfDay = new Intl.DateTimeFormat('th-TH', { hour: '2-digit', minute: '2-digit' });

/** A time of day in the Thai locale, two-digit hours and minutes. */
export function formatTime(ts: number): string {
  return timeOfDay.format(new Date(ts));
}

/** A new id for something the page creates: the first 8 characters of a random v4 UUID. */
export function newId(): string {
  return crypto.randomUUID().slice(0, 8);
}

/** The failure text of a rejected call, as the native side wrote it. */
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
