import type { MemberStatus, TeamEvent } from '../types';

export { formatCount, formatTime } from '../format';

/** One step of a turn: the event, and for a tool its result, for an approval its state. */
export interface Step {
  event: TeamEvent;
  result?: TeamEvent;
  state?: string;
}

export interface Turn {
  type: 'turn';
  key: string;
  member: string;
  start: number;
  end: number | null;
  steps: Step[];
  prompt?: TeamEvent;
  usage?: TeamEvent;
  summary?: string;
  plan?: { status?: string; [key: string]: unknown }[];
  failed: boolean;
  interrupted: boolean;
}

export type TimelineItem =
  | { type: 'user'; key: string; event: TeamEvent }
  | { type: 'incoming'; key: string; event: TeamEvent }
  | { type: 'note'; key: string; event: TeamEvent }
  | Turn;

const stepKinds = new Set(['thinking', 'text', 'tool', 'msg', 'held', 'error', 'preview']);

/**
 * Groups a project's events (oldest first) into the owner's messages, notes and the members'
 * working turns. `filter` is the one member shown (scope "agent"), or null for the whole team.
 */
export function buildTimeline(
  events: readonly TeamEvent[],
  status: Record<string, MemberStatus>,
  team: string,
  filter: string | null,
): TimelineItem[] {
  const items: TimelineItem[] = [];
  const open = new Map<string, Turn>();
  const approvalSteps = new Map<string, Step>();
  const shows = (member: string) => filter === null || member === filter;

  const current = (e: TeamEvent): Turn => {
    const existing = open.get(e.agent);
    if (existing) return existing;
    // A turn without a status event: its end is already set, so it never counts as running.
    const turn: Turn = { type: 'turn', key: `${e.agent}-${e.id}`, member: e.agent, start: e.ts, end: e.ts, steps: [], failed: false, interrupted: false };
    open.set(e.agent, turn);
    if (shows(e.agent)) items.push(turn);
    return turn;
  };

  for (const e of events) {
    const data = e.data ?? {};
    switch (e.kind) {
      case 'user':
        if (filter === null || data.to === filter || e.agent === filter) items.push({ type: 'user', key: `u-${e.id}`, event: e });
        break;
      case 'status':
        if (data.running === true) {
          const turn: Turn = { type: 'turn', key: `${e.agent}-${e.id}`, member: e.agent, start: e.ts, end: null, steps: [], failed: false, interrupted: false };
          open.set(e.agent, turn);
          if (shows(e.agent)) items.push(turn);
        } else {
          const turn = open.get(e.agent);
          if (turn) {
            turn.end = e.ts;
            open.delete(e.agent);
          }
        }
        break;
      case 'prompt':
        current(e).prompt = e;
        break;
      case 'usage': {
        const turn = open.get(e.agent);
        if (turn) turn.usage = e;
        break;
      }
      case 'summary': {
        const turn = open.get(e.agent);
        if (turn) turn.summary = e.text;
        break;
      }
      case 'todo':
        current(e).plan = Array.isArray(data.items) ? data.items : [];
        break;
      case 'tool_result': {
        const turn = open.get(e.agent);
        if (!turn) break;
        const tools = turn.steps.filter((s) => s.event.kind === 'tool');
        const target =
          (data.id !== undefined && tools.find((s) => s.event.data?.id === data.id)) ||
          [...tools].reverse().find((s) => !s.result);
        if (target) target.result = e;
        break;
      }
      case 'approval': {
        const id = String(data.id ?? '');
        const known = approvalSteps.get(id);
        if (data.state === 'pending' || !known) {
          const step: Step = { event: e, state: data.state ?? 'pending' };
          current(e).steps.push(step);
          approvalSteps.set(id, step);
        } else {
          known.state = data.state;
        }
        break;
      }
      case 'limit':
      case 'info':
        if (filter === null || !e.agent || e.agent === filter) items.push({ type: 'note', key: `n-${e.id}`, event: e });
        break;
      default:
        if (!stepKinds.has(e.kind)) break;
        {
          const turn = current(e);
          turn.steps.push({ event: e });
          if (e.kind === 'error') turn.failed = true;
          if (e.kind === 'msg' && filter !== null && data.to === filter && e.agent !== filter) {
            items.push({ type: 'incoming', key: `i-${e.id}`, event: e });
          }
        }
    }
  }

  for (const [member, turn] of open) {
    if (turn.end === null && !status[`${team}/${member}`]?.running) {
      turn.interrupted = true;
      turn.end = turn.steps.length ? turn.steps[turn.steps.length - 1].event.ts : turn.start;
    }
  }
  return items;
}

/** Index where the final part of a turn begins: the trailing run of `text` steps. */
export function finalStart(turn: Turn): number {
  let i = turn.steps.length;
  while (i > 0 && turn.steps[i - 1].event.kind === 'text') i--;
  return i;
}

/** Tool names of the work part: the first five distinct, each with " ×n" when used again. */
export function toolSummary(steps: readonly Step[]): string {
  const counts = new Map<string, number>();
  for (const s of steps) {
    if (s.event.kind !== 'tool') continue;
    const name = s.event.text;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts]
    .slice(0, 5)
    .map(([name, n]) => (n > 1 ? `${name} ×${n}` : name))
    .join(', ');
}

/** The icon of a tool, by its name in lower case; the first match wins. */
export function toolIcon(name: string): string {
  const n = name.toLowerCase();
  if (n === 'bash' || n === 'shell') return '❯';
  if (n === 'edit' || n === 'multiedit' || n === 'notebookedit') return '✎';
  if (n === 'write') return '＋';
  if (n === 'read') return '☰';
  if (n === 'grep' || n === 'glob') return '⌕';
  if (n.includes('search') || n.includes('fetch')) return '◍';
  if (n === 'task' || n === 'agent') return '⑂';
  if (n.startsWith('task') || n === 'todowrite') return '☑';
  if (n.includes('__') || n.includes('.')) return '⧉';
  return '⚙';
}

/** A duration: "{s}s" under a minute, "{m}m {s}s" under an hour, else "{h}h {m}m". */
export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}m ${total % 60}s`;
  return `${Math.floor(total / 3600)}h ${Math.floor((total % 3600) / 60)}m`;
}
