import { useRef, useState } from 'preact/hooks';
import type { Store } from '../store';
import { texts } from '../texts';
import type { Member, Team } from '../types';
import { DiffWindow } from './DiffWindow';
import { pendingWork, type GitInfo, type MemberWork } from './git_rules';
import type { GitState } from './use_git_state';

/** Each member's separate work area (its own worktree and branch), its unmerged work and the merge. */
export function WorkAreasCard({ store, team, git, info }: { store: Store; team: Team; git: GitState; info: GitInfo }) {
  const { busy, work } = git;
  const [diff, setDiff] = useState<{ name: string; text: string } | null>(null);
  const diffAsked = useRef(0);
  const hasCommits = (info.commits ?? []).length > 0;
  const base = work?.base || info.branch || '';

  function showDiff(member: Member) {
    const ticket = ++diffAsked.current;
    store.api.worktreeDiff(team.id, member.id).then(
      (text: unknown) => ticket === diffAsked.current && setDiff({ name: member.name, text: typeof text === 'string' ? text : '' }),
      () => {},
    );
  }

  function row(member: Member) {
    const entry: MemberWork | undefined = work?.members.find((m) => m.agent === member.id);
    const hasBranch = entry?.has_branch === true;
    const unmerged = hasBranch && entry.ahead !== 0;
    const mergeKey = `merge${member.id}`;
    return (
      <tr key={member.id} data-testid="git-member-row">
        <td>
          <span class="git-dot" style={{ background: member.color || 'var(--accent)' }} />
          {member.name}
        </td>
        <td>
          <input
            type="checkbox"
            data-testid="git-isolated"
            checked={member.isolated === true}
            disabled={busy !== '' || !hasCommits}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              void git.operate(`iso${member.id}`, () => store.api.setIsolated(team.id, member.id, on));
            }}
          />
        </td>
        <td data-testid="git-member-branch">{hasBranch ? entry.branch : texts.gitNoBranch}</td>
        <td data-testid="git-member-pending">{entry ? pendingWork(entry) : ''}</td>
        <td class="git-actions">
          {unmerged && (
            <>
              <button data-testid="git-view-diff" onClick={() => showDiff(member)}>
                {texts.gitViewDiff}
              </button>
              <button
                data-testid="git-merge"
                disabled={busy !== ''}
                onClick={() => void git.operate(mergeKey, () => store.api.mergeMember(team.id, member.id))}
              >
                {busy === mergeKey ? texts.gitMerging : texts.gitMergeInto(base)}
              </button>
            </>
          )}
        </td>
      </tr>
    );
  }

  return (
    <section class="git-card" data-testid="git-areas">
      <h3>{texts.gitAreasTitle}</h3>
      <p class="muted small">{texts.gitAreasExplain(base)}</p>
      {!hasCommits && <p class="git-warn">{texts.gitAreasNeedCommit}</p>}
      <table class="git-table">
        <thead>
          <tr>
            <th>{texts.gitColMember}</th>
            <th>{texts.gitColSeparate}</th>
            <th>{texts.gitColBranch}</th>
            <th>{texts.gitColPending}</th>
            <th />
          </tr>
        </thead>
        <tbody>{(team.agents ?? []).map(row)}</tbody>
      </table>
      {diff && <DiffWindow name={diff.name} text={diff.text} onClose={() => setDiff(null)} />}
    </section>
  );
}
