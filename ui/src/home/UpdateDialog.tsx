import { Dialog } from '../components/Dialog';
import { Markdown } from '../components/Markdown';
import { texts } from '../texts';
import { progressView, type UpdateCheckResult, type UpdateProgress } from './update_model';

export interface UpdateDialogProps {
  answer: UpdateCheckResult;
  /** Members running in all projects. */
  running: number;
  /** Set from the moment the owner starts the installation until it fails. */
  progress: UpdateProgress | null;
  installError: string;
  onClose: () => void;
  onInstall: () => void;
}

function releaseDate(date: number): string {
  return new Date(date).toLocaleDateString('th-TH', { dateStyle: 'medium' });
}

/** The offered release: its notes, what updating interrupts, and the installation's progress. */
export function UpdateDialog({ answer, running, progress, installError, onClose, onInstall }: UpdateDialogProps) {
  const installing = progress !== null;
  const view = progress && progressView(progress);
  return (
    // Once the installation has started the dialog stays, so its progress stays in sight.
    <Dialog class="update-dialog" testId="update-dialog" backdropTestId="update-backdrop" onClose={installing ? undefined : onClose} closeOnBackdrop>
      <h3>{texts.updateTitle(answer.version ?? '')}</h3>
      <div class="muted">
        {texts.updateYouUse(answer.current ?? '')}
        {typeof answer.date === 'number' && texts.updateReleased(releaseDate(answer.date))}
      </div>
      {answer.notes && <Markdown class="update-notes" text={answer.notes} />}
      {running > 0 && !installing && <div class="home-warn-text">{texts.updateMembersRunning(running)}</div>}
      {view && (
        <div data-testid="update-progress">
          <div class="update-bar">
            <div class="update-bar-fill" style={{ width: `${view.percent}%` }} />
          </div>
          <div class="small">{view.line}</div>
        </div>
      )}
      {installError && <div class="error">{installError}</div>}
      <div class="muted small">{texts.updateKept}</div>
      <div class="update-buttons">
        <button disabled={installing} onClick={onClose}>
          {texts.updateLater}
        </button>
        <button class="home-primary" disabled={installing} onClick={onInstall}>
          {texts.updateInstall}
        </button>
      </div>
    </Dialog>
  );
}
