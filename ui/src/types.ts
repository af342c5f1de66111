// The shapes the native side sends; read loosely, since the page must survive extra or missing keys.

export interface Member {
  id: string;
  name: string;
  role?: string;
  provider?: string;
  model?: string;
  effort?: string;
  color?: string;
  isolated?: boolean;
}

export interface Team {
  id: string;
  name: string;
  /** The project folder. */
  cwd?: string;
  boss_id?: string;
  max_hops?: number;
  preview_url?: string;
  /** The command that runs the project (the preview's dev server). */
  run_cmd?: string;
  agents?: Member[];
}

export interface Config {
  teams?: Team[];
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

export interface StateAnswer {
  config?: Config;
  status?: Record<string, MemberStatus>;
  paused?: string[];
  approvals?: ApprovalRequest[];
  limits?: UsageLimit[];
  runs?: Record<string, ProjectRun>;
  fs_base?: string;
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
