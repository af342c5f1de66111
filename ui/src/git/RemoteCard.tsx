import { useState } from 'preact/hooks';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog } from '../transport/framework';
import type { Team } from '../types';
import { defaultRepoName, type GitInfo } from './git_rules';
import type { GitState } from './use_git_state';

/** The remote: a new GitHub repository through `gh`, or an address of the owner's own, and push and pull. */
export function RemoteCard({ store, team, git, info }: { store: Store; team: Team; git: GitState; info: GitInfo }) {
  const { fields, busy, gh } = git;
  const [repoName, setRepoName] = useState(() => defaultRepoName(team));
  const [isPrivate, setPrivate] = useState(true);
  const current = info.remote ?? '';
  const hasRemote = current !== '';
  const hasCommits = (info.commits ?? []).length > 0;
  const offerCreate = !hasRemote && gh?.installed === true && gh.logged_in;
  const offerLogin = !hasRemote && gh?.installed === true && !gh.logged_in;
  const user = gh?.user ?? '';
  const name = repoName.trim();
  const address = fields.remote.trim();

  async function create() {
    if (!(await confirmDialog(texts.gitCreateAsk(isPrivate, name, user)))) return;
    void git.operate('gh', () => store.api.ghCreate(team.id, name, isPrivate));
  }

  return (
    <section class="git-card" data-testid="git-remote">
      <h3>{texts.gitRemoteTitle}</h3>
      {offerCreate && (
        <div class="git-row" data-testid="git-create">
          <span>{texts.gitCreateIn(user)}</span>
          <input data-testid="git-repo-name" value={repoName} onInput={(e) => setRepoName(e.currentTarget.value)} />
          <label>
            <input type="checkbox" data-testid="git-private" checked={isPrivate} onChange={(e) => setPrivate(e.currentTarget.checked)} />
            {texts.gitPrivate}
          </label>
          <button class="git-primary" data-testid="git-create-button" disabled={name === '' || !hasCommits || busy !== ''} onClick={create}>
            {busy === 'gh' ? texts.gitCreating : texts.gitCreate}
          </button>
        </div>
      )}
      {offerLogin && (
        <div class="git-row" data-testid="git-gh-login">
          <span>{texts.gitGhLoggedOut}</span>
          <button data-testid="git-gh-login-button" onClick={git.ghLogin}>
            {texts.gitGhLogin}
          </button>
          <button class="git-icon" data-testid="git-gh-reload" onClick={git.reloadGh}>
            {texts.gitReload}
          </button>
        </div>
      )}
      <p class="muted small" data-testid="git-remote-hint">
        {(offerCreate || offerLogin) && `${texts.gitOr} `}
        {texts.gitRemoteHint}
      </p>
      <div class="git-row">
        <input
          class="git-grow"
          data-testid="git-remote-address"
          placeholder={texts.gitRemotePlaceholder}
          value={fields.remote}
          onInput={(e) => fields.setRemote(e.currentTarget.value)}
        />
        <button
          data-testid="git-remote-save"
          disabled={address === '' || address === current || busy !== ''}
          onClick={() => void git.gitAction('remote', address)}
        >
          {texts.gitSave}
        </button>
      </div>
      <div class="git-row">
        <button data-testid="git-push" disabled={!hasRemote || !hasCommits || busy !== ''} onClick={() => void git.gitAction('push')}>
          {busy === 'push' ? texts.gitPushing : texts.gitPush}
        </button>
        <button data-testid="git-pull" disabled={!hasRemote || !info.upstream || busy !== ''} onClick={() => void git.gitAction('pull')}>
          {busy === 'pull' ? texts.gitPulling : texts.gitPull}
        </button>
      </div>
    </section>
  );
}
