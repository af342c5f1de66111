import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { texts } from '../texts';
import type { Member, Team } from '../types';
import { AskBox } from './AskBox';
import { isDirty, lineCount, type CodeModel } from './code_model';
import type { EditorHandle } from './editor_handle';
import { lastSegment } from './paths';

interface EditorPaneProps {
  model: CodeModel;
  team: Team;
  /** The member selected in the command room, who receives the ask-AI draft. */
  target: Member | undefined;
  editor: RefObject<EditorHandle | null>;
}

/** The open files: tabs, the changed-on-disk bar, the ask box, the editor and the status line. */
export function EditorPane({ model, team, target, editor }: EditorPaneProps) {
  const host = useRef<HTMLDivElement>(null);
  const [ready, setReady] = useState(false);
  const tabs = model.tabs.value;
  const active = model.active.value;
  const tab = tabs.find((t) => t.path === active);
  const dirty = tab ? isDirty(tab) : false;

  useEffect(() => {
    let gone = false;
    import('./code_editor').then(
      ({ createEditor }) => {
        if (gone || !host.current) return;
        editor.current = createEditor(host.current, model.edit);
        setReady(true);
      },
      () => {},
    );
    return () => {
      gone = true;
      editor.current?.destroy();
      editor.current = null;
    };
  }, []);

  // The model is read afresh here rather than from this render: keystrokes typed between the
  // render and this effect are already in the model, and an older text would undo them.
  useEffect(() => {
    if (!ready || !editor.current) return;
    const now = model.tabs.peek();
    const shown = now.find((t) => t.path === model.active.peek());
    editor.current.show(shown?.path ?? '', shown?.text ?? '');
    editor.current.retain(now.map((t) => t.path));
  });

  const status = model.status.value || active || team.cwd || '';
  return (
    <section class="code-main">
      <div class="code-tabs">
        {tabs.map((t) => (
          <div key={t.path} class={t.path === active ? 'code-tab active' : 'code-tab'} title={t.path} data-testid="code-tab" onClick={() => model.activate(t.path)}>
            <span>{lastSegment(t.path)}</span>
            {isDirty(t) && <span class="code-dirty">{texts.codeDirtyMark}</span>}
            <button
              class="link"
              data-testid="code-tab-close"
              onClick={(e) => {
                e.stopPropagation();
                void model.closeTab(t.path);
              }}
            >
              {texts.codeCloseTab}
            </button>
          </div>
        ))}
        <span class="code-spacer" />
        {tab && (
          <button disabled={!target} title={target ? texts.codeAskTip(target.name) : undefined} data-testid="code-ask" onClick={() => model.openAskBox()}>
            {texts.codeAsk}
          </button>
        )}
        {tab && (
          <button class="code-primary" disabled={!dirty} data-testid="code-save" onClick={() => void model.save()}>
            {texts.codeSave}
          </button>
        )}
      </div>
      {tab?.stale && (
        <div class="code-stale" data-testid="code-stale">
          <span>{texts.codeStale(tab.path)}</span>
          <button data-testid="code-take-theirs" onClick={() => void model.takeTheirs()}>
            {texts.codeTakeTheirs}
          </button>
          <button data-testid="code-keep-mine" onClick={() => void model.save(true)}>
            {texts.codeKeepMine}
          </button>
        </div>
      )}
      {tab && model.askBox.value !== null && <AskBox model={model} editor={editor} targetName={target?.name ?? texts.codeAskNobody} path={tab.path} />}
      <div class="code-editor-area">
        <div ref={host} class="code-editor" hidden={!tab} data-testid="code-editor" />
        {!tab && (
          <div class="code-nofile">
            <div>{texts.codeNoFile}</div>
            <div class="muted small">{texts.codeNoFileHint}</div>
          </div>
        )}
      </div>
      <div class="code-status muted small" data-testid="code-status">
        <span class="code-status-text">{status}</span>
        {tab && <span>{texts.codeLines(lineCount(tab.text))}</span>}
        {dirty && <span class="code-unsaved">{texts.codeUnsaved}</span>}
      </div>
    </section>
  );
}
