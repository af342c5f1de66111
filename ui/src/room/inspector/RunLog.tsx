import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Api } from '../../api';
import { outputDroppedFor } from '../../code/terminal_model';
import { texts } from '../../texts';

/** Lines kept from earlier before a new one is appended, so the log holds at most one more. */
const keptLines = 400;

/** A run log with one more line appended, keeping the newest lines before it. */
export function appendLine(lines: readonly string[], line: string): string[] {
  return [...lines.slice(-keptLines), line];
}

/**
 * The live log of a project's run command: the current lines from `run_log`, then every
 * "runlog" line of this project as it arrives, and a marker line where lines were dropped on
 * their way while the page was not reading.
 */
export function useRunLog(api: Api, listen: (event: string, callback: (payload: unknown) => void) => () => void, team: string): string[] {
  const [lines, setLines] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    setLines([]);
    const stops = [
      listen('runlog', (payload) => {
        const { team: from, line } = (payload ?? {}) as { team?: unknown; line?: unknown };
        if (from === team && typeof line === 'string') setLines((old) => appendLine(old, line));
      }),
      listen('output_dropped', (payload) => {
        if (outputDroppedFor(payload, 'runlog', team)) setLines((old) => appendLine(old, texts.outputDropped));
      }),
    ];
    api.runLog(team).then(
      (current) => {
        if (live && Array.isArray(current)) setLines(current.map(String));
      },
      () => {},
    );
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, [team]);
  return lines;
}

/** The log, one line per line, kept scrolled to its end. */
export function RunLog({ lines }: { lines: readonly string[] }) {
  const box = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines]);
  return (
    <pre class="insp-log" ref={box} data-testid="run-log">
      {lines.join('\n')}
    </pre>
  );
}
