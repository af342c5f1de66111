import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { UpdateDialog } from './UpdateDialog';
import { isProgress, shortNote, type UpdateCheckResult, type UpdateProgress } from './update_model';
import './home.css';

/** The first silent check waits for the page to settle after start. */
const firstCheckDelay = 4000;
const checkInterval = 6 * 60 * 60 * 1000;
const seenKey = 'update_seen';

/** The application's version and updates, at the foot of the sidebar; `running` counts members at work. */
export function UpdateWidget({ store, running }: { store: Store; running: number }) {
  const [answer, setAnswer] = useState<UpdateCheckResult | null>(null);
  const [checking, setChecking] = useState(false);
  const [note, setNote] = useState('');
  const [open, setOpen] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [installError, setInstallError] = useState('');
  const installing = useRef(false);
  const alive = useRef(true);

  async function check(asked: boolean): Promise<void> {
    if (installing.current) return;
    setChecking(true);
    if (asked) setNote('');
    try {
      const result: UpdateCheckResult = await store.api.updateCheck();
      if (!alive.current) return;
      setAnswer(result);
      if (result?.available) {
        const offered = result.version ?? '';
        if (asked || store.storage?.getItem(seenKey) !== offered) setOpen(true);
        store.storage?.setItem(seenKey, offered);
      } else if (asked) {
        setNote(texts.updateLatest);
      }
    } catch (error) {
      // A silent check that fails says nothing; the owner did not ask.
      if (asked && alive.current) setNote(failureText(error));
    } finally {
      if (alive.current) setChecking(false);
    }
  }

  async function install(): Promise<void> {
    installing.current = true;
    setInstallError('');
    setProgress({ state: 'download', done: 0, total: null });
    try {
      // On success the progress comes as "update" events and the application restarts.
      await store.api.updateInstall();
    } catch (error) {
      installing.current = false;
      if (!alive.current) return;
      setProgress(null);
      setInstallError(failureText(error));
    }
  }

  useEffect(() => {
    alive.current = true;
    let every: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void check(false);
      every = setInterval(() => void check(false), checkInterval);
    }, firstCheckDelay);
    const stop = store.listen('update', (payload) => {
      if (isProgress(payload)) setProgress(payload);
    });
    return () => {
      alive.current = false;
      clearTimeout(first);
      clearInterval(every);
      stop();
    };
  }, [store]);

  const available = Boolean(answer?.available);
  return (
    <div class="update-widget" data-testid="update-widget">
      {available ? (
        <button class="update-offer" title={texts.updateCurrentTip(answer?.current ?? '')} onClick={() => setOpen(true)}>
          {texts.updateAvailable(answer?.version ?? '')}
        </button>
      ) : (
        <div class="muted small">
          {texts.version(answer?.current || store.version.value || texts.welcomeUnknownMark)}
          {!answer?.disabled && (
            <button class="link small" data-testid="update-check" disabled={checking} onClick={() => void check(true)}>
              {checking ? texts.updateChecking : texts.updateCheck}
            </button>
          )}
        </div>
      )}
      {note && (
        <div class="muted small" data-testid="update-note" title={note}>
          {shortNote(note)}
        </div>
      )}
      {open && available && answer && (
        <UpdateDialog
          answer={answer}
          running={running}
          progress={progress}
          installError={installError}
          onClose={() => setOpen(false)}
          onInstall={() => void install()}
        />
      )}
    </div>
  );
}
