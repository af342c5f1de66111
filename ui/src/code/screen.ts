/**
 * The terminal emulator as the terminal view drives it. The widget itself (xterm.js) is loaded
 * only when the view opens; this is all the view knows of it.
 */
export interface Screen {
  /** Columns and rows after the last fit; 0 and 0 while the area has no size yet. */
  size(): { cols: number; rows: number };
  /** Clears the screen, the scrollback and the emulator's modes. */
  reset(): void;
  /** Writes raw output bytes; a character split across two writes is joined by the emulator. */
  write(bytes: Uint8Array): void;
  focus(): void;
  /** The selected text ("" when nothing is selected). */
  selection(): string;
  /** The last `count` lines of the active buffer, without trailing blanks. */
  lastLines(count: number): string[];
  dispose(): void;
}

/** What the emulator reports: the owner's keystrokes and pastes, and new sizes after a fit. */
export interface ScreenHandlers {
  onData(data: string): void;
  onResize(cols: number, rows: number): void;
}

/** Makes an emulator that fills `parent` and follows its size. */
export type CreateScreen = (parent: HTMLElement, handlers: ScreenHandlers) => Screen;
