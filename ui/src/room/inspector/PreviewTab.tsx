import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Api } from '../../api';
import { texts } from '../../texts';
import { openLink } from '../../transport/framework';
import type { Team, TeamEvent } from '../../types';
import { failureText } from '../../format';
import { effectiveAddress, previewSuggestions } from './paths';
import { RunLog, useRunLog } from './RunLog';

export interface PreviewTabProps {
  api: Api;
  listen: (event: string, callback: (payload: unknown) => void) => () => void;
  team: Team;
  events: readonly TeamEvent[];
  fsBase: string;
  running: boolean;
  saveProject: (change: (team: Team) => Team) => Promise<unknown>;
  previewAddress: string;
  setPreviewAddress: (address: string) => void;
}

/** Lets a freshly saved run command reach the native side before it is started. */
const saveSettleMs = 150;
/** Gives a dev server time to listen before the frame asks it for the page. */
const reloadAfterStartMs = 2500;

/** The project's run command with its live log, and a frame that previews the running result. */
export function PreviewTab(props: PreviewTabProps) {
  const { api, listen, team, events, fsBase, running, saveProject, previewAddress, setPreviewAddress } = props;
  const [command, setCommand] = useState(team.run_cmd ?? '');
  const [runError, setRunError] = useState('');
  const [showLog, setShowLog] = useState(running);
  const [field, setField] = useState(previewAddress || team.preview_url || '');
  const [reloads, setReloads] = useState(0);
  const log = useRunLog(api, listen, team.id);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (ms: number, action: () => void) =>
    new Promise<void>((done) => {
      timers.current.push(
        setTimeout(() => {
          action();
          done();
        }, ms),
      );
    });

  useEffect(() => setCommand(team.run_cmd ?? ''), [team.run_cmd]);
  // A new address from the room (a step's preview button, a file's "▶ Preview") takes the field
  // and the frame.
  useEffect(() => {
    if (!previewAddress) return;
    setField(previewAddress);
    setReloads((n) => n + 1);
  }, [previewAddress]);

  const committed = previewAddress || team.preview_url || '';
  const address = effectiveAddress(committed, fsBase, team.id, team.cwd);
  const suggestions = useMemo(() => previewSuggestions(events, team.preview_url, team.cwd), [events, team.preview_url, team.cwd]);

  // Leaving the field and pressing "▶ รัน" come one right after the other; both ask for the
  // same save, which must happen once.
  const pendingSave = useRef<{ value: string; done: Promise<boolean> } | null>(null);
  /** Saves the run command when it differs from the project's; false when the save failed. */
  const saveCommand = (): Promise<boolean> => {
    const trimmed = command.trim();
    if (trimmed === (team.run_cmd ?? '')) return Promise.resolve(true);
    if (pendingSave.current?.value === trimmed) return pendingSave.current.done;
    const done = saveProject((t) => ({ ...t, run_cmd: trimmed })).then(
      () => {
        pendingSave.current = null;
        return true;
      },
      (error) => {
        pendingSave.current = null;
        setRunError(failureText(error));
        return false;
      },
    );
    pendingSave.current = { value: trimmed, done };
    return done;
  };
  const start = async () => {
    setRunError('');
    if (!(await saveCommand())) return;
    await later(saveSettleMs, () => {});
    try {
      await api.runStart(team.id);
    } catch (error) {
      setRunError(failureText(error));
      return;
    }
    setShowLog(true);
    later(reloadAfterStartMs, () => setReloads((n) => n + 1));
  };
  const commit = (text: string) => {
    const trimmed = text.trim();
    setField(trimmed);
    setPreviewAddress(trimmed);
    setReloads((n) => n + 1);
  };

  return (
    <div class="insp-preview">
      <div class="insp-run">
        <input
          class="insp-input"
          value={command}
          placeholder={texts.inspRunPlaceholder}
          data-testid="run-command"
          onInput={(event) => setCommand(event.currentTarget.value)}
          onBlur={() => void saveCommand()}
        />
        {running ? (
          <button onClick={() => api.runStop(team.id).catch(() => {})}>{texts.inspRunStop}</button>
        ) : (
          <button disabled={command.trim() === ''} data-testid="run-start" onClick={() => void start()}>
            {texts.inspRunStart}
          </button>
        )}
        <button class={showLog ? 'on' : ''} onClick={() => setShowLog(!showLog)}>
          {texts.inspLog}
          {running ? texts.inspLogRunning : ''}
        </button>
      </div>
      {runError && (
        <div class="error" data-testid="run-error">
          {runError}
        </div>
      )}
      {showLog && <RunLog lines={log} />}
      <form
        class="insp-address"
        onSubmit={(event) => {
          event.preventDefault();
          commit(field);
        }}
      >
        <input
          class="insp-input"
          value={field}
          placeholder={texts.inspAddressPlaceholder}
          data-testid="preview-address"
          onInput={(event) => setField(event.currentTarget.value)}
        />
        <button type="submit">{texts.inspGo}</button>
        <button type="button" title={texts.inspReloadTip} onClick={() => setReloads((n) => n + 1)}>
          {texts.inspReload}
        </button>
        <button type="button" title={texts.inspOpenExternalTip} disabled={!address} onClick={() => openLink(address)}>
          {texts.inspOpenExternal}
        </button>
      </form>
      {suggestions.length > 0 && (
        <div class="insp-chips">
          {suggestions.map((suggestion) => (
            <button key={suggestion} class={`chip${suggestion === committed ? ' on' : ''}`} data-testid="suggestion" onClick={() => commit(suggestion)}>
              {suggestion}
            </button>
          ))}
        </div>
      )}
      {address ? (
        // The frame runs the team's own work: scripts are allowed, taking over the window is not.
        <iframe
          key={reloads}
          class="insp-frame"
          src={address}
          data-testid="preview-frame"
          sandbox="allow-scripts allow-same-origin allow-forms allow-popups allow-modals"
        />
      ) : (
        <div class="insp-empty">
          <div>{texts.inspNoPreview}</div>
          <div class="muted">{texts.inspNoPreviewHint}</div>
        </div>
      )}
    </div>
  );
}
