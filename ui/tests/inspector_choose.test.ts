import { describe, expect, it } from 'vitest';
import { chooseInspected } from '../src/room/inspector/choose';
import { buildTimeline, type Turn } from '../src/room/timeline';
import type { TeamEvent } from '../src/types';
import { ev } from './fake_native';

const turnsOf = (events: TeamEvent[], running: boolean) =>
  buildTimeline(events, { 'p/a': { running } }, 'p', null).filter((i): i is Turn => i.type === 'turn');

describe('chooseInspected', () => {
  const older = ev('p', 'a', 'tool', 'Read', { id: 'r' });
  const base = [
    ev('p', 'a', 'status', '', { running: true }),
    ev('p', 'a', 'prompt', 'first', {}),
    older,
    ev('p', 'a', 'todo', '', { items: [{ text: 'x', status: 'pending' }] }),
    ev('p', 'a', 'status', '', { running: false }),
    ev('p', 'a', 'status', '', { running: true }),
    ev('p', 'a', 'prompt', 'second', {}),
    ev('p', 'a', 'thinking', 'hmm'),
    ev('p', 'a', 'text', 'working on it'),
  ];

  it('follows the newest tool call or thought of the open turn until a step is picked', () => {
    const newer = ev('p', 'a', 'tool', 'Bash', { id: 'b' });
    const before = turnsOf(base, true);
    const after = turnsOf([...base, newer], true);
    const cases = [
      { name: 'following, thought newest', turns: before, following: true, picked: null, want: base[7].id },
      { name: 'following, new call', turns: after, following: true, picked: null, want: newer.id },
      { name: 'picked older step stays', turns: after, following: false, picked: older.id, want: older.id },
      { name: 'following again', turns: after, following: true, picked: older.id, want: newer.id },
      { name: 'picked step gone', turns: after, following: false, picked: 99999, want: newer.id },
    ];
    for (const c of cases) {
      const chosen = chooseInspected(c.turns, c.following, c.picked, null);
      expect(chosen.step?.step.event.id, c.name).toBe(c.want);
    }
  });

  it('falls back to the last turn, then to its last step, and shows nothing without steps', () => {
    const closed = turnsOf([ev('p', 'a', 'text', 'only text')], false);
    expect(chooseInspected(closed, true, null, null).step?.step.event.text).toBe('only text');
    expect(chooseInspected([], true, null, null)).toEqual({ step: null, planTurn: null, promptTurn: null });
  });

  it('takes plan and prompt from the picked turn when it has them, else from the newest turn that has', () => {
    const [first, second] = turnsOf(base, true);
    const cases = [
      { picked: null, plan: first.key, prompt: second.key },
      { picked: first.key, plan: first.key, prompt: first.key },
      { picked: second.key, plan: first.key, prompt: second.key },
    ];
    for (const c of cases) {
      const chosen = chooseInspected([first, second], true, null, c.picked);
      expect(chosen.planTurn?.key, `picked ${c.picked}`).toBe(c.plan);
      expect(chosen.promptTurn?.key, `picked ${c.picked}`).toBe(c.prompt);
    }
  });
});
