import type { TeamEvent } from '../../types';
import type { ChangedFile } from './shapes';

/** One row of the files tab. */
export interface FileEntry {
  path: string;
  /** Members who touched the file, in the order they first did. */
  members: string[];
  /** Time of the last touch; 0 for a file only git knows. */
  last: number;
  touches: number;
  /** Git's two-letter status, or undefined when git does not list the file. */
  status?: string;
}

/**
 * A path without the project folder in front ("/private" + folder too, the form macOS reports
 * for folders under /tmp and /var); any other path is left as it is.
 */
export function projectRelative(path: string, folder: string | undefined): string {
  const base = (folder ?? '').replace(/\/+$/, '');
  if (!base) return path;
  for (const prefix of [`${base}/`, `/private${base}/`]) {
    if (path.startsWith(prefix)) return path.slice(prefix.length);
  }
  return path;
}

/** The files a tool call writes, as its arguments name them. */
export function touchedFiles(event: TeamEvent): string[] {
  if (event.kind !== 'tool') return [];
  const args = event.data?.args;
  if (!args || typeof args !== 'object') return [];
  const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
  switch (event.text) {
    case 'Edit':
    case 'Write':
    case 'MultiEdit': {
      const path = text(args.file_path);
      return path ? [path] : [];
    }
    case 'NotebookEdit': {
      const path = text(args.file_path) ?? text(args.notebook_path);
      return path ? [path] : [];
    }
    case 'edit':
      if (!Array.isArray(args.changes)) return [];
      return args.changes.map((change: { path?: unknown } | null) => text(change?.path) ?? '').filter((path: string) => path !== '');
    default:
      return [];
  }
}

/**
 * The files tab's list: files touched by tool calls (project-relative, with who touched them,
 * when last and how often) merged with git's changed files; newest touch first, then by path.
 */
export function fileList(events: readonly TeamEvent[], changes: readonly ChangedFile[], folder: string | undefined): FileEntry[] {
  const entries = new Map<string, FileEntry>();
  for (const e of events) {
    for (const touched of touchedFiles(e)) {
      const path = projectRelative(touched, folder);
      const entry = entries.get(path) ?? { path, members: [], last: 0, touches: 0 };
      if (!entry.members.includes(e.agent)) entry.members.push(e.agent);
      entry.last = Math.max(entry.last, e.ts);
      entry.touches++;
      entries.set(path, entry);
    }
  }
  for (const change of changes) {
    const entry = entries.get(change.path) ?? { path: change.path, members: [], last: 0, touches: 0 };
    entry.status = change.status;
    entries.set(change.path, entry);
  }
  return [...entries.values()].sort((x, y) => y.last - x.last || compareText(x.path, y.path));
}

/** The status letter of a row: "U" for untracked, git's code otherwise, "·" when git has none. */
export function statusLetter(status: string | undefined): string {
  if (status === undefined) return '·';
  return status === '??' ? 'U' : status;
}

/** The last segment of a path. */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** True for names ending in .htm or .html, in any case. */
export function isHtml(path: string): boolean {
  return /\.html?$/i.test(path);
}

/** True for names of images the page can show. */
export function isImage(path: string): boolean {
  return /\.(png|jpe?g|gif|webp|svg|bmp)$/i.test(path);
}

/** The address under which the bridge serves a project file, each path segment encoded. */
export function projectFileUrl(fsBase: string, team: string, path: string): string {
  return `${fsBase}/${team}/${path.split('/').map(encodeURIComponent).join('/')}`;
}

/**
 * What the preview frame loads for a committed text: web addresses as they are, a bare local
 * host or ":port" as http, anything else as a project file served by the bridge.
 */
export function effectiveAddress(committed: string, fsBase: string, team: string, folder: string | undefined): string {
  const t = committed.trim();
  if (!t) return '';
  if (/^https?:\/\//i.test(t)) return t;
  if (/^(localhost|127\.0\.0\.1)(:\d+)?(\/.*)?$/.test(t)) return `http://${t}`;
  if (/^:\d/.test(t)) return `http://localhost${t}`;
  return `${fsBase}/${team}/${projectRelative(t, folder).replace(/^\/+/, '')}`;
}

// The host must end where the name ends: "localhost.example.com" is somebody else's server.
const localAddress = /https?:\/\/(?:localhost|127\.0\.0\.1|0\.0\.0\.0)(?::\d+)?(?![\w:-]|\.[\w-])(?:[/?#][^\s"'`)<>\]]*)?/gi;
const scannedKinds = new Set(['text', 'tool_result', 'preview', 'msg']);

/**
 * Preview suggestions, at most six: the project's preview address, local addresses the team
 * mentioned (newest first), then HTML files the team wrote (newest first).
 */
export function previewSuggestions(events: readonly TeamEvent[], previewUrl: string | undefined, folder: string | undefined): string[] {
  const found = new Set<string>();
  if (previewUrl) found.add(previewUrl);

  const addresses = new Set<string>();
  for (let i = events.length - 1; i >= 0 && addresses.size < 6; i--) {
    const e = events[i];
    if (!scannedKinds.has(e.kind)) continue;
    for (const match of e.text.matchAll(localAddress)) {
      addresses.add(match[0].replace(/0\.0\.0\.0/, 'localhost').replace(/[.,;:]+$/, ''));
    }
  }
  addresses.forEach((address) => found.add(address));

  for (let i = events.length - 1; i >= 0 && found.size < 8; i--) {
    for (const path of touchedFiles(events[i])) {
      if (isHtml(path) && found.size < 8) found.add(projectRelative(path, folder));
    }
  }
  return [...found].slice(0, 6);
}

function compareText(x: string, y: string): number {
  return x < y ? -1 : x > y ? 1 : 0;
}
