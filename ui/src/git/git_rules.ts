import { texts } from '../texts';
import type { Team } from '../types';

/** One commit of the repository's recent history; a field the log line lacked is null. */
export interface CommitRecord {
  hash: string | null;
  subject: string | null;
  author: string | null;
  when: string | null;
}

/** What `git_info` reports about the project folder. */
export interface GitInfo {
  folder: boolean;
  repo: boolean;
  /** The top folder of an enclosing repository, when the project folder lies inside one. */
  inside?: string | null;
  branch?: string;
  remote?: string | null;
  upstream?: boolean;
  ahead?: number;
  behind?: number;
  dirty?: number;
  commits?: CommitRecord[];
  name?: string;
  email?: string;
}

/** One member's branch against the base, as `worktree_status` reports it. */
export interface MemberWork {
  agent: string;
  branch: string;
  has_branch: boolean;
  ahead: number;
  behind: number;
  uncommitted: number;
  stat: string;
}

/** What `worktree_status` reports: the base branch and every member's branch against it. */
export interface WorktreeStatus {
  base: string;
  members: MemberWork[];
}

/** What `gh_status` reports about the GitHub tool on this machine. */
export interface GhStatus {
  installed: boolean;
  logged_in: boolean;
  user?: string | null;
}

/** How a line of a unified diff is drawn. */
export type DiffLineKind = 'added' | 'removed' | 'header' | 'plain';

/** The first name offered for a new GitHub repository: the folder's name, made safe for GitHub. */
export function defaultRepoName(team: Team): string {
  const folder = team.cwd ?? '';
  const last = folder === '' || folder.endsWith('/') ? team.name : folder.slice(folder.lastIndexOf('/') + 1);
  return last.replace(/[^A-Za-z0-9_.-]/gu, '-');
}

/** The kind of one diff line; file names ("+++", "---") are not changes. */
export function diffLineKind(line: string): DiffLineKind {
  if (line.startsWith('+') && !line.startsWith('+++')) return 'added';
  if (line.startsWith('-') && !line.startsWith('---')) return 'removed';
  if (line.startsWith('@@') || line.startsWith('diff ')) return 'header';
  return 'plain';
}

/** A member's work not yet in the base: commits ahead, files being edited, commits behind. */
export function pendingWork(work: MemberWork): string {
  const parts: string[] = [];
  if (work.has_branch) {
    const stat = work.stat.trim();
    parts.push(work.ahead !== 0 ? texts.gitAheadStat(work.ahead, stat || texts.gitNoFileDiff) : texts.gitNothingPending);
  }
  if (work.uncommitted !== 0) parts.push(texts.gitEditing(work.uncommitted));
  if (work.has_branch && work.behind !== 0) parts.push(texts.gitBehind(work.behind));
  return parts.join(' · ');
}

/** `worktree_status` answers an empty list for a project it cannot find: no status then. */
export function readWorktreeStatus(answer: unknown): WorktreeStatus | null {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const status = answer as Partial<WorktreeStatus>;
  return { base: status.base ?? '', members: Array.isArray(status.members) ? status.members : [] };
}
