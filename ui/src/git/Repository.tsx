import type { Store } from '../store';
import { texts } from '../texts';
import type { Team } from '../types';
import type { GitInfo } from './git_rules';
import { RecentCommits } from './RecentCommits';
import { RemoteCard } from './RemoteCard';
import { RepoCard } from './RepoCard';
import type { GitState } from './use_git_state';
import { WorkAreasCard } from './WorkAreasCard';

/** What the project folder allows: a notice, the offer to start git, or the repository's cards. */
export function Repository({ store, team, git, info }: { store: Store; team: Team; git: GitState; info: GitInfo }) {
  if (!info.folder) {
    return (
      <p class="git-card" data-testid="git-no-folder">
        {texts.gitNoFolder(team.cwd ?? '')}
      </p>
    );
  }
  if (!info.repo) {
    return (
      <section class="git-card" data-testid="git-not-repo">
        <h3>{texts.gitNotRepo}</h3>
        <p class="muted">{info.inside ? texts.gitInsideOther(info.inside) : texts.gitWhyGit}</p>
        <button class="git-primary" data-testid="git-init" disabled={git.busy !== ''} onClick={() => void git.gitAction('init')}>
          {texts.gitInit}
        </button>
      </section>
    );
  }
  const commits = info.commits ?? [];
  return (
    <>
      <RepoCard git={git} info={info} />
      <RemoteCard store={store} team={team} git={git} info={info} />
      <WorkAreasCard store={store} team={team} git={git} info={info} />
      {commits.length > 0 && <RecentCommits commits={commits} />}
    </>
  );
}
