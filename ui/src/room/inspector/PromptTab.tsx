import { useState } from 'preact/hooks';
import { texts } from '../../texts';
import type { Team } from '../../types';
import { memberName } from '../members';
import { formatTime, type Turn } from '../timeline';
import { Section } from './Section';

const senderName = (from: unknown) => (from === 'you' ? texts.inspFromOwner : from === 'system' ? texts.inspFromSystem : String(from));

/** The exact prompt a turn started with, the launch facts as chips, and the system prompt on demand. */
export function PromptTab({ team, turn }: { team: Team; turn: Turn | null }) {
  const [showSystem, setShowSystem] = useState(false);
  const prompt = turn?.prompt;
  if (!turn || !prompt) {
    return (
      <div class="insp-empty">
        <div>{texts.inspNoPrompt}</div>
        <div class="muted">{texts.inspNoPromptHint}</div>
      </div>
    );
  }
  const data = prompt.data ?? {};
  const handoff = typeof data.handoff === 'number' ? data.handoff : 0;
  return (
    <div class="insp-prompt">
      <div class="insp-head">{texts.inspPromptHead(memberName(team, turn.member), formatTime(turn.start))}</div>
      <div class="insp-chips" data-testid="prompt-chips">
        <span class="chip">{data.provider === 'codex' ? texts.inspProviderCodex : texts.inspProviderClaude}</span>
        <span class="chip">{texts.inspModel + (data.model || texts.inspDefault)}</span>
        <span class="chip">{texts.inspEffort + (data.effort || texts.inspDefault)}</span>
        <span class="chip">{texts.inspAccount + (data.account || texts.inspMachineAccount)}</span>
        <span class="chip">{data.resume === true ? texts.inspResumed : texts.inspFresh}</span>
        {handoff > 0 && <span class="chip warn">{texts.inspHandoff(handoff)}</span>}
      </div>
      {Array.isArray(data.from) && (
        <div class="muted">
          {texts.inspFrom}
          {data.from.map(senderName).join(', ')}
        </div>
      )}
      <Section title={texts.inspPromptText} copy={prompt.text}>
        <pre>{prompt.text}</pre>
      </Section>
      <Section
        title={
          <>
            {texts.inspSystemPrompt}{' '}
            <button class="link" onClick={() => setShowSystem(!showSystem)}>
              {showSystem ? texts.inspHide : texts.inspShow}
            </button>
          </>
        }
      >
        {showSystem && <pre>{String(data.system ?? '')}</pre>}
      </Section>
      {data.cwd && (
        <div class="muted">
          {texts.inspWorkFolder}
          <code>{String(data.cwd)}</code>
        </div>
      )}
    </div>
  );
}
