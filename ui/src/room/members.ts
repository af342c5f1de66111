import type { Member, Team } from '../types';
import { texts } from '../texts';

/** "คุณ" for the owner, the member's name, or the id itself when no member has it. */
export function memberName(team: Team, id: string): string {
  if (id === 'you') return texts.you;
  return team.agents?.find((m) => m.id === id)?.name ?? id;
}

/** The member's colour, or a neutral grey when the member is unknown. */
export function memberColor(team: Team, id: string): string {
  return team.agents?.find((m) => m.id === id)?.color || '#aab';
}

/**
 * The recipient of a composed text: a leading "@name " naming a member (any case) picks that
 * member and strips the prefix; otherwise the target gets the whole text.
 */
export function recipientOf(
  text: string,
  members: readonly Member[],
  target: string,
): { to: string; message: string; chosen: boolean } {
  const match = /^@(\S+)\s/.exec(text);
  if (match) {
    const name = match[1].toLowerCase();
    const member = members.find((m) => m.name.toLowerCase() === name);
    if (member) return { to: member.id, message: text.slice(match[0].length), chosen: true };
  }
  return { to: target, message: text, chosen: false };
}
