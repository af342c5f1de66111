import { render, type ComponentChild } from 'preact';
import { createStore } from '../src/store';
import type { StateAnswer, TeamEvent } from '../src/types';

/**
 * A scripted native side for store and page tests: records every call, answers `get_state`
 * from `state`, `get_events` from `history`, and lets a test hold answers back.
 */
export function fakeNative(state: StateAnswer, history: Record<string, TeamEvent[]> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const held: { cmd: string; release: () => void }[] = [];
  const frames: (() => void)[] = [];
  const badges: number[] = [];
  let holding = new Set<string>();
  const answers = new Map<string, (args: Record<string, unknown>) => unknown>();

  const invoke = <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push({ cmd, args });
    const scripted = answers.get(cmd);
    if (scripted) {
      try {
        return Promise.resolve(scripted(args) as T);
      } catch (error) {
        return Promise.reject(error);
      }
    }
    const answer = (): unknown => {
      if (cmd === 'get_state') return structuredClone(native.state);
      if (cmd === 'get_events') return history[String(args.team)] ?? [];
      if (cmd === 'list_models') return { claude: [], codex: [], codex_default: { model: 'gpt-5', effort: 'medium' } };
      return null;
    };
    if (!holding.has(cmd)) return Promise.resolve(answer() as T);
    return new Promise<T>((resolve) => held.push({ cmd, release: () => resolve(answer() as T) }));
  };

  const store = createStore({
    invoke,
    listen: (event, callback) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
    nextFrame: (callback) => frames.push(callback),
    storage: mapStorage(),
    badge: (n) => badges.push(n),
  });

  const native = {
    state,
    store,
    calls,
    held,
    badges,
    count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length,
    /** Answers a command from a function; a throw becomes the command's failure. */
    answer(cmd: string, reply: (args: Record<string, unknown>) => unknown) {
      answers.set(cmd, reply);
    },
    hold(...cmds: string[]) {
      holding = new Set(cmds);
    },
    emit(event: string, payload: unknown) {
      listeners.get(event)?.(payload);
    },
    /** Runs the callbacks waiting for the next animation frame. */
    frame() {
      frames.splice(0).forEach((f) => f());
    },
  };
  return native;
}

/** A storage built on a Map, for the store's remembered project. */
export function mapStorage() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((done) => setTimeout(done, 0));
}

/** Boots the store, then renders `view` into a fresh element of the page and lets it settle; that element. */
export async function mountBooted(native: ReturnType<typeof fakeNative>, view: ComponentChild): Promise<HTMLElement> {
  const root = document.createElement('div');
  document.body.append(root);
  await native.store.actions.boot();
  render(view, root);
  await settle();
  return root;
}

let nextId = 1;
/** A logged event with a fresh id. */
export function ev(team: string, agent: string, kind: string, text = '', data: Record<string, unknown> = {}, ts = nextId * 1000): TeamEvent {
  return { id: nextId++, ts, team, agent, kind, text, data };
}

export const twoProjects: StateAnswer = {
  config: {
    teams: [
      { id: 'p1', name: 'Shop', boss_id: 'b1', agents: [{ id: 'b1', name: 'Boss', color: '#ff0000' }, { id: 'd1', name: 'dev', provider: 'codex' }] },
      { id: 'p2', name: 'Blog', agents: [{ id: 'w2', name: 'Writer' }] },
    ],
  },
  status: {},
  paused: [],
  approvals: [],
  ui_hint: null,
};
