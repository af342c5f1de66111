import type { Backend, IncomingMessage, OutgoingMessage } from './messages';
import { parseIncoming } from './messages';

/** What the window puts into the page's top frame, and only there. */
export interface DesktopIpc {
  post(message: OutgoingMessage): void;
  /** Each message comes as its JSON text, read here so that no number changes on the way. */
  attach(receive: (message: string | IncomingMessage) => void): void;
}

declare global {
  interface Window {
    __VELMORA_IPC__?: DesktopIpc;
    __VELMORA_INVOKE__?: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
    __VELMORA_MOCK__?: unknown;
  }
}

/** The desktop window: messages go through the window's script message handler. */
export function desktopBackend(ipc: DesktopIpc): Backend {
  return {
    kind: 'desktop',
    async start(receive) {
      ipc.attach((message) => receive(typeof message === 'string' ? (parseIncoming(message) as IncomingMessage) : message));
    },
    async send(message) {
      ipc.post(message);
    },
  };
}
