import { memberColor, memberName } from '../room/members';
import { memberKey } from '../store';
import { texts } from '../texts';
import type { MemberStatus, Team, TeamEvent } from '../types';

/** Usage totals over a project's members, from what the native side reports. */
export interface Totals {
  cost: number;
  tokens: number;
  toolCalls: number;
  turns: number;
  running: number;
}

/** What the event log says about one member's work. */
export interface CrewTrack {
  /** Start of the open turn (the last running status not yet followed by a stopped one). */
  since: number | null;
  /** Turns finished (status events with running false). */
  done: number;
  /** What the member was last seen doing. */
  doing: string;
  /** The newest tool call of the open turn, "" when none. */
  tool: string;
  /** Mean duration of the turns finished so far, in ms. */
  average: number;
}

/** One row of the telemetry feed: a tool call or an error. */
export interface TelemetryRow {
  id: number;
  ts: number;
  name: string;
  color: string;
  error: boolean;
  /** The tool name (empty for an error). */
  tool: string;
  /** The error text, or the first line of the tool's input. */
  detail: string;
}

/** One row of the comms feed: an owner message or a message between members. */
export interface CommsRow {
  id: number;
  ts: number;
  fromName: string;
  fromColor: string;
  toName: string;
  toColor: string;
  held: boolean;
  text: string;
}

/** One member as the map draws it. */
export interface MapMember extends CrewTrack {
  id: string;
  name: string;
  color: string;
  codex: boolean;
  boss: boolean;
  running: boolean;
  queued: number;
  model: string;
  effort: string;
}

/** Minutes of the activity chart, one counter each. */
const activityMinutes = 30;
/** Assumed length of a turn for a member that has finished none. */
const defaultTurnMs = 90_000;
const telemetryRows = 40;
const commsRows = 12;
const commsChars = 180;
const ownerColor = '#ffffff';
const activityKinds = new Set(['tool', 'msg', 'text']);

/** The track of a member the log says nothing about. */
export const idleTrack: CrewTrack = { since: null, done: 0, doing: '', tool: '', average: defaultTurnMs };

/** The member's colour as the dashboard draws it ("#aab" when unknown, white for the owner). */
export function partyColor(team: Team, id: string): string {
  return id === 'you' ? ownerColor : memberColor(team, id);
}

/** The first line of a tool call's input, "" when it has none. */
export function inputLine(event: TeamEvent): string {
  const input = event.data?.input;
  return typeof input === 'string' ? input.split('\n')[0] : '';
}

/** The first `max` characters of a text, never splitting a character in two. */
export function firstChars(text: string, max: number): string {
  return Array.from(text).slice(0, max).join('');
}

function figure(usage: Record<string, unknown> | undefined, key: string): number {
  const value = usage?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** A member's tokens so far: input plus output. */
export function memberTokens(status: MemberStatus | undefined): number {
  return figure(status?.usage, 'input_tokens') + figure(status?.usage, 'output_tokens');
}

/** Cost, tokens, tool calls, turns and running members of a project. */
export function totals(team: Team, status: Record<string, MemberStatus>): Totals {
  const sum: Totals = { cost: 0, tokens: 0, toolCalls: 0, turns: 0, running: 0 };
  for (const m of team.agents ?? []) {
    const s = status[memberKey(team.id, m.id)];
    sum.cost += figure(s?.usage, 'cost_usd');
    sum.tokens += memberTokens(s);
    sum.toolCalls += figure(s?.usage, 'tool_calls');
    sum.turns += figure(s?.usage, 'turns');
    if (s?.running) sum.running++;
  }
  return sum;
}

/** Each member's open turn, finished turns and latest doing, walking the events oldest first. */
export function crewTracks(team: Team, events: readonly TeamEvent[]): Map<string, CrewTrack> {
  // `spent` and `measured` cover only the finished turns whose start is still in the log.
  const tracks = new Map<string, CrewTrack & { spent: number; measured: number }>();
  const track = (id: string) => {
    let t = tracks.get(id);
    if (!t) tracks.set(id, (t = { since: null, done: 0, doing: '', tool: '', average: defaultTurnMs, spent: 0, measured: 0 }));
    return t;
  };
  for (const e of events) {
    if (e.kind === 'status') {
      const t = track(e.agent);
      if (e.data?.running) {
        t.since = e.ts;
        t.doing = texts.dashThinking;
        t.tool = '';
      } else {
        if (t.since !== null) {
          t.spent += Math.max(0, e.ts - t.since);
          t.measured++;
        }
        t.done++;
        t.since = null;
      }
    } else if (e.kind === 'tool') {
      const t = track(e.agent);
      t.doing = t.tool = `${e.text} ${inputLine(e)}`.trimEnd();
    } else if (e.kind === 'msg' && typeof e.data?.from === 'string') {
      const to = String(e.data.to ?? '');
      const known = to === 'you' || (team.agents ?? []).some((m) => m.id === to);
      track(e.data.from).doing = texts.dashSending(known ? memberName(team, to) : '');
    }
  }
  const result = new Map<string, CrewTrack>();
  for (const [id, { spent, measured, ...t }] of tracks) {
    result.set(id, { ...t, average: measured > 0 ? spent / measured : defaultTurnMs });
  }
  return result;
}

/** Timestamps of the events the activity chart counts. */
export function activityTimes(events: readonly TeamEvent[]): number[] {
  return events.filter((e) => activityKinds.has(e.kind)).map((e) => e.ts);
}

/** Events per minute over the last 30 minutes, oldest first; the last counter is this minute. */
export function activity(times: readonly number[], now: number): number[] {
  const counts = new Array<number>(activityMinutes).fill(0);
  for (const ts of times) {
    const k = Math.floor((now - ts) / 60_000);
    if (k >= 0 && k < activityMinutes) counts[activityMinutes - 1 - k]++;
  }
  return counts;
}

/** The newest tool calls and errors, newest first. */
export function telemetry(team: Team, events: readonly TeamEvent[]): TelemetryRow[] {
  const rows: TelemetryRow[] = [];
  for (let i = events.length - 1; i >= 0 && rows.length < telemetryRows; i--) {
    const e = events[i];
    if (e.kind !== 'tool' && e.kind !== 'error') continue;
    const error = e.kind === 'error';
    rows.push({
      id: e.id,
      ts: e.ts,
      name: memberName(team, e.agent),
      color: memberColor(team, e.agent),
      error,
      tool: error ? '' : e.text,
      detail: error ? e.text : inputLine(e),
    });
  }
  return rows;
}

/** The newest messages, newest first. */
export function comms(team: Team, events: readonly TeamEvent[]): CommsRow[] {
  const rows: CommsRow[] = [];
  for (let i = events.length - 1; i >= 0 && rows.length < commsRows; i--) {
    const e = events[i];
    if (e.kind !== 'msg' && e.kind !== 'held' && e.kind !== 'user') continue;
    const { from, to } = ends(e);
    rows.push({
      id: e.id,
      ts: e.ts,
      fromName: memberName(team, from),
      fromColor: partyColor(team, from),
      toName: memberName(team, to),
      toColor: partyColor(team, to),
      held: e.kind === 'held',
      text: firstChars(e.text, commsChars),
    });
  }
  return rows;
}

/** Sender and recipient of a message event; an owner message without recipient went to its member. */
export function ends(e: TeamEvent): { from: string; to: string } {
  if (e.kind === 'user') return { from: 'you', to: String(e.data?.to || e.agent) };
  return { from: String(e.data?.from ?? ''), to: String(e.data?.to ?? '') };
}

/** Every member with what the map needs to draw it. */
export function mapMembers(team: Team, status: Record<string, MemberStatus>, tracks: Map<string, CrewTrack>): MapMember[] {
  return (team.agents ?? []).map((m) => {
    const s = status[memberKey(team.id, m.id)];
    const t = tracks.get(m.id) ?? idleTrack;
    return {
      ...t,
      id: m.id,
      name: m.name,
      color: memberColor(team, m.id),
      codex: m.provider === 'codex',
      boss: Boolean(team.boss_id) && m.id === team.boss_id,
      running: Boolean(s?.running),
      queued: s?.queued ?? 0,
      model: m.model ?? '',
      effort: m.effort ?? '',
    };
  });
}

/** How far the progress ring of a running turn is filled: it nears 95 % and never passes it. */
export function progress(elapsed: number, average: number): number {
  return Math.min(0.95, 1 - Math.exp(-Math.max(0, elapsed) / Math.max(average, 15_000)));
}
