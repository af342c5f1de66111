import { batch, signal } from '@preact/signals';
import type { Api } from '../api';
import { failureText } from '../format';
import { texts } from '../texts';
import { askScreenLines, terminalAskText, terminalExcerpt } from './ask_text';
import type { Screen, ScreenHandlers } from './screen';

/** One of the project's terminals, as `term_list` and `term_open` name it. */
export interface TermInfo {
  id: string;
  title: string;
}

/** One "term" event: base64 of a chunk of raw output, and the terminal's byte count after it. */
export interface TermChunk {
  id: string;
  data: string;
  end: number;
}

type Listen = (event: string, callback: (payload: unknown) => void) => () => void;

/** Whether an "output_dropped" payload names this terminal or project under this event. */
export function outputDroppedFor(payload: unknown, event: 'term' | 'runlog', id: string): boolean {
  const named = (payload as Record<string, unknown> | null)?.[event];
  return Array.isArray(named) && named.includes(id);
}

/** The marker line drawn in a terminal where output was dropped: dim, on a line of its own. */
const droppedMarker = new TextEncoder().encode(`\r\n\x1b[2m${texts.outputDropped}\x1b[0m\r\n`);

export interface TerminalModelDeps {
  api: Api;
  team: string;
  listen: Listen;
  /** Hands a text to the command room's composer. */
  askAi: (text: string) => void;
}

/** The bytes of a standard base64 text. */
export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * The terminal view's state for one showing on one project: the tabs of the project's terminals,
 * the active one drawn in the emulator, and the replay of its recent output followed by live
 * output without a gap or a repeat.
 */
export function createTerminalModel(deps: TerminalModelDeps) {
  const { api, team } = deps;
  const terminals = signal<TermInfo[]>([]);
  const active = signal('');
  const error = signal('');
  let screen: Screen | null = null;
  // Output of the active terminal is held while its buffer is being fetched; `seen` is the byte
  // count already on screen, so a chunk that the buffer already contained is not drawn twice.
  let replay = { loading: false, seen: 0, held: [] as TermChunk[] };
  // Each showing has its own number; a buffer that arrives for an earlier showing is dropped,
  // even when the owner has come back to the same terminal meanwhile.
  let showing = 0;

  function draw(chunk: TermChunk): void {
    if (!screen || !(chunk.end > replay.seen)) return;
    screen.write(decodeBase64(chunk.data));
    replay.seen = chunk.end;
  }

  /** `dropped`: output of this terminal was dropped on its way; the marker follows the replay. */
  function show(id: string, dropped = false): void {
    const ticket = ++showing;
    screen?.reset();
    replay = { loading: id !== '', seen: 0, held: [] };
    if (!id || !screen) return;
    const drawn = screen;
    const finish = () => {
      if (ticket !== showing) return;
      // On a failed fetch the held output is still drawn: nothing the shell printed is lost.
      for (const chunk of replay.held) draw(chunk);
      replay.loading = false;
      replay.held = [];
    };
    api.termBuffer(id).then(
      (buffer: { data?: unknown; end?: unknown } | null) => {
        if (ticket !== showing) return;
        const data = typeof buffer?.data === 'string' ? buffer.data : '';
        if (data) drawn.write(decodeBase64(data));
        if (dropped) drawn.write(droppedMarker);
        replay.seen = Number(buffer?.end) || 0;
        finish();
      },
      finish,
    );
    const { cols, rows } = drawn.size();
    if (cols > 0 && rows > 0) api.termResize(id, cols, rows).catch(() => {});
    drawn.focus();
  }

  function activate(id: string): void {
    if (active.peek() === id) return;
    active.value = id;
    show(id);
  }

  /** Whenever no terminal is active and tabs remain, the last tab becomes active. */
  function keepOneActive(): void {
    const list = terminals.peek();
    if (!active.peek() && list.length > 0) activate(list[list.length - 1].id);
  }

  function receive(payload: unknown): void {
    const chunk = payload as TermChunk;
    if (!chunk || chunk.id !== active.peek() || typeof chunk.data !== 'string') return;
    const tidy = { id: chunk.id, data: chunk.data, end: Number(chunk.end) || 0 };
    if (replay.loading) replay.held.push(tidy);
    else draw(tidy);
  }

  // Output the page never received: the screen is drawn again from the terminal's buffer, which
  // holds its latest output, and the owner is told that some of it went.
  function dropped(payload: unknown): void {
    const id = active.peek();
    if (id && outputDroppedFor(payload, 'term', id)) show(id, true);
  }

  // Events were dropped on their way (a terminal's end among them, perhaps): the tabs follow the
  // project's terminals as the native side lists them now.
  function relist(): void {
    api.termList(team).then(
      (listed: unknown) => {
        if (!Array.isArray(listed)) return;
        const found = listed as TermInfo[];
        const ids = new Set(found.map((t) => t.id));
        batch(() => {
          terminals.value = found;
          if (!ids.has(active.peek())) activate('');
          keepOneActive();
        });
      },
      () => {},
    );
  }

  function ended(payload: unknown): void {
    const id = (payload as { id?: unknown } | null)?.id;
    if (typeof id !== 'string') return;
    batch(() => {
      terminals.value = terminals.peek().filter((t) => t.id !== id);
      if (active.peek() === id) activate('');
      keepOneActive();
    });
  }

  function openNew(): void {
    error.value = '';
    const size = screen?.size() ?? { cols: 0, rows: 0 };
    api.termOpen(team, size.cols || 100, size.rows || 30).then(
      (opened: TermInfo) => {
        if (!opened || typeof opened.id !== 'string') return;
        if (!terminals.peek().some((t) => t.id === opened.id)) terminals.value = [...terminals.peek(), opened];
        activate(opened.id);
      },
      (failure: unknown) => (error.value = failureText(failure)),
    );
  }

  const handlers: ScreenHandlers = {
    onData(data) {
      const id = active.peek();
      if (!id) return;
      // A keystroke that could not be written is said so, not lost without a word; the next
      // one written clears the word.
      api.termWrite(id, data).then(
        () => error.peek().startsWith(texts.termWriteFailed) && (error.value = ''),
        (failure: unknown) => (error.value = texts.termWriteFailed + failureText(failure)),
      );
    },
    onResize(cols, rows) {
      const id = active.peek();
      if (id) api.termResize(id, cols, rows).catch(() => {});
    },
  };

  return {
    terminals,
    active,
    error,
    /** What the emulator must report to this model. */
    handlers,
    /**
     * Starts the showing on a ready emulator: listens to the output, lists the project's
     * terminals and opens one when it has none. Returns the way to end the showing.
     */
    attach(emulator: Screen): () => void {
      screen = emulator;
      let attached = true;
      const stops = [
        deps.listen('term', receive),
        deps.listen('term_exit', ended),
        deps.listen('output_dropped', dropped),
        deps.listen('events_dropped', relist),
      ];
      api.termList(team).then(
        (listed: unknown) => {
          if (!attached) return;
          const found = Array.isArray(listed) ? (listed as TermInfo[]) : [];
          if (found.length === 0) {
            openNew();
            return;
          }
          const ids = new Set(found.map((t) => t.id));
          terminals.value = [...found, ...terminals.peek().filter((t) => !ids.has(t.id))];
          if (!active.peek()) activate(found[0].id);
        },
        (failure: unknown) => attached && (error.value = failureText(failure)),
      );
      return () => {
        attached = false;
        stops.forEach((stop) => stop());
        showing++;
        screen = null;
      };
    },
    activate,
    openNew,
    /** Asks the native side to close a terminal; its tab goes when "term_exit" arrives. */
    close(id: string): void {
      api.termClose(id).catch((failure: unknown) => (error.value = failureText(failure)));
    },
    /** Hands the selection, or the end of the screen, to the chat. */
    ask(): void {
      if (!screen || !active.peek()) return;
      deps.askAi(terminalAskText(terminalExcerpt(screen.selection(), screen.lastLines(askScreenLines))));
    },
  };
}

export type TerminalModel = ReturnType<typeof createTerminalModel>;
