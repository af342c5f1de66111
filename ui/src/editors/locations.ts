// Rules for the folders and addresses typed into the editors.

/** Whether the text names a git repository to clone rather than a folder. */
export function isGitAddress(text: string): boolean {
  const t = text.trim();
  return /^(https?|ssh|file):\/\//.test(t) || t.startsWith('git@') || t.endsWith('.git');
}

/** The last segment of a folder path ("" for the root). */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts.at(-1) ?? '';
}

/** The one path an open picker chose, or null when it was cancelled. */
export function chosenPath(chosen: string | string[] | null): string | null {
  if (chosen === null) return null;
  return (Array.isArray(chosen) ? chosen[0] : chosen) ?? null;
}
