import { permissionValues } from '../components/ModelPicker';
import { newId } from '../format';
import { texts } from '../texts';
import type { Member, Team } from '../types';

export type TemplateKey = keyof typeof texts.edTemplates;

/** One member a team template brings: who it is and, where the template says so, its permission. */
export interface TemplateMember {
  name: string;
  provider: 'claude' | 'codex';
  color: string;
  permission?: string;
}

/** The team templates in the order the new-project dialog offers them; the first is preselected. */
export const templateKeys: readonly TemplateKey[] = ['app', 'game', 'duo', 'empty'];

/** The colours a member can be given, in the order the editor shows them. */
export const palette = ['#ff4fa3', '#4fb3ff', '#38e0c8', '#b7f04a', '#ffb347', '#b48bff', '#ff6b6b', '#7c8cff', '#f5e663'];

// "default" below is claude's permission mode of that name, not the provider's default.
const members: Record<TemplateKey, TemplateMember[]> = {
  app: [
    { name: 'boss', provider: 'claude', color: '#ff4fa3', permission: 'default' },
    { name: 'dev', provider: 'claude', color: '#4fb3ff' },
    { name: 'reviewer', provider: 'codex', color: '#38e0c8', permission: 'read-only' },
    { name: 'qa', provider: 'codex', color: '#b7f04a' },
    { name: 'designer', provider: 'claude', color: '#ffb347' },
  ],
  game: [
    { name: 'vy_boss', provider: 'claude', color: '#ff4fa3', permission: 'default' },
    { name: 'vy_dev', provider: 'claude', color: '#4fb3ff' },
    { name: 'vy_test', provider: 'codex', color: '#b7f04a' },
    { name: 'vy_designer', provider: 'codex', color: '#ffb347' },
    { name: 'vy_art', provider: 'claude', color: '#b48bff' },
  ],
  duo: [
    { name: 'claude', provider: 'claude', color: '#ff8a4f' },
    { name: 'gpt', provider: 'codex', color: '#38e0c8' },
  ],
  empty: [],
};

/** The members a template brings, in order. */
export function templateMembers(key: TemplateKey): readonly TemplateMember[] {
  return members[key];
}

/** A provider's default permission: the first of its options. */
export function defaultPermission(provider: string): string {
  return permissionValues[provider]?.[0] ?? '';
}

/** A member as the page creates it: a fresh id, empty model, effort, folder and lists. */
export function newMember(fields: { name: string; provider: string; color: string; role: string; permission?: string }): Member {
  return {
    id: newId(),
    name: fields.name,
    role: fields.role,
    provider: fields.provider,
    model: '',
    effort: '',
    cwd: '',
    permission: fields.permission ?? defaultPermission(fields.provider),
    color: fields.color,
    mcp: [],
    session_id: '',
    allowed_tools: [],
  };
}

/** The member the sidebar's "+ เพิ่ม" opens the editor on: "agent" and two random digits, claude. */
export function newSidebarMember(random: () => number = Math.random): Member {
  const number = 10 + Math.floor(random() * 90);
  return newMember({ name: `agent${number}`, provider: 'claude', color: '#7c8cff', role: '' });
}

/** A new project from a template; its first member is the boss. */
export function projectFromTemplate(key: TemplateKey, name: string, cwd: string): Team {
  const template = texts.edTemplates[key];
  const roles: Record<string, string> = template.roles;
  const agents = members[key].map((m) => newMember({ ...m, role: roles[m.name] ?? '' }));
  return {
    id: newId(),
    name: name.trim(),
    cwd: cwd.trim(),
    boss_id: agents[0]?.id ?? '',
    cc_mode: 'passive',
    max_hops: 12,
    rules: template.rules.join('\n'),
    run_cmd: '',
    preview_url: '',
    brief: '',
    dbs: [],
    agents,
  };
}
