import { Markdown } from '../../components/Markdown';
import { texts } from '../../texts';
import type { Team } from '../../types';
import { memberName } from '../members';
import { formatTime, type Step, type Turn } from '../timeline';
import { ToolDetail } from './ToolDetail';

export interface ActivityProps {
  team: Team;
  shown: { step: Step; turn: Turn } | null;
  following: boolean;
  setFollowing: (on: boolean) => void;
  /** Opens a project file in the files tab. */
  openFile: (path: string) => void;
  /** Shows an address or project file in the preview tab. */
  showPreview: (address: string) => void;
}

const json = (value: unknown) => JSON.stringify(value ?? null, null, 2);

/** The full detail of the shown step, with the switch that keeps it on the newest step. */
export function ActivityTab(props: ActivityProps) {
  const { shown, following, setFollowing } = props;
  return (
    <div class="insp-activity">
      <label class="insp-follow">
        <input type="checkbox" checked={following} onChange={(event) => setFollowing(event.currentTarget.checked)} />
        {texts.inspFollow}
      </label>
      {shown ? (
        <StepDetail {...props} step={shown.step} />
      ) : (
        <div class="insp-empty">
          <div>{texts.inspNoStep}</div>
          <div class="muted">{texts.inspNoStepHint}</div>
        </div>
      )}
    </div>
  );
}

function StepDetail({ team, step, openFile, showPreview }: ActivityProps & { step: Step }) {
  const e = step.event;
  const data = e.data ?? {};
  const time = <span class="muted"> {formatTime(e.ts)}</span>;
  switch (e.kind) {
    case 'tool':
      return <ToolDetail team={team} step={step} openFile={openFile} showPreview={showPreview} />;
    case 'thinking':
      return (
        <div data-testid="step-detail">
          <div class="insp-head">
            {texts.inspThinkingHead(memberName(team, e.agent))}
            {time}
          </div>
          <pre>{e.text}</pre>
        </div>
      );
    case 'text':
      return (
        <div data-testid="step-detail">
          <div class="insp-head">
            {texts.inspTextHead(memberName(team, e.agent))}
            {time}
          </div>
          <Markdown text={e.text} />
        </div>
      );
    case 'msg':
    case 'held':
      return (
        <div data-testid="step-detail">
          <div class="insp-head">
            {texts.inspMsgHead(memberName(team, String(data.from ?? e.agent)), memberName(team, String(data.to ?? '')))}
            {time}
          </div>
          <pre>{e.text}</pre>
        </div>
      );
    case 'approval': {
      const state = step.state ?? 'pending';
      const answer = state === 'pending' ? texts.inspApprovalPending : state === 'allowed' ? texts.inspApprovalAllowed : texts.inspApprovalDenied;
      return (
        <div data-testid="step-detail">
          <div class="insp-head">
            {texts.inspApprovalHead(e.text)}
            {answer}
          </div>
          <pre>{json(data.args)}</pre>
        </div>
      );
    }
    default:
      return (
        <div data-testid="step-detail">
          <pre>{e.text}</pre>
        </div>
      );
  }
}
