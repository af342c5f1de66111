import { useEffect, useMemo, useRef } from 'preact/hooks';
import type { Store } from '../store';
import { confirmDialog } from '../transport/framework';
import type { Team, TeamEvent } from '../types';
import './code.css';
import { createCodeModel } from './code_model';
import type { EditorHandle } from './editor_handle';
import { EditorPane } from './EditorPane';
import { FileTree } from './FileTree';
import { SearchResults } from './SearchResults';
import { TreeBar } from './TreeBar';

/** How often the active file is checked for changes made on disk. */
const watchMs = 2500;
/** How often a jump to a search hit looks for its file in the editor. */
const jumpMs = 80;

/**
 * The newest event that ended a member's turn (a status with `running` false), by id: the tree
 * is listed again whenever it changes. An id rather than a count, because the event list is cut
 * at its newest 3,000 and a count stops changing once the list is full.
 */
export function lastTurnEnd(events: readonly TeamEvent[]): number {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.kind === 'status' && e.data?.running === false) return e.id;
  }
  return 0;
}

/** The code view of one project: file tree, search, tabs of open files and the editor. */
export function CodeView({ store, team }: { store: Store; team: Team }) {
  const model = useMemo(
    () =>
      createCodeModel({
        api: store.api,
        team: team.id,
        folder: team.cwd ?? '',
        confirm: (text) => confirmDialog(text),
        askAi: (text) => {
          store.actions.setDraft(text);
          store.actions.setView('chat');
        },
      }),
    [],
  );
  const editor = useRef<EditorHandle | null>(null);
  const active = model.active.value;
  const jump = model.pendingJump.value;
  const turnEnd = lastTurnEnd(store.events.value[team.id] ?? []);
  const handed = store.openPath.value;
  const target = (team.agents ?? []).find((m) => m.id === store.selectedMember.value);

  useEffect(() => model.refresh(), [turnEnd]);

  useEffect(() => {
    if (!handed) return;
    model.handOff(handed);
    store.openPath.value = '';
  }, [handed]);

  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => void model.watchTick(), watchMs);
    return () => clearInterval(timer);
  }, [active]);

  useEffect(() => {
    if (!jump || jump.path !== active) return;
    const timer = setInterval(() => model.tryJump(editor.current), jumpMs);
    return () => clearInterval(timer);
  }, [jump, active]);

  const results = model.results.value;
  return (
    <div
      class="code-view"
      data-testid="code-view"
      onKeyDown={(e) => {
        if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 's') {
          e.preventDefault();
          void model.save();
        }
      }}
    >
      <aside class="code-side">
        <TreeBar model={model} team={team} />
        {results ? <SearchResults model={model} hits={results} /> : <FileTree model={model} />}
      </aside>
      <EditorPane model={model} team={team} target={target} editor={editor} />
    </div>
  );
}
