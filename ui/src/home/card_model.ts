import { formatAge, formatCount } from '../format';
import { memberName } from '../room/members';
import { memberKey } from '../store';
import { texts } from '../texts';
import type { ApprovalRequest, Member, MemberStatus, ProjectRun, Team, TeamEvent, UsageLimit } from '../types';

/** The parts of the page state a project card is drawn from. */
export interface OverviewState {
  status: Record<string, MemberStatus>;
  paused: readonly string[];
  approvals: readonly ApprovalRequest[];
  limits: readonly UsageLimit[];
  runs: Record<string, ProjectRun>;
  events: Record<string, TeamEvent[]>;
  unread: Record<string, number>;
}

/** One member on a card. */
export interface CrewChip {
  id: string;
  name: string;
  color: string;
  running: boolean;
  queued: number;
  tip: string;
}

/** One line of what is happening: a running member and its activity, or a plain line. */
export interface HappeningLine {
  name?: string;
  color?: string;
  text: string;
}

/** Everything a project card shows, ready to draw. */
export interface CardModel {
  running: boolean;
  paused: boolean;
  approvals: number;
  limited: boolean;
  unread: number;
  folder: string;
  crew: CrewChip[];
  happening: HappeningLine[];
  figures: string[];
  /** The member the quick-send field writes to: the boss, else the first member. */
  target: Member | null;
}

/** Characters of a card's last message. */
const lastMessageChars = 120;
const memberDefaultColor = '#7c8cff';

/** A message reduced to one plain line: Markdown marks dropped, white space collapsed, cut short. */
export function plainLine(text: string, max = lastMessageChars): string {
  const flat = text.replace(/[*_`#>|]+/g, '').replace(/\s+/g, ' ').trim();
  // Cut by code points so an emoji is never split into half a surrogate pair.
  return Array.from(flat).slice(0, max).join('');
}

/** What a running member is doing, from its newest status or tool event. */
export function activityOf(events: readonly TeamEvent[], memberId: string): string {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.agent !== memberId) continue;
    if (e.kind === 'status') return texts.homeThinking;
    if (e.kind === 'tool') {
      const input = typeof e.data?.input === 'string' ? e.data.input : '';
      return `${e.text} ${input.split('\n')[0]}`.trimEnd();
    }
  }
  return texts.homeWorking;
}

/** The newest owner message, member answer or error of a project, as one line with its age. */
export function lastMessage(team: Team, events: readonly TeamEvent[], now: number): string {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.kind !== 'text' && e.kind !== 'user' && e.kind !== 'error') continue;
    const who = e.kind === 'user' ? texts.you : memberName(team, e.agent);
    return texts.homeLastLine(who, plainLine(e.text), formatAge(now - e.ts));
  }
  return texts.homeNoWork;
}

function providerOf(member: Member): string {
  return member.provider || 'claude';
}

function figure(usage: Record<string, unknown> | undefined, key: string): number {
  const value = usage?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The card of one project. */
export function cardModel(team: Team, state: OverviewState, now: number): CardModel {
  const members = team.agents ?? [];
  const events = state.events[team.id] ?? [];
  const statusOf = (m: Member) => state.status[memberKey(team.id, m.id)];
  const crew = members.map((m) => ({
    id: m.id,
    name: m.name,
    color: m.color || memberDefaultColor,
    running: Boolean(statusOf(m)?.running),
    queued: statusOf(m)?.queued ?? 0,
    tip: texts.homeCrewTip(m.name, providerOf(m) === 'codex'),
  }));
  const busy = crew.filter((c) => c.running);
  const happening = busy.length
    ? busy.map((c) => ({ name: c.name, color: c.color, text: activityOf(events, c.id) }))
    : [{ text: lastMessage(team, events, now) }];

  let tokens = 0;
  let cost = 0;
  let queued = 0;
  for (const m of members) {
    const usage = statusOf(m)?.usage;
    tokens += figure(usage, 'input_tokens') + figure(usage, 'output_tokens');
    cost += figure(usage, 'cost_usd');
    queued += statusOf(m)?.queued ?? 0;
  }
  const figures = [texts.tokens(formatCount(tokens))];
  if (cost > 0) figures.push(texts.homeCost(cost.toFixed(2)));
  if (queued > 0) figures.push(texts.queueTag(queued));
  const run = state.runs[team.id];
  if (run) figures.push(texts.homeRunCommand(run.cmd ?? ''));

  const providers = new Set(members.map(providerOf));
  return {
    running: busy.length > 0,
    paused: state.paused.includes(team.id),
    approvals: state.approvals.filter((a) => a.team === team.id).length,
    limited: state.limits.some((l) => providers.has(l.provider)),
    unread: state.unread[team.id] ?? 0,
    folder: team.cwd || texts.homeNoFolder,
    crew,
    happening,
    figures,
    target: members.find((m) => m.id === team.boss_id) ?? members[0] ?? null,
  };
}
