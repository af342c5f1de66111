import { defaultPermission } from '../editors/templates';
import type { Member, Team } from '../types';

export type PresetKey = 'eco' | 'balanced' | 'max';

/** The presets in the order the accounts view offers them. */
export const presetKeys: readonly PresetKey[] = ['eco', 'balanced', 'max'];

interface Choice {
  model: string;
  effort: string;
}

// A codex member keeps its model: the codex models on offer depend on the owner's account.
const settings: Record<PresetKey, { claude: [Choice, Choice]; codex: [string, string] }> = {
  eco: { claude: [{ model: 'sonnet', effort: 'medium' }, { model: 'haiku', effort: 'low' }], codex: ['medium', 'low'] },
  balanced: { claude: [{ model: 'opus', effort: 'medium' }, { model: 'sonnet', effort: 'low' }], codex: ['high', 'medium'] },
  max: { claude: [{ model: 'fable', effort: 'high' }, { model: 'opus', effort: 'medium' }], codex: ['xhigh', 'high'] },
};

const coderNames = ['developer', 'coder', 'นักพัฒนา', 'โปรแกรมเมอร์', 'เขียนโค้ด'];
const coderRoles = ['developer', 'นักพัฒนา', 'โปรแกรมเมอร์', 'เขียนโค้ด'];

/** Whether a member gets the stronger half of a preset: the boss, or one who writes code. */
export function isStrong(member: Member, team: Team): boolean {
  if (member.id === team.boss_id) return true;
  const name = member.name.toLowerCase();
  const role = (member.role ?? '').toLowerCase();
  return (
    name.startsWith('dev') ||
    name.startsWith('vy_dev') ||
    coderNames.some((word) => name.includes(word)) ||
    coderRoles.some((word) => role.includes(word))
  );
}

/** The project with a preset's model and effort given to every member. */
export function applyPreset(team: Team, key: PresetKey): Team {
  const preset = settings[key];
  const agents = (team.agents ?? []).map((member) => {
    const rank = isStrong(member, team) ? 0 : 1;
    if (member.provider === 'codex') return { ...member, effort: preset.codex[rank] };
    return { ...member, ...preset.claude[rank] };
  });
  return { ...team, agents };
}

/** A member moved to another provider: no model or effort yet, and that provider's default permission. */
export function withProvider(member: Member, provider: string): Member {
  return { ...member, provider, model: '', effort: '', permission: defaultPermission(provider) };
}
