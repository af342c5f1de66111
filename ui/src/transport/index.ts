import { texts } from '../texts';
import { Channel } from './channel';
import { desktopBackend } from './desktop';
import type { Backend } from './messages';
import { pageHostBackend, takePageHostToken } from './page_host';

export { Channel } from './channel';
export type { Backend } from './messages';

/**
 * The way to the native side for this page: the desktop window when its channel object is in
 * the top frame (and no mock is set), the loopback page host when the page came from it with
 * its token, else none (a plain browser while developing).
 */
export function detectBackend(win: Window, onEnded: () => void): Backend | null {
  if (win.__VELMORA_IPC__ && !win.__VELMORA_MOCK__) return desktopBackend(win.__VELMORA_IPC__);
  const token = takePageHostToken(win);
  if (token) return pageHostBackend(token, onEnded);
  return null;
}

let channel: Channel | null = null;

/**
 * Gives scripts that the window evaluates in the page (the self-test's) the way to call
 * commands: the page's own invoke, rejecting with the failure text itself as the framework's
 * invoke does. Only in the window; scripts there can reach the channel object anyway.
 */
function publishInvoke(win: Window, open: Channel): void {
  if (open.backend.kind !== 'desktop' || win.__VELMORA_INVOKE__) return;
  const call = (cmd: string, args: Record<string, unknown>) =>
    open.invoke(cmd, args).catch((error: unknown) => {
      throw error instanceof Error ? error.message : error;
    });
  Object.defineProperty(win, '__VELMORA_INVOKE__', { value: call });
}

/** Connects the page to the native side once; later calls return the same channel. */
export function connect(win: Window = window): Channel | null {
  if (!channel) {
    const backend = detectBackend(win, () => channel?.failPending(texts.channelEnded));
    if (backend) {
      channel = new Channel(backend);
      publishInvoke(win, channel);
    }
  }
  return channel;
}

/** Whether the page runs inside the desktop window. */
export function inDesktop(): boolean {
  return connect()?.backend.kind === 'desktop';
}

/** Calls an application command with one object of arguments. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const open = connect();
  return open ? open.invoke<T>(cmd, args) : Promise.reject(new Error(texts.noNativeSide));
}

/** Subscribes to a named event; returns the way to stop. */
export function listen(event: string, callback: (payload: unknown) => void): () => void {
  return connect()?.listen(event, callback) ?? (() => {});
}

/** Calls a framework operation (used by ./framework). */
export function operation<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  const open = connect();
  return open ? open.operation<T>(op, args) : Promise.reject(new Error(texts.noNativeSide));
}
