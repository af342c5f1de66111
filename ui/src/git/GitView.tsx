import type { Store } from '../store';
import { texts } from '../texts';
import type { Team } from '../types';
import './git.css';
import { MovingCard } from './MovingCard';
import { Repository } from './Repository';
import { useGitState } from './use_git_state';

/** The git view of one project: its repository, remote, members' work areas and the move to another machine. */
export function GitView({ store, team }: { store: Store; team: Team }) {
  const git = useGitState(store, team.id);
  const { info, message } = git;
  return (
    <div class="git-view" data-testid="git-view">
      <h2>{texts.gitTitle}</h2>
      <p class="muted">
        {texts.gitIntroBefore}
        <code>{texts.gitIntroFolder}</code>
        {texts.gitIntroAfter}
      </p>
      {message && (
        <div class={message.ok ? 'git-note git-ok' : 'git-note error'} data-testid="git-message">
          {message.text}
        </div>
      )}
      {info === null ? (
        <p class="muted" data-testid="git-checking">
          {texts.gitChecking}
        </p>
      ) : (
        <Repository store={store} team={team} git={git} info={info} />
      )}
      <MovingCard store={store} team={team.id} />
    </div>
  );
}
