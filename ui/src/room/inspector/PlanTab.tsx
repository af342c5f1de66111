import { texts } from '../../texts';
import type { Team } from '../../types';
import { memberName } from '../members';
import type { Turn } from '../timeline';

/** Items of a turn's plan that are completed, and all of them. */
export function planProgress(turn: Turn): { done: number; total: number } {
  const items = turn.plan ?? [];
  return { done: items.filter((item) => item.status === 'completed').length, total: items.length };
}

/** The plan of a turn with its progress bar, or a hint while no turn has one. */
export function PlanTab({ team, turn }: { team: Team; turn: Turn | null }) {
  const items = turn?.plan ?? [];
  if (!turn || items.length === 0) {
    return (
      <div class="insp-empty">
        <div>{texts.inspNoPlan}</div>
        <div class="muted">{texts.inspNoPlanHint}</div>
      </div>
    );
  }
  const { done, total } = planProgress(turn);
  return (
    <div class="insp-plan">
      <div class="insp-head">{texts.inspPlanOf(memberName(team, turn.member))}</div>
      <div class="insp-bar">
        <div style={{ width: `${(done / total) * 100}%` }} />
      </div>
      <ol>
        {items.map((item, i) => (
          <li key={i} class={item.status === 'completed' ? 'done' : ''} data-testid="plan-item">
            <span class="insp-box">{item.status === 'completed' ? texts.inspPlanDone : item.status === 'in_progress' ? texts.inspPlanDoing : ''}</span>
            {String(item.text ?? '')}
          </li>
        ))}
      </ol>
    </div>
  );
}
