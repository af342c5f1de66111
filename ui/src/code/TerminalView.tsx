import { useEffect, useMemo, useRef } from 'preact/hooks';
import type { Store } from '../store';
import { texts } from '../texts';
import type { Team } from '../types';
import './code.css';
import { createTerminalModel } from './terminal_model';

/** The terminal view of one project: tabs of its terminals and one emulator for the active one. */
export function TerminalView({ store, team }: { store: Store; team: Team }) {
  const model = useMemo(
    () =>
      createTerminalModel({
        api: store.api,
        team: team.id,
        listen: store.listen,
        askAi: (text) => {
          store.actions.setDraft(text);
          store.actions.setView('chat');
        },
      }),
    [],
  );
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let gone = false;
    let end: (() => void) | null = null;
    let dispose: (() => void) | null = null;
    import('./terminal_screen').then(
      ({ createScreen }) => {
        if (gone || !host.current) return;
        const screen = createScreen(host.current, model.handlers);
        dispose = () => screen.dispose();
        end = model.attach(screen);
      },
      () => {},
    );
    return () => {
      gone = true;
      end?.();
      dispose?.();
    };
  }, []);

  const terminals = model.terminals.value;
  const active = model.active.value;
  const target = (team.agents ?? []).some((m) => m.id === store.selectedMember.value);
  const error = model.error.value;
  return (
    <div class="term-view" data-testid="term-view">
      <div class="term-bar">
        {terminals.map((t) => (
          <div key={t.id} class={t.id === active ? 'term-tab active' : 'term-tab'} data-testid="term-tab" onClick={() => model.activate(t.id)}>
            <span>{texts.termTab(t.title)}</span>
            <button
              class="link"
              title={texts.termCloseTip}
              data-testid="term-close"
              onClick={(e) => {
                e.stopPropagation();
                model.close(t.id);
              }}
            >
              {texts.termClose}
            </button>
          </div>
        ))}
        <button title={texts.termNewTip} data-testid="term-new" onClick={() => model.openNew()}>
          {texts.termNew}
        </button>
        <span class="code-spacer" />
        <span class="muted small term-folder">{team.cwd ?? ''}</span>
        <button title={texts.termAskTip} disabled={!active || !target} data-testid="term-ask" onClick={() => model.ask()}>
          {texts.termAsk}
        </button>
      </div>
      {error && (
        <div class="error term-error" data-testid="term-error">
          {error}
        </div>
      )}
      <div class="term-area">
        <div ref={host} class="term-screen" data-testid="term-screen" />
        {!active && terminals.length === 0 && (
          <div class="term-empty">
            <button class="code-primary" data-testid="term-open" onClick={() => model.openNew()}>
              {texts.termOpen}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
