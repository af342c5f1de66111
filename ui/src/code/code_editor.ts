// Loaded with the code view only: CodeMirror and its language list stay out of the page's
// start-up script.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, indentOnInput } from '@codemirror/language';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { Compartment, EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import type { CreateEditor } from './editor_handle';
import { languageFor } from './editor_languages';
import { lastSegment } from './paths';

const layout = EditorView.theme({
  '&': { height: '100%', fontSize: '13px' },
  '.cm-scroller': { fontFamily: 'var(--mono)' },
});

/** A CodeMirror editor that keeps one editor state (with its undo history) per open file. */
export const createEditor: CreateEditor = (parent, onChange) => {
  const language = new Compartment();
  let current = '';
  // The text last shown or reported; the view hands the same string back, so comparing it is
  // usually a reference check rather than a walk through a large file.
  let lastText = '';
  const kept = new Map<string, EditorState>();

  const extensions: Extension[] = [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    drawSelection(),
    indentOnInput(),
    bracketMatching(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    search({ top: true }),
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
    oneDark,
    layout,
    language.of([]),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged || !current) return;
      lastText = update.state.doc.toString();
      onChange(current, lastText);
    }),
  ];

  const view = new EditorView({ parent, state: EditorState.create({ extensions }) });

  function loadLanguage(path: string): void {
    const description = languageFor(lastSegment(path));
    if (!description) return;
    description.load().then(
      (support) => {
        if (current === path) view.dispatch({ effects: language.reconfigure(support) });
      },
      () => {},
    );
  }

  return {
    show(path, text) {
      if (path === current) {
        if (text !== lastText) {
          lastText = text;
          view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
        }
        return;
      }
      if (current) kept.set(current, view.state);
      current = path;
      lastText = text;
      const state = kept.get(path);
      if (state && state.doc.toString() === text) {
        view.setState(state);
        return;
      }
      view.setState(EditorState.create({ doc: text, extensions }));
      if (path) loadLanguage(path);
    },
    retain(paths) {
      for (const path of [...kept.keys()]) if (!paths.includes(path)) kept.delete(path);
    },
    showing: () => current,
    lineCount: () => view.state.doc.lines,
    selectLine(number) {
      const line = view.state.doc.line(number);
      view.dispatch({
        selection: EditorSelection.range(line.from, line.to),
        effects: EditorView.scrollIntoView(line.from, { y: 'center' }),
      });
      view.focus();
    },
    selection() {
      const main = view.state.selection.main;
      if (main.empty) return null;
      const doc = view.state.doc;
      return { text: view.state.sliceDoc(main.from, main.to), fromLine: doc.lineAt(main.from).number, toLine: doc.lineAt(main.to).number };
    },
    destroy: () => view.destroy(),
  };
};
