import { useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import type { Note } from './use_git_state';

/** How to carry the project to another machine, and copying the chat history into its folder. */
export function MovingCard({ store, team }: { store: Store; team: string }) {
  const [note, setNote] = useState<Note | null>(null);

  function exportHistory() {
    setNote(null);
    store.api.exportHistory(team).then(
      (path: unknown) => setNote({ ok: true, text: texts.gitExported(String(path)) }),
      (error: unknown) => setNote({ ok: false, text: failureText(error) }),
    );
  }

  return (
    <section class="git-card" data-testid="git-moving">
      <h3>{texts.gitMoveTitle}</h3>
      <ol>
        <li>{texts.gitMoveStep1}</li>
        <li>
          {texts.gitMoveStep2Before}
          <b>{texts.gitMoveStep2Bold}</b>
          {texts.gitMoveStep2After}
        </li>
        <li>{texts.gitMoveStep3}</li>
      </ol>
      <p class="muted small">{texts.gitMoveSecrets}</p>
      <div class="git-row">
        <button data-testid="git-export" onClick={exportHistory}>
          {texts.gitExport}
        </button>
        {note && (
          <span class={note.ok ? 'git-ok' : 'error'} data-testid="git-export-note">
            {note.text}
          </span>
        )}
      </div>
      <p class="muted small">{texts.gitExportOptional}</p>
    </section>
  );
}
