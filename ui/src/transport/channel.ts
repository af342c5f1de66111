import type { Backend, IncomingMessage, OutgoingMessage } from './messages';
import { isReply } from './messages';

type Listener = (payload: unknown) => void;

/**
 * Numbers the page's calls, matches replies to them and hands events to their listeners, in
 * the order the native side sent them.
 */
export class Channel {
  private nextId = 1;
  private readonly pending = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly ready: Promise<void>;

  constructor(readonly backend: Backend) {
    this.ready = backend.start((message) => this.receive(message));
    // A back end that never opens fails each call; nobody else waits on it.
    this.ready.catch(() => {});
  }

  /** Calls an application command; resolves with its value or rejects with its failure text. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.call({ id: this.nextId++, cmd, args }) as Promise<T>;
  }

  /** Calls a framework operation, answered like a command. */
  operation<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.call({ id: this.nextId++, op, args }) as Promise<T>;
  }

  /** Calls `callback` with the payload of every event named `event`; returns the way to stop. */
  listen(event: string, callback: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(callback);
    return () => set.delete(callback);
  }

  /** Rejects every call still waiting, e.g. when the way to the native side has closed. */
  failPending(text: string): void {
    for (const { reject } of this.pending.values()) reject(new Error(text));
    this.pending.clear();
  }

  private async call(message: OutgoingMessage): Promise<unknown> {
    const answer = new Promise<unknown>((resolve, reject) => this.pending.set(message.id, { resolve, reject }));
    // The reply may come down the stream before `send` returns (the page host acknowledges the
    // call after the fact); a failure arriving then must not count as unhandled, since the
    // caller receives it below.
    answer.catch(() => {});
    try {
      await this.ready;
      await this.backend.send(message);
    } catch (error) {
      this.pending.delete(message.id);
      throw error instanceof Error ? error : new Error(String(error));
    }
    return answer;
  }

  private receive(message: IncomingMessage): void {
    if (isReply(message)) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return; // a reply meant for an earlier load of the page
      this.pending.delete(message.id);
      if (message.ok) waiting.resolve(message.value);
      else waiting.reject(new Error(message.error));
      return;
    }
    for (const listener of [...(this.listeners.get(message.event) ?? [])]) {
      try {
        listener(message.payload);
      } catch (error) {
        console.error(`listener of ${message.event} failed`, error);
      }
    }
  }
}
