import { describe, expect, it } from 'vitest';
import { buildTimeline, finalStart, formatDuration, toolIcon, toolSummary, type Turn } from '../src/room/timeline';
import { ev } from './fake_native';

const turns = (items: ReturnType<typeof buildTimeline>) => items.filter((i): i is Turn => i.type === 'turn');

describe('timeline', () => {
  it('forms one finished turn from text, tool, text without status, the last text final', () => {
    const items = buildTimeline([ev('p', 'a', 'text', 'plan'), ev('p', 'a', 'tool', 'Read'), ev('p', 'a', 'text', 'done')], {}, 'p', null);
    const [turn] = turns(items);
    expect(items).toHaveLength(1);
    expect(turn.end).not.toBeNull();
    expect(turn.interrupted).toBe(false);
    expect(turn.steps.slice(finalStart(turn)).map((s) => s.event.text)).toEqual(['done']);
  });

  it('gives a result without id to the last call still without one', () => {
    const first = ev('p', 'a', 'tool', 'Bash', { id: 't1' });
    const second = ev('p', 'a', 'tool', 'Read', { id: 't2' });
    const events = [ev('p', 'a', 'status', '', { running: true }), first, second, ev('p', 'a', 'tool_result', 'ok'), ev('p', 'a', 'status', '', { running: false })];
    const [turn] = turns(buildTimeline(events, {}, 'p', null));
    expect(turn.steps.map((s) => s.result?.text)).toEqual([undefined, 'ok']);
    expect(turn.end).toBe(events[4].ts);
  });

  it('marks a turn open for a member no longer running as interrupted, ending at its last step', () => {
    const events = [ev('p', 'a', 'status', '', { running: true }), ev('p', 'a', 'tool', 'Bash')];
    const cases = [
      { running: false, interrupted: true, end: events[1].ts },
      { running: true, interrupted: false, end: null },
    ];
    for (const c of cases) {
      const [turn] = turns(buildTimeline(events, { 'p/a': { running: c.running } }, 'p', null));
      expect(turn.interrupted, `running ${c.running}`).toBe(c.interrupted);
      expect(turn.end, `running ${c.running}`).toBe(c.end);
    }
  });

  it('shows a teammate message to the target as incoming only in scope agent', () => {
    const events = [ev('p', 'b', 'msg', 'please review', { to: 'a' })];
    expect(buildTimeline(events, {}, 'p', 'a').map((i) => i.type)).toEqual(['incoming']);
    expect(buildTimeline(events, {}, 'p', null).map((i) => i.type)).toEqual(['turn']);
  });

  it('turns a pending approval step into its later answer', () => {
    const events = [
      ev('p', 'a', 'status', '', { running: true }),
      ev('p', 'a', 'approval', 'Bash', { id: 'x', state: 'pending' }),
      ev('p', 'a', 'approval', 'Bash', { id: 'x', state: 'allowed' }),
    ];
    const [turn] = turns(buildTimeline(events, { 'p/a': { running: true } }, 'p', null));
    expect(turn.steps.map((s) => s.state)).toEqual(['allowed']);
  });

  it('gathers prompt, plan, usage and summary into the turn they belong to', () => {
    const events = [
      ev('p', 'a', 'status', '', { running: true }),
      ev('p', 'a', 'prompt', 'build it', { model: 'opus' }),
      ev('p', 'a', 'todo', '', { items: [{ content: 'one', status: 'completed' }, { content: 'two', status: 'pending' }] }),
      ev('p', 'a', 'usage', '', { turn: { input: 10, output: 5 } }),
      ev('p', 'a', 'summary', 'built'),
      ev('p', 'a', 'status', '', { running: false }),
      ev('p', 'a', 'usage', '', { turn: { input: 99, output: 1 } }),
    ];
    const [turn] = turns(buildTimeline(events, {}, 'p', null));
    expect(turn.prompt?.text).toBe('build it');
    expect(turn.plan?.map((item) => item.status)).toEqual(['completed', 'pending']);
    expect(turn.usage?.data?.turn).toEqual({ input: 10, output: 5 });
    expect(turn.summary).toBe('built');
  });

  it('summarises tools, picks icons and formats durations', () => {
    const steps = ['Bash', 'Read', 'Bash', 'Edit', 'Grep', 'Write', 'Glob'].map((name) => ({ event: ev('p', 'a', 'tool', name) }));
    expect(toolSummary(steps)).toBe('Bash ×2, Read, Edit, Grep, Write');
    const icons: [string, string][] = [['bash', '❯'], ['MultiEdit', '✎'], ['Write', '＋'], ['WebSearch', '◍'], ['Task', '⑂'], ['TaskCreate', '☑'], ['mcp__crew__send', '⧉'], ['Other', '⚙']];
    for (const [name, icon] of icons) expect(toolIcon(name), name).toBe(icon);
    expect([59_999, 61_000, 3_725_000].map(formatDuration)).toEqual(['59s', '1m 1s', '1h 2m']);
  });
});
