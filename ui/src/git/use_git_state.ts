import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { readWorktreeStatus, type GhStatus, type GitInfo, type WorktreeStatus } from './git_rules';

/** The `git_action` operations the view starts. */
export type GitActionName = keyof typeof texts.gitDone;

/** The outcome of the last operation, shown until the next one starts. */
export interface Note {
  ok: boolean;
  text: string;
}

/**
 * The git view's state for one project: what the native side reported, the fields the owner
 * types into, and the one operation that may run at a time.
 */
export function useGitState(store: Store, team: string) {
  const [info, setInfo] = useState<GitInfo | null>(null);
  const [work, setWork] = useState<WorktreeStatus | null>(null);
  const [gh, setGh] = useState<GhStatus | null>(null);
  const [busy, setBusy] = useState('');
  const [message, setMessage] = useState<Note | null>(null);
  const [commitText, setCommitText] = useState('');
  const [remote, setRemote] = useState('');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');

  // The busy key is also kept outside the render state: two clicks that land before the next
  // render, Enter in the commit field (which stays usable while busy) or a confirmation that
  // was open while another operation started must not start a second operation.
  const running = useRef('');
  // Only the newest answer of each report counts; an older one arriving late is dropped.
  const asked = useRef({ info: 0, work: 0, gh: 0 });

  function reloadInfo(): void {
    const ticket = ++asked.current.info;
    store.api.gitInfo(team).then(
      (answer: GitInfo) => {
        if (ticket !== asked.current.info || !answer || typeof answer !== 'object') return;
        setInfo(answer);
        setRemote(answer.remote ?? '');
        setName(answer.name ?? '');
        setEmail(answer.email ?? '');
      },
      () => {},
    );
  }

  function reloadWork(): void {
    const ticket = ++asked.current.work;
    store.api.worktreeStatus(team).then(
      (answer: unknown) => ticket === asked.current.work && setWork(readWorktreeStatus(answer)),
      () => {},
    );
  }

  function reloadGh(): void {
    const ticket = ++asked.current.gh;
    store.api.ghStatus().then(
      (answer: GhStatus) => ticket === asked.current.gh && answer && typeof answer === 'object' && setGh(answer),
      () => {},
    );
  }

  useEffect(() => {
    reloadInfo();
    reloadWork();
    reloadGh();
  }, []);

  function begin(key: string): boolean {
    if (running.current) return false;
    running.current = key;
    setBusy(key);
    setMessage(null);
    return true;
  }

  function end(): void {
    running.current = '';
    setBusy('');
  }

  /** Runs one `git_action`; the repository report is read again afterwards. */
  async function gitAction(action: GitActionName, a = '', b = ''): Promise<void> {
    if (!begin(action)) return;
    try {
      const out = await store.api.gitAction(team, action, a, b);
      const said = action === 'commit' && typeof out === 'string' && out !== '' ? out : texts.gitDone[action];
      setMessage({ ok: true, text: said });
      if (action === 'commit') setCommitText('');
    } catch (error) {
      setMessage({ ok: false, text: failureText(error) });
    }
    end();
    reloadInfo();
  }

  /** Runs a worktree, merge or GitHub operation under `key`; both reports are read again afterwards. */
  async function operate(key: string, call: () => Promise<unknown>): Promise<void> {
    if (!begin(key)) return;
    try {
      const out = await call();
      setMessage({ ok: true, text: typeof out === 'string' ? out : '' });
    } catch (error) {
      setMessage({ ok: false, text: failureText(error) });
    }
    end();
    reloadInfo();
    reloadWork();
  }

  /** Opens the GitHub login in a Terminal window; a failure shows nothing. */
  function ghLogin(): void {
    store.api.ghLogin().then(() => setMessage({ ok: true, text: texts.gitGhLoginOpened }), () => {});
  }

  return {
    info,
    work,
    gh,
    busy,
    message,
    fields: { commitText, setCommitText, remote, setRemote, name, setName, email, setEmail },
    reloadInfo,
    reloadGh,
    gitAction,
    operate,
    ghLogin,
  };
}

export type GitState = ReturnType<typeof useGitState>;
