import { useEffect, useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { gitRow, providerReady, providerRow, type AuthAnswer, type SetupRow } from './setup_rows';
import './home.css';

function Row({ title, extra, row, onAction }: { title: string; extra?: string; row: SetupRow; onAction: (action: string) => void }) {
  return (
    <div class="welcome-row" data-testid="setup-row">
      <span class={`welcome-mark${row.mark === texts.welcomeReadyMark ? ' ready' : ''}`}>{row.mark}</span>
      <div class="welcome-row-text">
        <div>
          {title}
          {extra && <span class="muted"> {extra}</span>}
        </div>
        <div class="muted small">{row.line}</div>
      </div>
      {row.action && (
        <button onClick={() => onAction(row.action!)}>{row.action === 'install' ? texts.welcomeInstall : texts.welcomeLogin}</button>
      )}
    </div>
  );
}

/** The first screen while no project exists: what the app does and what the machine still needs. */
export function Welcome({ store }: { store: Store }) {
  const [auth, setAuth] = useState<AuthAnswer | null>(null);
  const [git, setGit] = useState<string | null | undefined>(undefined);
  const [note, setNote] = useState<{ text: string; failed: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  function recheck(): void {
    setBusy(true);
    // Each answer fills its own rows; a failed one leaves its rows as they were.
    void Promise.allSettled([
      store.api.authStatus().then((answer: AuthAnswer) => {
        if (answer && typeof answer === 'object') setAuth(answer);
      }),
      store.api.checkTools().then((tools: { git?: unknown }) => {
        if (tools && typeof tools === 'object') setGit(typeof tools.git === 'string' ? tools.git : null);
      }),
    ]).then(() => setBusy(false));
  }
  useEffect(recheck, []);

  function act(provider: string, action: string): void {
    store.api.authAction(provider, action).then(
      () => setNote({ text: texts.welcomeTerminalOpened, failed: false }),
      (error) => setNote({ text: failureText(error), failed: true }),
    );
  }

  const version = store.version.value;
  const noneReady = auth !== null && !providerReady(auth.claude) && !providerReady(auth.codex);
  return (
    <div class="welcome" data-testid="welcome">
      <div class="brand">{texts.brand}</div>
      <h1>{texts.welcomeHeading}</h1>
      <p class="muted">{texts.welcomeLead}</p>
      <h3>{texts.welcomeSetup}</h3>
      <Row title={texts.welcomeClaude} row={providerRow(auth, 'claude', texts.welcomeClaudeHint)} onAction={(a) => act('claude', a)} />
      <Row title={texts.welcomeCodex} row={providerRow(auth, 'codex', texts.welcomeCodexHint)} onAction={(a) => act('codex', a)} />
      <Row title={texts.welcomeGit} extra={texts.welcomeOptional} row={gitRow(git)} onAction={(a) => act('git', a)} />
      {note && (
        <div class={note.failed ? 'error' : 'muted'} data-testid="welcome-note">
          {note.text}
        </div>
      )}
      <p class="muted small">{texts.welcomeFooter}</p>
      <div class="welcome-actions">
        <button disabled={busy} onClick={recheck}>
          {busy ? texts.welcomeChecking : texts.welcomeRecheck}
        </button>
        <button onClick={() => store.actions.setView('accounts')}>{texts.welcomeAccounts}</button>
      </div>
      {noneReady && <div class="home-warn-text">{texts.welcomeNoneReady}</div>}
      <button class="home-primary" onClick={() => store.actions.setNewProjectOpen(true)}>
        {texts.welcomeCreate}
      </button>
      <div class="muted small">{texts.welcomeVersion(version || texts.welcomeUnknownMark)}</div>
    </div>
  );
}
