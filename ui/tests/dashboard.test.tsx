import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as model from '../src/dashboard/dashboard_model';
import { Dashboard } from '../src/dashboard/Dashboard';
import type { StateAnswer, TeamEvent } from '../src/types';
import { canvasRecorder } from './canvas_recorder';
import { ev, fakeNative, settle } from './fake_native';

// The real derivation, watched: the dashboard must not walk the event list on every tick.
vi.mock('../src/dashboard/dashboard_model', async (original) => {
  const real = await original<typeof import('../src/dashboard/dashboard_model')>();
  return { ...real, crewTracks: vi.fn(real.crewTracks) };
});

const now = Date.UTC(2025, 5, 12, 3, 4, 5);
const roots: HTMLElement[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(now);
});
afterEach(() => {
  roots.splice(0).forEach((root) => render(null, root));
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function shopState(): StateAnswer {
  return {
    config: {
      teams: [
        {
          id: 'p1',
          name: 'Shop',
          cwd: '',
          boss_id: 'b1',
          agents: [
            { id: 'b1', name: 'Boss', color: '#ff0000' },
            { id: 'd1', name: 'dev', color: '#00ff00', provider: 'codex', model: 'gpt-5', effort: 'high' },
          ],
        },
      ],
    },
    status: {
      'p1/b1': { running: true, usage: { cost_usd: 1.25, input_tokens: 1000, output_tokens: 500, tool_calls: 7, turns: 2 } },
      'p1/d1': { queued: 2, usage: { cost_usd: 0.5, input_tokens: 500, output_tokens: 10, tool_calls: 1, turns: 3 } },
    },
    paused: [],
    approvals: [],
    ui_hint: null,
  };
}

function history(): TeamEvent[] {
  const events: TeamEvent[] = [];
  for (let i = 0; i < 3; i++) {
    events.push(ev('p1', 'd1', 'status', '', { running: true }, now - 600_000 + i * 60_000));
    events.push(ev('p1', 'd1', 'status', '', { running: false }, now - 570_000 + i * 60_000));
  }
  events.push(ev('p1', 'b1', 'status', '', { running: true }, now - 65_000));
  events.push(ev('p1', 'b1', 'tool', 'Bash', { input: 'npm test\n--watch' }, now - 2_000));
  return events;
}

async function mount(state: StateAnswer, events: TeamEvent[] = []) {
  const native = fakeNative(state, { p1: events });
  await native.store.actions.boot();
  native.store.actions.setView('orbit');
  await settle();
  const root = document.createElement('div');
  document.body.append(root);
  roots.push(root);
  render(<Dashboard store={native.store} team={native.store.shown.value!} />, root);
  await settle();
  return { native, root, store: native.store };
}

const textsOf = (root: HTMLElement, testId: string) => [...root.querySelectorAll(`[data-testid=${testId}]`)].map((e) => e.textContent);

describe('mission dashboard panels', () => {
  it('shows the project, its six figures and each member state, and ticks the running clock', async () => {
    const { root } = await mount(shopState(), history());
    const header = root.querySelector('[data-testid=dash-header]')!;
    expect(header.textContent).toContain('◈ MISSION');
    expect(header.textContent).toContain('Shop~');
    expect(textsOf(root, 'dash-figure')).toEqual(['CREW2', 'ACTIVE1', 'TURNS5', 'TOOL CALLS8', 'TOKENS2.0K', 'CLAUDE COST$1.75']);
    expect(root.querySelectorAll('.dash-figure.hot')).toHaveLength(1);
    expect(textsOf(root, 'dash-crew-state')).toEqual(['ACTIVE 01:05', 'QUEUE 2']);
    expect(textsOf(root, 'dash-crew-line')).toEqual(['Bash npm test', '3 งานเสร็จ · 510 tok']);
    vi.advanceTimersByTime(1_000);
    await settle();
    expect(textsOf(root, 'dash-crew-state')[0]).toBe('ACTIVE 01:06');
  });

  it('reads STANDBY, no hot figure and empty feeds for an idle project without history', async () => {
    const state = shopState();
    state.status = {};
    const { root } = await mount(state);
    expect(textsOf(root, 'dash-crew-state')).toEqual(['STANDBY', 'STANDBY']);
    expect(textsOf(root, 'dash-crew-line')).toEqual(['0 งานเสร็จ · 0 tok', '0 งานเสร็จ · 0 tok']);
    expect(root.querySelectorAll('.dash-figure.hot')).toHaveLength(0);
    expect(root.querySelector('[data-testid=dash-telemetry]')!.textContent).toContain('ยังไม่มีสัญญาณ');
    expect(root.querySelector('[data-testid=dash-comms]')!.textContent).toContain('ยังไม่มีการสื่อสาร');
    const bars = [...root.querySelectorAll<HTMLElement>('.dash-bar')];
    expect(bars).toHaveLength(30);
    expect(bars.every((b) => b.style.opacity === '0.12')).toBe(true);
  });

  it('adds arriving events to the feeds and the activity bars, the newest signal flashing', async () => {
    const { root, native } = await mount(shopState(), history());
    native.emit('event', ev('p1', 'd1', 'error', 'disk full', {}, now - 1_000));
    native.emit('event', ev('p1', 'b1', 'user', 'ship it', {}, now - 5_000));
    native.emit('event', ev('p1', 'd1', 'held', 'loop', { from: 'd1', to: 'b1' }, now - 120_000));
    await settle();
    const rows = [...root.querySelectorAll<HTMLElement>('[data-testid=dash-telemetry-row]')];
    expect(rows.map((r) => r.textContent)).toEqual(['dev⚠ disk full1s', 'BossBash npm test2s']);
    expect(rows.map((r) => r.className)).toEqual(['dash-feed-row error flash', 'dash-feed-row']);
    expect(textsOf(root, 'dash-comms-row')).toEqual(['dev ⟶ Bossพักไว้2mloop', 'คุณ ⟶ Boss5sship it']);
    const bars = [...root.querySelectorAll<HTMLElement>('.dash-bar')];
    expect(bars.map((b) => Number(b.dataset.count)).slice(27)).toEqual([0, 0, 1]);
    expect(bars[29].style.height).toBe('100%');
    expect(bars[29].style.opacity).toBe('1');
  });

  it('opens the command room on a member picked in the crew panel', async () => {
    const { root, store } = await mount(shopState(), history());
    root.querySelectorAll<HTMLElement>('[data-testid=dash-crew-row]')[1].click();
    expect([store.view.value, store.selectedMember.value]).toEqual(['chat', 'd1']);
  });

  it('walks the events again only when they change, not on clock ticks or live text', async () => {
    const { native } = await mount(shopState(), history());
    const walks = vi.mocked(model.crewTracks);
    walks.mockClear();
    vi.advanceTimersByTime(3_000);
    native.emit('delta', { team: 'p1', agent: 'b1', kind: 'text', text: 'partial' });
    native.frame();
    await settle();
    expect(walks).not.toHaveBeenCalled();
    native.emit('event', ev('p1', 'b1', 'tool', 'Read', {}, now));
    await settle();
    expect(walks).toHaveBeenCalledTimes(1);
  });
});

describe('mission map', () => {
  async function mountMap(events: TeamEvent[]) {
    const recorder = canvasRecorder();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(recorder.context as never);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 800, height: 600 } as DOMRect);
    const mounted = await mount(shopState(), events);
    await frames();
    return { ...mounted, recorder };
  }
  async function frames() {
    for (let i = 0; i < 4; i++) await new Promise((done) => requestAnimationFrame(() => done(null)));
  }

  it('draws the crew and captions, and makes effects only for events that arrive while shown', async () => {
    const { recorder, native } = await mountMap(history());
    const drawn = recorder.texts();
    expect(drawn).toContain('SECTOR // SHOP');
    expect(drawn).toContain('STARDATE 2125.0612  ·  ' + new Date(now).toLocaleTimeString('th-TH', { hour: '2-digit', minute: '2-digit' }));
    expect(drawn).toContain('◉ LINK STABLE');
    expect(drawn).toContain('คุณ · COMMAND');
    expect(drawn).toContain('Boss ★');
    expect(drawn).toContain('CHATGPT · GPT-5 · HIGH');
    expect(drawn).toContain('CLAUDE');
    expect(drawn.some((t) => /^01:0\d · 51%$/.test(t))).toBe(true);
    expect(drawn).toContain('▸ Bash npm test');
    // The tool call in the history is two seconds old, yet it was there before the map.
    expect(drawn.some((t) => t.startsWith('Bash · '))).toBe(false);

    native.emit('event', ev('p1', 'd1', 'tool', 'Edit', { input: 'src/app.ts' }, now));
    await settle();
    recorder.clear();
    await frames();
    expect(recorder.texts()).toContain('Edit · src/app.ts');
  });

  it('picks the member under a click and draws nothing while the page is hidden', async () => {
    const { root, store, recorder } = await mountMap(history());
    const canvas = root.querySelector('canvas')!;
    // The boss stands in the centre (half the width, half the height plus 6) with radius 34.
    canvas.dispatchEvent(new MouseEvent('click', { clientX: 400 + 49, clientY: 306, bubbles: true }));
    expect(store.view.value).not.toBe('chat');
    canvas.dispatchEvent(new MouseEvent('click', { clientX: 400 + 47, clientY: 306, bubbles: true }));
    expect([store.view.value, store.selectedMember.value]).toEqual(['chat', 'b1']);

    let hidden = true;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    try {
      recorder.clear();
      await frames();
      expect(recorder.count('fillRect')).toBe(0);
      hidden = false;
      await frames();
      expect(recorder.count('fillRect')).toBeGreaterThan(0);
    } finally {
      delete (document as { hidden?: boolean }).hidden;
    }
  });
});
