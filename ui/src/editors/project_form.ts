import type { Settings } from '../types';

/** The hop limit from the typed text: 1 for an empty or zero entry, else held within 1–100. */
export function maxHopsFromEntry(text: string): number {
  const n = Math.trunc(Number(text));
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(n, 100);
}

/** The settings the project view edits; the rest of `Settings` is never taken from its copy. */
export interface EditedSettings {
  claude_path: string;
  codex_path: string;
  ask_permission: boolean;
}

/** The edited fields of the settings, with the missing permission question counting as on. */
export function editedSettings(settings: Settings | undefined): EditedSettings {
  return {
    claude_path: settings?.claude_path ?? '',
    codex_path: settings?.codex_path ?? '',
    ask_permission: settings?.ask_permission ?? true,
  };
}

/** The edited fields whose value differs from the saved ones (empty when nothing changed). */
export function settingsChanges(copy: EditedSettings, saved: EditedSettings): Partial<EditedSettings> {
  const changes: Partial<EditedSettings> = {};
  for (const key of Object.keys(copy) as (keyof EditedSettings)[]) {
    if (copy[key] !== saved[key]) Object.assign(changes, { [key]: copy[key] });
  }
  return changes;
}
