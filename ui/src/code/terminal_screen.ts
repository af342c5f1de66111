// Loaded with the terminal view only: xterm.js and its style sheet stay out of the page's
// start-up script.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import type { CreateScreen } from './screen';

/** An xterm.js emulator sized to its area. */
export const createScreen: CreateScreen = (parent, handlers) => {
  const term = new Terminal({
    fontFamily: "'Velmora Fallback', 'JetBrains Mono', 'SF Mono', Menlo, monospace",
    fontSize: 13,
    cursorBlink: true,
    scrollback: 8000,
    theme: { background: '#08080f', foreground: '#e7e7f3', cursor: '#ff4fa3', selectionBackground: '#3a2a55' },
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(parent);
  let fitted = false;
  const refit = () => {
    // An area without a size yet (hidden, not laid out) proposes nothing; keep the last size.
    const proposed = fit.proposeDimensions();
    if (!proposed || !Number.isFinite(proposed.cols) || !Number.isFinite(proposed.rows)) return;
    fit.fit();
    fitted = true;
  };
  refit();
  const data = term.onData(handlers.onData);
  const resize = term.onResize(({ cols, rows }) => handlers.onResize(cols, rows));
  const observer = new ResizeObserver(refit);
  observer.observe(parent);

  return {
    size: () => (fitted ? { cols: term.cols, rows: term.rows } : { cols: 0, rows: 0 }),
    reset: () => term.reset(),
    write: (bytes) => term.write(bytes),
    focus: () => term.focus(),
    selection: () => term.getSelection(),
    lastLines(count) {
      const buffer = term.buffer.active;
      const lines: string[] = [];
      for (let i = Math.max(0, buffer.length - count); i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? '');
      return lines;
    },
    dispose() {
      observer.disconnect();
      data.dispose();
      resize.dispose();
      term.dispose();
    },
  };
};
