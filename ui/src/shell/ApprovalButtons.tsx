import { texts } from '../texts';
import type { ApprovalRequest } from '../types';
import { alwaysRules } from './approval_rules';

/** Allow, the always-rules and deny for one request; the answer shows as a new approvals list. */
export function ApprovalButtons({ request, resolve }: { request: ApprovalRequest; resolve: (id: string, decision: string) => void }) {
  const answer = (decision: string) => (event: Event) => {
    event.stopPropagation();
    resolve(request.id, decision);
  };
  return (
    <span class="approval-buttons">
      <button class="allow" onClick={answer('allow')}>
        {texts.allow}
      </button>
      {alwaysRules(request).map(({ rule, label }) => (
        <button key={rule} onClick={answer(`always:${rule}`)}>
          {label}
        </button>
      ))}
      <button class="deny" onClick={answer('deny')}>
        {texts.deny}
      </button>
    </span>
  );
}
