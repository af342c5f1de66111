import type { Member, Team } from '../types';
import { defaultPermission } from './templates';

/** A typed member name: members address each other by it, so whitespace becomes "_". */
export function typedName(text: string): string {
  return text.replace(/\s/g, '_');
}

/** Whether another member of the project already has this name (trimmed, any letter case). */
export function isDuplicateName(team: Team | null, member: Member): boolean {
  const name = member.name.trim().toLowerCase();
  return (team?.agents ?? []).some((m) => m.id !== member.id && m.name.trim().toLowerCase() === name);
}

/**
 * The member moved to a provider: that provider's default permission and no model, effort or
 * session, since none of them carries over between the two tools.
 */
export function withProvider(member: Member, provider: string): Member {
  return { ...member, provider, permission: defaultPermission(provider), model: '', effort: '', session_id: '' };
}

/** The member as saved: name and model without surrounding blanks. */
export function savedMember(member: Member): Member {
  return { ...member, name: member.name.trim(), model: (member.model ?? '').trim() };
}
