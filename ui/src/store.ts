import { batch, computed, effect, signal } from '@preact/signals';
import type {
  ApprovalRequest,
  Config,
  LiveText,
  Member,
  MemberStatus,
  ProjectRun,
  StateAnswer,
  Team,
  TeamEvent,
  Unsaved,
  UnsavedMessage,
  UsageLimit,
  View,
} from './types';
import { views } from './types';
import { createApi } from './api';
import { failureText } from './format';

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

/** What the store needs from its surroundings; everything but `invoke` has a quiet default. */
export interface StoreDeps {
  invoke: Invoke;
  listen?: (event: string, callback: (payload: unknown) => void) => () => void;
  /** Runs a callback before the next paint (requestAnimationFrame in the page). */
  nextFrame?: (callback: () => void) => void;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  /** The page's own query string, read when `get_state` gives no hint. */
  query?: string;
  badge?: (count: number) => void;
  attention?: () => void;
}

/** Events kept per project before the newest one is added. */
const keptEvents = 3000;
/** Events read per project when the page first sees it. */
const historyLimit = 1500;
const noteworthy = new Set(['text', 'error', 'limit', 'held']);
const rereadKinds = new Set(['status', 'usage', 'info']);
const unreadClearingViews = new Set<View>(['orbit', 'chat', 'code', 'term', 'data', 'git', 'team']);

/** The member key the native side uses: project id, "/", member id. */
export function memberKey(team: string, agent: string): string {
  return `${team}/${agent}`;
}

/**
 * The list with `e` in its place: the log gives ids in the order it is written, so id order is
 * the project's order, whatever order events reach the page in. The same list when it holds `e`
 * already.
 */
export function withEvent(list: TeamEvent[], e: TeamEvent): TeamEvent[] {
  let at = list.length;
  // Nearly always the newest: looked for from the end.
  while (at > 0 && list[at - 1].id > e.id) at--;
  if (at > 0 && list[at - 1].id === e.id) return list;
  return at === list.length ? list.concat(e) : [...list.slice(0, at), e, ...list.slice(at)];
}

/**
 * Every event of the fetched history and of those received live, once each, in id order: an
 * event that arrived while its history was read is in both, and what the page held from before
 * the fetched part (when it is read again) stays before it.
 */
export function mergeHistory(fetched: TeamEvent[], received: TeamEvent[]): TeamEvent[] {
  const ids = new Set(fetched.map((e) => e.id));
  const extra = received.filter((e) => !ids.has(e.id));
  if (extra.length === 0) return fetched;
  return fetched.concat(extra).sort((a, b) => a.id - b.id);
}

/** The page's one store: every piece of page state, and the actions that change it. */
export function createStore(deps: StoreDeps | Invoke) {
  const d: StoreDeps = typeof deps === 'function' ? { invoke: deps } : deps;
  const api = createApi(d.invoke);
  const listen = d.listen ?? (() => () => {});
  const nextFrame = d.nextFrame ?? ((cb: () => void) => (globalThis.requestAnimationFrame ?? setTimeout)(cb));

  const version = signal('');
  const booted = signal(false);
  const config = signal<Config>({});
  const status = signal<Record<string, MemberStatus>>({});
  const paused = signal<string[]>([]);
  const approvals = signal<ApprovalRequest[]>([]);
  const limits = signal<UsageLimit[]>([]);
  const runs = signal<Record<string, ProjectRun>>({});
  const fsBase = signal('');
  const passwordFile = signal<string | null>(null);
  const events = signal<Record<string, TeamEvent[]>>({});
  const live = signal<Record<string, LiveText>>({});
  const unread = signal<Record<string, number>>({});
  const models = signal<Record<string, any> | null>(null);
  const selectedProject = signal(d.storage?.getItem('team') ?? '');
  const selectedMember = signal('');
  const view = signal<View>('chat');
  const inspectorTab = signal('');
  const draft = signal('');
  /** A project path the code view should open (the command room's edit-file action). */
  const openPath = signal('');
  /** The member open in the member editor: its project and the member (a new one has a fresh id). */
  const editingMember = signal<{ team: string; member: Member } | null>(null);
  const newProjectOpen = signal(false);
  const unsaved = signal<Unsaved>({ config: '', message: '' });

  const teams = computed(() => config.value.teams ?? []);
  const shown = computed<Team | null>(
    () => teams.value.find((t) => t.id === selectedProject.value) ?? teams.value[0] ?? null,
  );

  function applyState(answer: StateAnswer): void {
    batch(() => {
      if (answer.config) config.value = answer.config;
      status.value = answer.status ?? {};
      paused.value = answer.paused ?? [];
      approvals.value = answer.approvals ?? [];
      limits.value = answer.limits ?? [];
      runs.value = answer.runs ?? {};
      fsBase.value = answer.fs_base ?? '';
      passwordFile.value = typeof answer.password_file === 'string' ? answer.password_file : null;
    });
  }

  // One re-read in flight and at most one waiting behind it: a burst of status events costs
  // two calls, and the last answer still reflects everything before the burst ended.
  let reading: Promise<void> | null = null;
  let rereadWanted = false;
  function reread(): Promise<void> {
    if (reading) {
      rereadWanted = true;
      return reading;
    }
    reading = (api.getState() as Promise<StateAnswer>)
      .then(applyState, () => {})
      .finally(() => {
        reading = null;
        if (rereadWanted) {
          rereadWanted = false;
          void reread();
        }
      });
    return reading;
  }

  // Deltas repeat the whole text so far, so only the newest per member and kind matters; they
  // are applied together once per frame.
  let pendingDeltas: Map<string, { kind: string; text: string }[]> | null = null;
  function flushDeltas(): void {
    const pending = pendingDeltas;
    pendingDeltas = null;
    if (!pending) return;
    const next = { ...live.value };
    for (const [key, changes] of pending) {
      for (const { kind, text } of changes) {
        if (kind === 'end') delete next[key];
        else if (kind === 'text' || kind === 'thinking') next[key] = { ...(next[key] ?? { text: '', thinking: '' }), [kind]: text };
      }
    }
    live.value = next;
  }
  function receiveDelta(payload: unknown): void {
    const p = payload as { team?: string; agent?: string; kind?: string; text?: string };
    if (!p || typeof p.team !== 'string' || typeof p.agent !== 'string' || typeof p.kind !== 'string') return;
    const key = memberKey(p.team, p.agent);
    if (!pendingDeltas) {
      pendingDeltas = new Map();
      nextFrame(flushDeltas);
    }
    const list = pendingDeltas.get(key) ?? [];
    const same = list.findIndex((c) => c.kind === p.kind);
    if (same >= 0 && p.kind !== 'end') list[same] = { kind: p.kind, text: p.text ?? '' };
    else list.push({ kind: p.kind, text: p.text ?? '' });
    pendingDeltas.set(key, list);
  }

  function receiveEvent(payload: unknown): void {
    const e = payload as TeamEvent;
    if (!e || typeof e.team !== 'string' || typeof e.kind !== 'string') return;
    // Deltas from before the logged text must not resurrect the live text it clears.
    flushDeltas();
    const kept = (events.value[e.team] ?? []).slice(-keptEvents);
    const next = withEvent(kept, e);
    // An event the page holds already (it came with a history read meanwhile) counts once.
    if (next === kept) return;
    batch(() => {
      events.value = { ...events.value, [e.team]: next };
      const key = memberKey(e.team, e.agent);
      const entry = live.value[key];
      if ((e.kind === 'text' || e.kind === 'thinking') && entry) {
        live.value = { ...live.value, [key]: { ...entry, [e.kind]: '' } };
      }
      const counts = noteworthy.has(e.kind) || (e.kind === 'approval' && e.data?.state === 'pending');
      const onScreen = shown.value?.id === e.team && !['home', 'accounts', 'mcp'].includes(view.value);
      if (counts && !onScreen) unread.value = { ...unread.value, [e.team]: (unread.value[e.team] ?? 0) + 1 };
    });
    if (rereadKinds.has(e.kind)) void reread();
  }

  // Events were dropped on their way while the page was away: what they told is read again, the
  // state whole and each project's history (merged with what arrived since), and live texts
  // whose end may have gone are cleared.
  function reloadAfterDroppedEvents(): void {
    live.value = {};
    void reread();
    loaded.clear();
    loadHistories();
  }

  const loaded = new Set<string>();
  function loadHistories(): void {
    for (const team of teams.value) {
      if (loaded.has(team.id)) continue;
      loaded.add(team.id);
      api.getEvents(team.id, historyLimit).then(
        (fetched: TeamEvent[]) => {
          if (!Array.isArray(fetched)) return;
          events.value = { ...events.value, [team.id]: mergeHistory(fetched, events.value[team.id] ?? []) };
        },
        () => {},
      );
    }
  }

  function applyHint(answer: StateAnswer): void {
    const params = new URLSearchParams(answer.ui_hint ?? d.query ?? '');
    const wanted = params.get('view');
    batch(() => {
      if (wanted && (views as readonly string[]).includes(wanted)) view.value = wanted as View;
      else view.value = teams.value.length > 1 ? 'home' : 'chat';
      const team = params.get('team');
      if (team) selectedProject.value = team;
      const agent = params.get('agent');
      if (agent) selectedMember.value = agent;
      inspectorTab.value = params.get('tab') ?? '';
    });
  }

  /**
   * Replaces the page's config at once and saves it whole; the `config` event follows. A save
   * that did not reach the disk stays in `unsaved` until one does, whoever asked for it.
   */
  function saveConfig(next: Config): Promise<unknown> {
    config.value = next;
    return api.saveConfig(next).then(
      (answer) => {
        unsaved.value = { ...unsaved.value, config: '' };
        return answer;
      },
      (error: unknown) => {
        unsaved.value = { ...unsaved.value, config: failureText(error) };
        throw error;
      },
    );
  }

  /**
   * Sends an owner message; rejects with the failure text. A message the member has but the disk
   * does not is no failure (sending it again would deliver it twice): its notice goes to
   * `unsaved` until a later message is saved.
   */
  async function send(team: string, agent: string, text: string, attachments: string[] = []): Promise<void> {
    const answer = (await api.sendUser(team, agent, text, attachments)) as UnsavedMessage | null;
    unsaved.value = { ...unsaved.value, message: answer?.saved === false ? answer.notice : '' };
  }

  /** Applies a change to one project and saves the whole configuration. */
  function saveProject(teamId: string, change: (team: Team) => Team): Promise<unknown> {
    return saveConfig({ ...config.value, teams: teams.value.map((t) => (t.id === teamId ? change(t) : t)) });
  }

  const stops: (() => void)[] = [];
  function watch(): void {
    // The shown project is remembered, and the target follows it to a member of that project.
    stops.push(
      effect(() => {
        const team = shown.value;
        if (!team) return;
        if (selectedProject.peek() !== team.id) selectedProject.value = team.id;
        d.storage?.setItem('team', team.id);
        const members = team.agents ?? [];
        if (!members.some((m) => m.id === selectedMember.peek())) {
          selectedMember.value = members.find((m) => m.id === team.boss_id)?.id ?? members[0]?.id ?? '';
        }
      }),
      effect(() => {
        const id = shown.value?.id;
        if (id && unreadClearingViews.has(view.value) && (unread.value[id] ?? 0) !== 0) {
          unread.value = { ...unread.value, [id]: 0 };
        }
      }),
      effect(() => {
        teams.value;
        loadHistories();
      }),
    );
    let lastPending = 0;
    stops.push(
      effect(() => {
        const pending = approvals.value.length;
        if (pending === lastPending) return;
        lastPending = pending;
        d.badge?.(pending);
        if (pending !== 0) d.attention?.();
      }),
    );
  }

  return {
    api,
    listen,
    storage: d.storage ?? null,
    openPath,
    editingMember,
    newProjectOpen,
    unsaved,
    version,
    booted,
    config,
    status,
    paused,
    approvals,
    limits,
    runs,
    fsBase,
    passwordFile,
    events,
    live,
    unread,
    models,
    selectedProject,
    selectedMember,
    view,
    inspectorTab,
    draft,
    teams,
    shown,
    actions: {
      /** Reads the state once; until it answers the page shows only the boot screen. */
      async boot(): Promise<void> {
        const answer: StateAnswer = await api.getState();
        batch(() => {
          applyState(answer);
          applyHint(answer);
          booted.value = true;
        });
        api.listModels().then((m) => (models.value = m), () => {});
        if (d.listen) {
          const on = d.listen;
          stops.push(
            on('event', receiveEvent),
            on('delta', receiveDelta),
            on('config', (c) => (config.value = c as Config)),
            on('approvals', (a) => (approvals.value = (a as ApprovalRequest[]) ?? [])),
            on('limits', (l) => (limits.value = (l as UsageLimit[]) ?? [])),
            on('runs', (r) => (runs.value = (r as Record<string, ProjectRun>) ?? {})),
            on('events_dropped', reloadAfterDroppedEvents),
          );
        }
        watch();
      },
      /** Releases the subscriptions (the page is unloading). */
      stop(): void {
        stops.splice(0).forEach((s) => s());
      },
      setVersion(text: string): void {
        version.value = text;
      },
      reread,
      receiveEvent,
      receiveDelta,
      /** Opens a project, optionally on one member, in a view (the command room by default). */
      open(team: string, member?: string, target: View = 'chat'): void {
        batch(() => {
          selectedProject.value = team;
          if (member) selectedMember.value = member;
          view.value = target;
        });
      },
      setView(next: View): void {
        view.value = next;
      },
      selectMember(id: string): void {
        selectedMember.value = id;
      },
      setDraft(text: string): void {
        draft.value = text;
      },
      /** Pauses or resumes a project; the state is re-read only when the call succeeded. */
      async togglePaused(team: string): Promise<void> {
        await api.setPaused(team, !paused.value.includes(team));
        await reread();
      },
      /** Sends an owner message; the effects come back as events, so the call is not awaited. */
      sendUser(team: string, agent: string, text: string, attachments: string[] = []): void {
        send(team, agent, text, attachments).catch(() => {});
      },
      send,
      /** The owner has read an unsaved-work notice. */
      dismissUnsaved(which: keyof Unsaved): void {
        unsaved.value = { ...unsaved.value, [which]: '' };
      },
      stopAgent(team: string, agent: string): void {
        api.stopAgent(team, agent).catch(() => {});
      },
      releaseHeld(team: string, from: string, to: string, text: string): void {
        api.releaseHeld(team, from, to, text).catch(() => {});
      },
      /** Answers an approval; the request leaves when the native side sends the new list. */
      resolveApproval(id: string, decision: string): void {
        api.resolveApproval(id, decision).catch(() => {});
      },
      /** A command whose effects come back as events and whose failure has no place to show. */
      quietly(call: (a: typeof api) => Promise<unknown>): void {
        call(api).catch(() => {});
      },
      saveConfig,
      /** Replaces the member with the same id in a project (or appends it) and saves. */
      saveMember(teamId: string, member: Member): Promise<unknown> {
        return saveProject(teamId, (t) => {
          const agents = t.agents ?? [];
          const known = agents.some((m) => m.id === member.id);
          return { ...t, agents: known ? agents.map((m) => (m.id === member.id ? member : m)) : [...agents, member] };
        });
      },
      /** Removes a member; a removed boss leaves the project without one. */
      deleteMember(teamId: string, memberId: string): Promise<unknown> {
        return saveProject(teamId, (t) => ({
          ...t,
          agents: (t.agents ?? []).filter((m) => m.id !== memberId),
          boss_id: t.boss_id === memberId ? '' : t.boss_id,
        }));
      },
      saveProject,
      /** The command room's edit-file action: the code view opens the path. */
      editFile(path: string): void {
        batch(() => {
          openPath.value = path;
          view.value = 'code';
        });
      },
      editMember(team: string, member: Member | null): void {
        editingMember.value = member ? { team, member } : null;
      },
      setNewProjectOpen(open: boolean): void {
        newProjectOpen.value = open;
      },
      // What the shell does when the project editors finish: a project created, imported,
      // removed, or its log cleared.
      /**
       * Adds a new project and opens its command room on the boss (else the first member); after
       * the save, sends the kick-off text, if any, to that member.
       */
      async createProject(team: Team, kickoff: string): Promise<void> {
        const members = team.agents ?? [];
        const target = members.find((m) => m.id === team.boss_id) ?? members[0];
        let saving: Promise<unknown> = Promise.resolve();
        // The project joins the configuration in the same step as it is selected, or the
        // selection would fall back to the first project before the new one exists.
        batch(() => {
          saving = saveConfig({ ...config.value, teams: [...teams.value, team] });
          selectedProject.value = team.id;
          selectedMember.value = target?.id ?? '';
          newProjectOpen.value = false;
          view.value = 'chat';
        });
        try {
          await saving;
        } catch {
          return; // a project the native side does not know cannot receive its kick-off
        }
        if (kickoff && target) await send(team.id, target.id, kickoff, []).catch(() => {});
      },
      /** Shows a project the native side has just imported (and saved) in its command room. */
      async projectImported(team: Team): Promise<void> {
        try {
          applyState(await api.getState());
        } catch {
          // the `config` event of the import's own save brings the project as well
        }
        batch(() => {
          if (!teams.value.some((t) => t.id === team.id)) config.value = { ...config.value, teams: [...teams.value, team] };
          selectedProject.value = team.id;
          newProjectOpen.value = false;
          view.value = 'chat';
        });
      },
      /** Removes a project from the configuration (its folder stays) and shows the overview. */
      deleteProject(id: string): Promise<unknown> {
        let saving: Promise<unknown> = Promise.resolve();
        batch(() => {
          saving = saveConfig({ ...config.value, teams: teams.value.filter((t) => t.id !== id) });
          selectedProject.value = '';
          view.value = 'home';
        });
        return saving;
      },
      /** Clears a project's log natively and then its event list here; rejects with the failure. */
      async clearLog(id: string): Promise<void> {
        await api.clearLog(id);
        events.value = { ...events.value, [id]: [] };
      },
      /** Counts the running members, for the close guard; rejects when the state cannot be read. */
      async runningCount(): Promise<number> {
        const answer: StateAnswer = await api.getState();
        return Object.values(answer.status ?? {}).filter((s) => s.running).length;
      },
    },
  };
}

export type Store = ReturnType<typeof createStore>;
