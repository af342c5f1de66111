import type { Store } from '../store';
import { texts } from '../texts';
import { memberColor, memberName } from '../room/members';
import { ApprovalButtons } from './ApprovalButtons';
import { requestDetail } from './approval_rules';

/** Pending requests of every project, floating over whatever view is open. */
export function ApprovalStack({ store }: { store: Store }) {
  const list = store.approvals.value;
  if (list.length === 0) return null;
  return (
    <div class="approval-stack" data-testid="approval-stack">
      {list.slice(0, 4).map((request) => {
        const team = store.teams.value.find((t) => t.id === request.team) ?? { id: request.team, name: request.team };
        const color = memberColor(team, request.agent);
        return (
          <div key={request.id} class="approval-card" style={{ borderColor: color }} data-testid="approval-card">
            <div class="approval-head" onClick={() => store.actions.open(request.team, request.agent)}>
              🔐 <span style={{ color }}>{memberName(team, request.agent)}</span>
              {texts.asksToUse}
              <b>{request.tool}</b> <span class="muted">{team.name}</span>
            </div>
            {request.args?.description && <div>{String(request.args.description)}</div>}
            <pre>{requestDetail(request)}</pre>
            <ApprovalButtons request={request} resolve={store.actions.resolveApproval} />
          </div>
        );
      })}
      {list.length > 4 && <div class="muted">{texts.moreApprovals(list.length - 4)}</div>}
    </div>
  );
}
