import { texts } from '../texts';
import type { GitInfo } from './git_rules';
import type { GitState } from './use_git_state';

/** The repository's state, the commit identity when it is missing, and committing everything. */
export function RepoCard({ git, info }: { git: GitState; info: GitInfo }) {
  const { fields, busy } = git;
  const identitySet = Boolean(info.name) && Boolean(info.email);
  const message = fields.commitText.trim();
  const dirty = info.dirty ?? 0;
  const canCommit = message !== '' && dirty !== 0 && identitySet && busy === '';
  const commit = () => void git.gitAction('commit', message);

  return (
    <section class="git-card" data-testid="git-repo">
      <div class="git-row">
        <b data-testid="git-branch">{texts.gitBranch(info.branch ?? '')}</b>
        <span data-testid="git-dirty">{dirty !== 0 ? texts.gitDirty(dirty) : texts.gitClean}</span>
        {info.upstream && <span class="muted">{texts.gitAheadBehind(info.ahead ?? 0, info.behind ?? 0)}</span>}
        <button class="git-icon" data-testid="git-reload" onClick={git.reloadInfo}>
          {texts.gitReload}
        </button>
      </div>
      {!identitySet && (
        <div class="git-row" data-testid="git-identity">
          <span>{texts.gitIdentityAsk}</span>
          <input
            data-testid="git-identity-name"
            placeholder={texts.gitIdentityName}
            value={fields.name}
            onInput={(e) => fields.setName(e.currentTarget.value)}
          />
          <input
            data-testid="git-identity-email"
            placeholder={texts.gitIdentityEmail}
            value={fields.email}
            onInput={(e) => fields.setEmail(e.currentTarget.value)}
          />
          <button
            data-testid="git-identity-save"
            disabled={fields.name.trim() === '' || fields.email.trim() === '' || busy !== ''}
            onClick={() => void git.gitAction('identity', fields.name.trim(), fields.email.trim())}
          >
            {texts.gitSave}
          </button>
        </div>
      )}
      <div class="git-row">
        <input
          class="git-grow"
          data-testid="git-commit-text"
          placeholder={texts.gitCommitPlaceholder}
          value={fields.commitText}
          onInput={(e) => fields.setCommitText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.isComposing && message !== '' && identitySet) commit();
          }}
        />
        <button class="git-primary" data-testid="git-commit" disabled={!canCommit} onClick={commit}>
          {busy === 'commit' ? texts.gitCommitting : texts.gitCommitAll}
        </button>
      </div>
    </section>
  );
}
