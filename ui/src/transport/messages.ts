// The page channel's messages, the same on both back ends. The native side has the other half
// in src/desktop/channel/framework_op.h.
import { readJson } from './exact_json';

/** A call of an application command. */
export interface CommandMessage {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

/** A call of one of the framework's own operations (dialogs, links, window). */
export interface OperationMessage {
  id: number;
  op: string;
  args: Record<string, unknown>;
}

export type OutgoingMessage = CommandMessage | OperationMessage;

export type ReplyMessage = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

export interface EventMessage {
  event: string;
  payload: unknown;
}

export type IncomingMessage = ReplyMessage | EventMessage;

/** The framework operations the page uses; the window's allow-set decides which it gets. */
export const FrameworkOp = {
  appName: 'app.name',
  appVersion: 'app.version',
  eventsListen: 'events.listen',
  eventsUnlisten: 'events.unlisten',
  windowDestroy: 'window.destroy',
  windowRequestAttention: 'window.request_attention',
  windowSetBadge: 'window.set_badge',
  dialogMessage: 'dialog.message',
  dialogOpen: 'dialog.open',
  openerOpenUrl: 'opener.open_url',
} as const;

/** Events the framework itself sends. */
export const FrameworkEvent = {
  closeRequested: 'velmora:close_requested',
  dragDrop: 'velmora:drag_drop',
} as const;

export interface DragDropPayload {
  type: 'enter' | 'leave' | 'drop';
  paths?: string[];
}

/** One way to the native side: the desktop window or the loopback page host. */
export interface Backend {
  readonly kind: 'desktop' | 'page-host';
  /** Starts receiving; resolves once messages can be sent. */
  start(receive: (message: IncomingMessage) => void): Promise<void>;
  /** Sends one message; rejects with a text when it cannot be delivered. */
  send(message: OutgoingMessage): Promise<void>;
}

/** Reads one message of the native side from its JSON text; the page parses what the native
 * side sends here and nowhere else. */
export function parseIncoming(text: string): unknown {
  return readJson(text);
}

export function isReply(message: IncomingMessage): message is ReplyMessage {
  return 'id' in message;
}
