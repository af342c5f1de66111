import { describe, expect, it } from 'vitest';
import { activity, activityTimes, comms, crewTracks, progress, telemetry, totals } from '../src/dashboard/dashboard_model';
import { bodyAt, layoutBodies, MapScene, orbit } from '../src/dashboard/map_scene';
import type { Team } from '../src/types';
import { ev } from './fake_native';

const team: Team = {
  id: 'p',
  name: 'Shop',
  boss_id: 'b',
  agents: [
    { id: 'b', name: 'Boss', color: '#ff0000' },
    { id: 'd', name: 'dev', color: '#00ff00', provider: 'codex' },
  ],
};
const now = 10_000_000;

describe('dashboard figures', () => {
  it('counts an event in the minute bar of its age; 29:59 is the first bar, 30:00 is out', () => {
    const cases = [
      { age: 0, bar: 29 },
      { age: 59_999, bar: 29 },
      { age: 60_000, bar: 28 },
      { age: 29 * 60_000 + 59_000, bar: 0 },
      { age: 30 * 60_000, bar: null },
      { age: -1, bar: null },
    ];
    for (const c of cases) {
      const counts = activity([now - c.age], now);
      expect(counts, `age ${c.age}`).toHaveLength(30);
      expect(counts.indexOf(1), `age ${c.age}`).toBe(c.bar ?? -1);
    }
    const kinds = ['tool', 'msg', 'text', 'status', 'error', 'user', 'thinking'].map((k) => ev('p', 'b', k, '', {}, now));
    expect(activity(activityTimes(kinds), now)[29]).toBe(3);
  });

  it('fills the progress ring toward 95 % from the mean of earlier turns, 90 s when none', () => {
    const none = crewTracks(team, [ev('p', 'd', 'status', '', { running: true }, now)]).get('d')!;
    expect(none.average).toBe(90_000);
    const cases = [
      { elapsed: 0, average: 90_000, want: 0 },
      { elapsed: 45_000, average: 90_000, want: 1 - Math.exp(-0.5) },
      { elapsed: 10 * 90_000, average: 90_000, want: 0.95 },
      // A very short average still fills no faster than a 15-second turn would.
      { elapsed: 15_000, average: 2_000, want: 1 - Math.exp(-1) },
      { elapsed: -5_000, average: 90_000, want: 0 },
    ];
    for (const c of cases) expect(progress(c.elapsed, c.average), JSON.stringify(c)).toBeCloseTo(c.want, 10);
  });

  it('follows each member through its turns: since, finished turns, doing and the average', () => {
    const events = [
      ev('p', 'd', 'status', '', { running: true }, 1_000),
      ev('p', 'd', 'status', '', { running: false }, 21_000),
      ev('p', 'd', 'status', '', { running: false }, 22_000), // a stop without a seen start counts, unmeasured
      ev('p', 'd', 'status', '', { running: true }, 30_000),
      ev('p', 'd', 'status', '', { running: false }, 70_000),
      ev('p', 'd', 'status', '', { running: true }, 80_000),
    ];
    const cases: { add: ReturnType<typeof ev>[]; doing: string; tool: string }[] = [
      { add: [], doing: 'กำลังคิด…', tool: '' },
      { add: [ev('p', 'd', 'tool', 'Bash', { input: 'ls -la\nrm -rf x' }, 81_000)], doing: 'Bash ls -la', tool: 'Bash ls -la' },
      { add: [ev('p', 'd', 'tool', 'Read', {}, 81_000)], doing: 'Read', tool: 'Read' },
      { add: [ev('p', 'd', 'msg', 'hi', { from: 'd', to: 'b' }, 81_000)], doing: 'ส่งข้อความ → Boss', tool: '' },
      { add: [ev('p', 'd', 'msg', 'hi', { from: 'd', to: 'ghost' }, 81_000)], doing: 'ส่งข้อความ → ', tool: '' },
      // A message the boss sent to dev says nothing about what dev does.
      { add: [ev('p', 'b', 'msg', 'hi', { from: 'b', to: 'd' }, 81_000)], doing: 'กำลังคิด…', tool: '' },
    ];
    for (const c of cases) {
      const track = crewTracks(team, [...events, ...c.add]).get('d')!;
      expect(track, c.doing).toMatchObject({ since: 80_000, done: 3, doing: c.doing, tool: c.tool, average: 30_000 });
    }
    const stopped = crewTracks(team, [...events, ev('p', 'd', 'status', '', { running: false }, 90_000)]).get('d')!;
    expect(stopped.since).toBeNull();
    expect(stopped.done).toBe(4);
  });

  it('keeps the newest 40 tool calls and errors and the newest 12 messages, newest first', () => {
    const events = [];
    for (let i = 0; i < 50; i++) events.push(ev('p', 'd', i % 2 ? 'tool' : 'error', `e${i}`, { input: `cmd ${i}\nmore` }, i));
    for (let i = 0; i < 20; i++) events.push(ev('p', 'd', 'msg', `m${i}`, { from: 'd', to: 'b' }, 100 + i));
    events.push(ev('p', 'd', 'text', 'not a signal', {}, 200));
    const rows = telemetry(team, events);
    expect(rows).toHaveLength(40);
    expect(rows[0]).toMatchObject({ name: 'dev', color: '#00ff00', error: false, tool: 'e49', detail: 'cmd 49' });
    expect(rows[1]).toMatchObject({ error: true, tool: '', detail: 'e48' });
    expect(rows[39]).toMatchObject({ error: true, detail: 'e10' });
    const messages = comms(team, events);
    expect(messages.map((m) => m.text)).toEqual(Array.from({ length: 12 }, (_, i) => `m${19 - i}`));
  });

  it('names both ends of a message, the owner in white, and cuts its text at 180 characters', () => {
    const long = 'ก'.repeat(179) + '😀' + 'tail';
    const cases = [
      { e: ev('p', 'b', 'user', 'go', { to: 'd' }), want: { fromName: 'คุณ', fromColor: '#ffffff', toName: 'dev', toColor: '#00ff00', held: false } },
      { e: ev('p', 'b', 'user', 'go', {}), want: { fromName: 'คุณ', toName: 'Boss', toColor: '#ff0000' } },
      { e: ev('p', 'd', 'held', 'loop', { from: 'd', to: 'b' }), want: { fromName: 'dev', toName: 'Boss', held: true } },
      { e: ev('p', 'x', 'msg', 'hi', { from: 'x', to: 'b' }), want: { fromName: 'x', fromColor: '#aab' } },
      { e: ev('p', 'd', 'msg', long, { from: 'd', to: 'b' }), want: { text: 'ก'.repeat(179) + '😀' } },
    ];
    for (const c of cases) expect(comms(team, [c.e])[0], c.e.kind).toMatchObject(c.want);
  });

  it('sums usage over the members of the project only', () => {
    const status = {
      'p/b': { running: true, usage: { cost_usd: 1.25, input_tokens: 1000, output_tokens: 500, tool_calls: 7, turns: 2 } },
      'p/d': { usage: { cost_usd: 0.5, input_tokens: 'bad', output_tokens: 10, tool_calls: 1, turns: 1 } },
      'other/b': { running: true, usage: { cost_usd: 100 } },
    };
    expect(totals(team, status)).toEqual({ cost: 1.75, tokens: 1510, toolCalls: 8, turns: 3, running: 1 });
  });
});

describe('mission map', () => {
  function scene() {
    let seed = 1;
    // A fixed sequence keeps sparks and comet sides reproducible.
    return new MapScene(() => (seed = (seed * 16807) % 2147483647) / 2147483647);
  }

  it('makes no effect for the history it first sees, nor for events that arrive late', () => {
    const s = scene();
    const history = [ev('p', 'd', 'msg', 'old', { from: 'd', to: 'b' }, now - 1_000), ev('p', 'd', 'tool', 'Bash', {}, now - 1_000)];
    s.ingest(team, history, now);
    expect([s.comets.length, s.sparks.length, s.floaters.length]).toEqual([0, 0, 0]);
    const late = ev('p', 'd', 'msg', 'late', { from: 'd', to: 'b' }, now - 9_000);
    const fresh = ev('p', 'd', 'msg', 'fresh', { from: 'd', to: 'b' }, now - 7_000);
    s.ingest(team, [...history, late, fresh], now);
    expect(s.comets.map((c) => [c.from, c.to, c.color])).toEqual([['d', 'b', '#00ff00']]);
    // Events already seen never make a second effect.
    s.ingest(team, [...history, late, fresh], now);
    expect(s.comets).toHaveLength(1);
  });

  it('turns each kind of new event into its effect', () => {
    const cases = [
      { e: ev('p', 'b', 'user', 'go', {}, now), comets: [['you', 'b', '#ffffff']], waves: [], sparks: 0, floaters: [] },
      { e: ev('p', 'x', 'msg', 'hi', { from: 'x', to: 'b' }, now), comets: [], waves: [], sparks: 0, floaters: [] },
      {
        e: ev('p', 'd', 'tool', 'Bash', { input: `${'x'.repeat(50)}\nsecond` }, now),
        comets: [],
        waves: [],
        sparks: 18,
        floaters: [`Bash · ${'x'.repeat(42)}`],
      },
      { e: ev('p', 'd', 'tool', 'Read', {}, now), comets: [], waves: [], sparks: 18, floaters: ['Read'] },
      { e: ev('p', 'd', 'status', '', { running: true }, now), comets: [], waves: [['start', '#00ff00']], sparks: 0, floaters: [] },
      { e: ev('p', 'd', 'status', '', { running: false }, now), comets: [], waves: [['done', '#b7f04a']], sparks: 0, floaters: [] },
      { e: ev('p', 'd', 'error', 'boom', {}, now), comets: [], waves: [['error', '#ff4f4f']], sparks: 0, floaters: [] },
    ];
    for (const c of cases) {
      const s = scene();
      s.ingest(team, [], now);
      s.ingest(team, [c.e], now);
      expect(s.comets.map((x) => [x.from, x.to, x.color]), c.e.kind).toEqual(c.comets);
      expect(s.waves.map((w) => [w.kind, w.color]), c.e.kind).toEqual(c.waves);
      expect(s.sparks, c.e.kind).toHaveLength(c.sparks);
      expect(s.floaters.map((f) => f.text), c.e.kind).toEqual(c.floaters);
      for (const spark of s.sparks) {
        expect(Math.hypot(spark.vx, spark.vy)).toBeGreaterThanOrEqual(0.6);
        expect(Math.hypot(spark.vx, spark.vy)).toBeLessThanOrEqual(2.8);
        expect(spark.life).toBeGreaterThanOrEqual(700);
        expect(spark.life).toBeLessThanOrEqual(1_300);
      }
    }
  });

  it('lands a comet with an arrive wave and drops every effect when its life ends', () => {
    const s = scene();
    s.resize(800, 600);
    s.ingest(team, [], now);
    s.ingest(team, [ev('p', 'd', 'msg', 'hi', { from: 'd', to: 'b' }, now), ev('p', 'd', 'tool', 'Bash', {}, now)], now);
    s.advance(now + 1_499);
    expect(s.waves).toHaveLength(0);
    s.advance(now + 1_500);
    expect(s.waves.map((w) => [w.member, w.kind])).toEqual([['b', 'arrive']]);
    s.advance(now + 1_600);
    expect(s.waves).toHaveLength(1); // arrival happens once
    s.advance(now + 1_700);
    expect(s.comets).toHaveLength(0);
    expect(s.sparks).toHaveLength(0);
    s.advance(now + 2_200);
    expect(s.floaters).toHaveLength(0);
    s.advance(now + 1_500 + 1_100);
    expect(s.waves).toHaveLength(0);
  });

  it('puts one star per 2,600 square pixels and wraps stars that leave on the left', () => {
    const s = scene();
    s.resize(520, 100);
    expect(s.stars).toHaveLength(20);
    s.stars[0].x = 0.01;
    s.advance(now);
    expect(s.stars[0].x).toBeGreaterThan(500);
    s.resize(1040, 100);
    expect(s.stars).toHaveLength(40);
  });

  it('draws every member on the ellipse when there is no boss, the boss in the centre otherwise', () => {
    const { cx, cy, rx, ry } = orbit(800, 600);
    const onEllipse = (b: { x: number; y: number }) => ((b.x - cx) / rx) ** 2 + ((b.y - cy) / ry) ** 2;
    const cases = [
      { boss: null, centre: [] as string[] },
      { boss: 'ghost', centre: [] as string[] },
      { boss: 'a', centre: ['a'] },
    ];
    for (const c of cases) {
      const bodies = layoutBodies(['a', 'b', 'c'], c.boss, 800, 600, 0);
      const members = bodies.filter((b) => b.id !== 'you');
      expect(members.filter((b) => b.x === cx && b.y === cy).map((b) => b.id), String(c.boss)).toEqual(c.centre);
      for (const b of members.filter((m) => !c.centre.includes(m.id))) {
        expect(onEllipse(b)).toBeCloseTo(1, 9);
        expect(b.r).toBeGreaterThanOrEqual(18);
        expect(b.r).toBeLessThanOrEqual(26);
      }
    }
    // The first member of the crew starts at the top, the smallest; the owner sits bottom left.
    const [top] = layoutBodies(['a'], null, 800, 600, 0);
    expect([top.x, top.y, top.r]).toEqual([cx, cy - ry, 18]);
    expect(layoutBodies([], null, 800, 600, 0)).toEqual([{ id: 'you', x: 70, y: 536, r: 12 }]);
    expect(rx).toBe(304);
    expect(orbit(2000, 1000)).toMatchObject({ rx: 460, ry: 230 });
  });

  it('picks the member within its radius plus 14 px of a click, never the owner', () => {
    const bodies = [
      { id: 'a', x: 100, y: 100, r: 20 },
      { id: 'b', x: 150, y: 100, r: 20 },
      { id: 'you', x: 70, y: 536, r: 12 },
    ];
    const cases = [
      { at: [100, 133], want: 'a' },
      { at: [100, 135], want: null },
      { at: [130, 100], want: 'b' },
      { at: [70, 536], want: null },
    ];
    for (const c of cases) expect(bodyAt(bodies, c.at[0], c.at[1]), String(c.at)).toBe(c.want);
  });
});
