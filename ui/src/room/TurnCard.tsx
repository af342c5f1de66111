import { CopyButton } from '../components/CopyButton';
import { Markdown } from '../components/Markdown';
import { texts } from '../texts';
import type { ApprovalRequest, LiveText, Team } from '../types';
import { memberColor, memberName } from './members';
import { finalStart, formatCount, formatDuration, formatTime, toolIcon, toolSummary, type Step, type Turn } from './timeline';

export interface TurnProps {
  team: Team;
  turn: Turn;
  live: LiveText | undefined;
  now: number;
  approvals: readonly ApprovalRequest[];
  expanded: boolean;
  onToggle: () => void;
  onRelease: (from: string, to: string, text: string) => void;
  renderApproval: (request: ApprovalRequest) => preact.ComponentChildren;
  /** The event id of the step the inspector shows (marked here). */
  marked: number | null;
  /** Picks a step for the inspector. */
  onPick: (step: Step, turn: Turn) => void;
  /** Opens the inspector on a tab for this turn ("plan" or "prompt"). */
  onInspect: (tab: 'plan' | 'prompt', turn: Turn) => void;
  onPreview: (url: string) => void;
}

const collapse = (text: string) => text.replace(/\s+/g, ' ');

type StepProps = { step: Step } & Omit<TurnProps, 'live' | 'now' | 'expanded' | 'onToggle'>;

/** A step of the work part; a click picks it for the inspector. */
function StepView(props: StepProps) {
  const { step, turn, marked, onPick } = props;
  return (
    <div
      class={`step-row${marked === step.event.id ? ' marked' : ''}`}
      onClick={() => onPick(step, turn)}
      onDblClick={step.event.kind === 'text' ? () => onPick(step, turn) : undefined}
    >
      <StepBody {...props} />
    </div>
  );
}

function StepBody({ step, turn, team, approvals, onRelease, renderApproval, onPreview }: StepProps) {
  const e = step.event;
  const data = e.data ?? {};
  switch (e.kind) {
    case 'thinking':
      return <div class="step thinking">💭 {collapse(e.text)}</div>;
    case 'tool': {
      const firstLine = String(typeof data.input === 'string' ? data.input : JSON.stringify(data.input ?? '')).split('\n')[0];
      const open = turn.end === null;
      const mark = step.result ? (step.result.data?.error ? '✕' : '✓') : open ? <span class="spinner" /> : null;
      return (
        <div class="step tool" style={data.sub ? { marginLeft: '18px' } : undefined} data-testid="tool-step">
          <span class="icon">{toolIcon(e.text)}</span> <b>{e.text}</b> <code>{firstLine}</code>
          {step.result && <span class="muted"> {formatDuration(step.result.ts - e.ts)}</span>} <span class="mark">{mark}</span>
        </div>
      );
    }
    case 'text':
      return <Markdown class="step" text={e.text} />;
    case 'msg':
    case 'held':
      return (
        <div class="step msg">
          ✉ {texts.msgTo}
          {memberName(team, String(data.to ?? ''))} {collapse(e.text)}
          {e.kind === 'held' && (
            <button
              onClick={(event) => {
                event.stopPropagation();
                onRelease(String(data.from ?? e.agent), String(data.to ?? ''), e.text);
              }}
            >
              {texts.releaseHeld(team.max_hops ?? 0)}
            </button>
          )}
        </div>
      );
    case 'approval': {
      const tool = String(data.tool ?? e.text);
      const what = tool.startsWith('db:') ? texts.approvalDb(tool.slice(3)) : texts.approvalTool(tool);
      const request = step.state === 'pending' ? approvals.find((a) => a.id === data.id) : undefined;
      // The logged step carries only id and state; a pending request still has its arguments.
      const args = data.args ?? request?.args;
      const detail = args?.command ?? args?.file_path;
      return (
        <div class="step approval" data-testid="approval-step">
          🔐 {texts.askApproval}
          {what} {detail !== undefined && <code>{String(detail)}</code>}{' '}
          {request
            ? renderApproval(request)
            : step.state === 'allowed'
              ? texts.allowed
              : step.state === 'denied'
                ? texts.denied
                : step.state === 'withdrawn'
                  ? texts.withdrawn
                  : texts.expired}
        </div>
      );
    }
    case 'preview':
      return (
        <div class="step">
          🖥 {texts.previewSet}
          {data.command ? ` · ${data.command}` : ''} → {String(data.url ?? '')}{' '}
          <button
            onClick={(event) => {
              event.stopPropagation();
              onPreview(String(data.url ?? ''));
            }}
          >
            {texts.openPreview}
          </button>
        </div>
      );
    case 'error':
      return (
        <div class="step error">
          {memberName(team, e.agent)}
          {texts.failed}
          <pre>{e.text}</pre>
        </div>
      );
    default:
      return null;
  }
}

/** One working turn of one member: its head, its work steps (folded once done) and its answer. */
export function TurnCard(props: TurnProps) {
  const { team, turn, live, now, expanded, onToggle, marked, onPick, onInspect } = props;
  const member = team.agents?.find((m) => m.id === turn.member);
  const color = memberColor(team, turn.member);
  const open = turn.end === null;
  const split = finalStart(turn);
  const work = turn.steps.slice(0, split);
  const final = turn.steps.slice(split);
  const usage = turn.usage?.data?.turn as { input?: number; output?: number; cost?: number } | undefined;
  const plan = turn.plan;
  const liveEntry = open ? live : undefined;
  const state = open
    ? texts.turnOpen(formatDuration(now - turn.start))
    : turn.interrupted
      ? texts.turnInterrupted
      : texts.turnDone(formatDuration((turn.end ?? turn.start) - turn.start));
  return (
    <div class={`turn${open ? ' running' : ''}${turn.failed ? ' failed' : ''}`} style={{ borderLeftColor: color }} data-testid="turn">
      <div class="turn-head">
        <span class={`dot${open ? ' blink' : ''}`} style={{ background: color }} />
        <b style={{ color }}>{memberName(team, turn.member)}</b>
        <span class="tag">{member?.provider === 'codex' ? 'GPT' : 'Claude'}</span>
        <span class="muted">{formatTime(turn.start)}</span>
        <span class="muted" data-testid="turn-state">{state}</span>
        {plan && (
          <button class="chip" onClick={() => onInspect('plan', turn)}>
            {texts.planChip(plan.filter((p) => p.status === 'completed').length, plan.length)}
          </button>
        )}
        {usage && (
          <span class="muted">
            {texts.tokens(formatCount((usage.input ?? 0) + (usage.output ?? 0)))}
            {(usage.cost ?? 0) > 0 ? ` · $${(usage.cost ?? 0).toFixed(2)}` : ''}
          </span>
        )}
        {turn.prompt && (
          <button class="chip" title={texts.promptChipTip} onClick={() => onInspect('prompt', turn)}>
            {texts.promptChip}
          </button>
        )}
      </div>
      {open || expanded ? (
        <div class="steps">
          {work.map((step) => (
            <StepView key={step.event.id} step={step} {...props} />
          ))}
          {!open && work.length > 0 && (
            <button class="link" onClick={onToggle}>
              {texts.hideSteps}
            </button>
          )}
        </div>
      ) : (
        work.length > 0 && (
          <button class="link" onClick={onToggle}>
            {texts.steps(work.length)}
            {toolSummary(work) ? ` · ${toolSummary(work)}` : ''}
          </button>
        )
      )}
      {liveEntry?.thinking && !liveEntry.text && <div class="live-thinking">💭 {liveEntry.thinking.slice(-400)}</div>}
      {final.map((step) => (
        <div key={step.event.id} class={`final-step${marked === step.event.id ? ' marked' : ''}`}>
          <Markdown class="final" text={step.event.text} onDblClick={() => onPick(step, turn)} />
          <CopyButton text={step.event.text} label={texts.copyText} done={texts.copiedText} title={texts.copyTextTip} />
        </div>
      ))}
      {liveEntry?.text && (
        <div class="live" data-testid="live-text">
          <Markdown text={liveEntry.text} />
          <span class="caret" />
        </div>
      )}
      {open && !liveEntry?.text && !liveEntry?.thinking && (
        <div class="working" data-testid="working">
          <span />
          <span />
          <span />
        </div>
      )}
      {!open && final.length === 0 && turn.summary && (
        <div class="summary">
          {texts.summary}
          {turn.summary}
        </div>
      )}
    </div>
  );
}
