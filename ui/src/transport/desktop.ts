import type { Backend, IncomingMessage, OutgoingMessage } from './messages';

/** What the window puts into the page's top frame, and only there. */
export interface DesktopIpc {
  post(message: OutgoingMessage): void;
  attach(receive: (message: IncomingMessage) => void): void;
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
      ipc.attach(receive);
    },
    async send(message) {
      ipc.post(message);
    },
  };
}
