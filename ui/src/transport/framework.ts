import { texts } from '../texts';
import { connect, inDesktop, listen, operation } from './index';
import { FrameworkEvent, FrameworkOp, type DragDropPayload } from './messages';

/**
 * Asks a yes/no question: a native warning box with Yes and No in the window (true exactly on
 * Yes), the browser's own confirm box elsewhere or when the native box fails.
 */
export async function confirmDialog(text: string, title: string = texts.productName): Promise<boolean> {
  if (inDesktop()) {
    try {
      return await operation<boolean>(FrameworkOp.dialogMessage, { title, message: text, kind: 'warning', buttons: 'yes_no' });
    } catch {
      // fall back to the browser's box below
    }
  }
  return window.confirm(text);
}

// Links come from members' output, tool arguments and project files, so outside the window
// only plain web and mail addresses may leave the page: a javascript:, data: or file: link
// would otherwise run or open in a tab of the page's own browser.
const browserSchemes = new Set(['http:', 'https:', 'mailto:']);

/** Whether a link may be opened in a browser tab: parsed as the browser does, by its scheme. */
function opensInBrowser(url: string): boolean {
  try {
    return browserSchemes.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/**
 * Opens a link outside the page: the system's opener in the window (which takes only the
 * schemes the window may open), a new tab elsewhere; any other link is not opened.
 */
export function openLink(url: string): void {
  if (inDesktop()) {
    operation(FrameworkOp.openerOpenUrl, { url }).catch(() => {});
    return;
  }
  if (opensInBrowser(url)) window.open(url, '_blank', 'noopener,noreferrer');
}

/** The application's version, as the native side reports it. */
export function appVersion(): Promise<string> {
  return operation<string>(FrameworkOp.appVersion);
}

/** Shows a count on the application's icon; 0 clears it. Failures are ignored. */
export function setBadge(count: number): void {
  operation(FrameworkOp.windowSetBadge, { count: count || null }).catch(() => {});
}

/** Asks for the user's attention (informational). Failures are ignored. */
export function requestAttention(): void {
  operation(FrameworkOp.windowRequestAttention).catch(() => {});
}

/** What an open picker asks for. */
export interface PickerOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
}

/** The native open picker: the chosen path(s), or null when cancelled. */
export function openPicker(options: PickerOptions): Promise<string | string[] | null> {
  return operation(FrameworkOp.dialogOpen, {
    title: options.title ?? '',
    directory: options.directory ?? false,
    multiple: options.multiple ?? false,
    default_path: options.defaultPath ?? '',
  });
}

/**
 * Lets `mayClose` decide about the window's close request: the window is destroyed when it
 * answers true and stays when it answers false. Returns the way to stop guarding.
 */
export function guardClose(mayClose: () => Promise<boolean>): () => void {
  if (!connect()) return () => {};
  const stop = listen(FrameworkEvent.closeRequested, () => {
    mayClose()
      .then((close) => (close ? operation(FrameworkOp.windowDestroy) : undefined))
      .catch(() => {});
  });
  const args = { event: FrameworkEvent.closeRequested };
  operation(FrameworkOp.eventsListen, args).catch(() => {});
  return () => {
    stop();
    operation(FrameworkOp.eventsUnlisten, args).catch(() => {});
  };
}

/** Files dragged over and dropped on the window, with their paths on drop. */
export function onFileDrop(callback: (drop: DragDropPayload) => void): () => void {
  return listen(FrameworkEvent.dragDrop, (payload) => callback(payload as DragDropPayload));
}
