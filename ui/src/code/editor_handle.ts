import type { CodeSelection } from './ask_text';
import type { JumpTarget } from './code_model';

/**
 * The text editor as the code view drives it. The widget itself (CodeMirror) is loaded only when
 * the view opens; this is all the view knows of it.
 */
export interface EditorHandle extends JumpTarget {
  /** Shows a file's text; the same path again with another text replaces the document. */
  show(path: string, text: string): void;
  /** Drops what the editor keeps (undo history) for files that are no longer open. */
  retain(paths: readonly string[]): void;
  /** The main selection, or null when it is empty. */
  selection(): CodeSelection | null;
  destroy(): void;
}

/** Makes an editor inside `parent` that reports each edit of the shown file. */
export type CreateEditor = (parent: HTMLElement, onChange: (path: string, text: string) => void) => EditorHandle;
