import { texts } from '../texts';
import type { CommitRecord } from './git_rules';

/** The repository's latest commits: hash, subject, author and age. */
export function RecentCommits({ commits }: { commits: CommitRecord[] }) {
  return (
    <section class="git-card" data-testid="git-commits">
      <h3>{texts.gitRecent}</h3>
      {commits.map((c, i) => (
        <div key={c.hash ?? i} class="git-commit">
          <code>{c.hash ?? ''}</code>
          <span class="git-grow">{c.subject ?? ''}</span>
          <span class="muted small">{texts.gitCommitBy(c.author ?? '', c.when ?? '')}</span>
        </div>
      ))}
    </section>
  );
}
