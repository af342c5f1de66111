import { texts } from '../texts';

/** The answer of `update_check`. */
export interface UpdateCheckResult {
  current?: string;
  available?: boolean;
  disabled?: boolean;
  version?: string;
  notes?: string;
  date?: number | null;
}

/** The payload of the event "update": download progress, then install, then restart. */
export interface UpdateProgress {
  state: string;
  done?: number;
  total?: number | null;
  version?: string;
}

/** The bar while the download's size is unknown, so that it still shows that something moves. */
const unknownTotalPercent = 8;
const bytesPerMiB = 1_048_576;

function mib(bytes: number): string {
  return (bytes / bytesPerMiB).toFixed(1);
}

/** The progress bar's fill in percent and the status line under it. */
export function progressView(progress: UpdateProgress): { percent: number; line: string } {
  if (progress.state === 'install') return { percent: 100, line: texts.updateVerifying };
  if (progress.state === 'restart') return { percent: 100, line: texts.updateRestarting };
  const done = progress.done ?? 0;
  const total = progress.total;
  if (!total) return { percent: unknownTotalPercent, line: texts.updateDownloading(mib(done), null) };
  return { percent: Math.min(100, Math.round((done / total) * 100)), line: texts.updateDownloading(mib(done), mib(total)) };
}

/**
 * A note as the widget shows it: a failure ending in the updater's own words in parentheses
 * shows only the Thai part before them (the whole note stays in the tooltip).
 */
export function shortNote(note: string): string {
  const open = note.indexOf('(');
  if (!note.endsWith(')') || open < 0) return note;
  return note.slice(0, open).trimEnd();
}

/** Whether an event payload is a progress report the widget can show. */
export function isProgress(payload: unknown): payload is UpdateProgress {
  return typeof payload === 'object' && payload !== null && typeof (payload as UpdateProgress).state === 'string';
}
