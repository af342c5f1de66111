// The shapes the native side sends; read loosely, since the page must survive extra or missing keys.

import type { DbKind } from './data/connections';

export interface Member {
  id: string;
  name: string;
  role?: string;
  provider?: string;
  model?: string;
  effort?: string;
  color?: string;
  /** The member's work folder; empty = the project folder. */
  cwd?: string;
  permission?: string;
  /** Ids of the MCP servers the member may use. */
  mcp?: string[];
  session_id?: string;
  /** Standing approval rules ("allow always"). */
  allowed_tools?: string[];
  isolated?: boolean;
}

export interface Team {
  id: string;
  name: string;
  /** The project folder. */
  cwd?: string;
  boss_id?: string;
  /** How the boss is copied on member-to-member messages: "passive", "wake" or "off". */
  cc_mode?: string;
  max_hops?: number;
  rules?: string;
  /** The owner's brief, given to every member with its prompt. */
  brief?: string;
  /** The project's database connections, in the owner's order. */
  dbs?: DbConn[];
  preview_url?: string;
  /** The command that runs the project (the preview's dev server). */
  run_cmd?: string;
  agents?: Member[];
}

/** A saved database connection; its password lives in the desktop keyring, never here. */
export interface DbConn {
  id: string;
  name: string;
  /** A kind the configuration holds but the page does not know is carried through as it came. */
  kind: DbKind;
  /** The SQLite file, absolute or relative to the project folder. */
  path: string;
  host: string;
  /** 0 = the engine's default port. */
  port: number;
  user: string;
  database: string;
  tls: boolean;
  /** Members' access: "off", "read" or "ask". */
  ai: string;
}

export interface Config {
  teams?: Team[];
  mcp_servers?: McpServer[];
  settings?: Settings;
  [key: string]: unknown;
}

export interface McpServer {
  id: string;
  name: string;
  [key: string]: unknown;
}

export interface Settings {
  claude_path?: string;
  codex_path?: string;
  /** Absent counts as true. */
  ask_permission?: boolean;
  [key: string]: unknown;
}

export interface MemberStatus {
  running?: boolean;
  queued?: number;
  model?: string;
  usage?: Record<string, unknown>;
}

export interface TeamEvent {
  id: number;
  ts: number;
  team: string;
  agent: string;
  kind: string;
  text: string;
  data?: Record<string, any>;
}

export interface ApprovalRequest {
  id: string;
  team: string;
  agent: string;
  tool: string;
  args?: Record<string, any>;
  ts?: number;
}

export interface UsageLimit {
  provider: string;
  account?: string;
  message: string;
  resets_at?: number | null;
  since?: number;
}

/** The answer of `send_user` for a message the member has but the disk does not (else null). */
export interface UnsavedMessage {
  saved: false;
  notice: string;
}

/** What the native side could not write to disk; each text is empty while all is saved. */
export interface Unsaved {
  /** Why the last configuration save did not reach the disk. */
  config: string;
  /** The notice for the last owner message that is kept only in memory. */
  message: string;
}

export interface StateAnswer {
  config?: Config;
  status?: Record<string, MemberStatus>;
  paused?: string[];
  approvals?: ApprovalRequest[];
  limits?: UsageLimit[];
  runs?: Record<string, ProjectRun>;
  fs_base?: string;
  /** Where a test copy keeps connection passwords; null when they go to the keyring. */
  password_file?: string | null;
  ui_hint?: string | null;
  [key: string]: unknown;
}

/** A project's running run command. */
export interface ProjectRun {
  pid?: number;
  cmd?: string;
}

export interface LiveText {
  text: string;
  thinking: string;
}

export type View = 'home' | 'chat' | 'orbit' | 'code' | 'term' | 'data' | 'git' | 'team' | 'accounts' | 'mcp';

export const views: readonly View[] = ['home', 'chat', 'orbit', 'code', 'term', 'data', 'git', 'team', 'accounts', 'mcp'];
