import { useEffect, useRef, useState } from 'preact/hooks';
import { texts } from '../texts';
import type { Team } from '../types';
import { memberColor, memberName, recipientOf } from './members';

export interface ComposerProps {
  team: Team;
  target: string;
  targetRunning: boolean;
  targetQueued: number;
  draft: string;
  clearDraft: () => void;
  send: (to: string, text: string, attachments: string[]) => void;
  stop: (to: string) => void;
  /** The compact model-and-effort picker for a recipient. */
  picker: (to: string) => preact.ComponentChildren;
}

/** The owner's text box: "@name" picks a recipient, Arrow Up recalls earlier texts. */
export function Composer({ team, target, targetRunning, targetQueued, draft, clearDraft, send, stop, picker }: ComposerProps) {
  const [text, setText] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);
  // Texts sent in this room, newest last; `recall` counts how far back Arrow Up has gone.
  const sent = useRef<string[]>([]);
  const recall = useRef(0);

  useEffect(() => {
    if (!draft) return;
    setText(draft);
    clearDraft();
    area.current?.focus();
  }, [draft]);

  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, window.innerHeight * 0.4)}px`;
  }, [text]);

  const members = team.agents ?? [];
  const { to, message, chosen } = recipientOf(text, members, target);
  const canSend = Boolean(to) && message.trim() !== '';

  function submit() {
    if (!canSend) return;
    send(to, message.trim(), []);
    sent.current.push(text);
    recall.current = 0;
    setText('');
  }

  return (
    <div class="composer" data-testid="composer">
      <textarea
        ref={area}
        rows={1}
        value={text}
        data-testid="composer-text"
        placeholder={target ? texts.placeholder(memberName(team, target)) : texts.addMemberFirst}
        onInput={(event) => setText(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
            event.preventDefault();
            submit();
          } else if (event.key === 'ArrowUp' && event.currentTarget.value === '' && sent.current.length > 0) {
            event.preventDefault();
            recall.current = Math.min(recall.current + 1, sent.current.length);
            setText(sent.current[sent.current.length - recall.current]);
          } else if (event.key === 'Escape') {
            event.currentTarget.blur();
          }
        }}
      />
      <div class="composer-bar">
        {to && picker(to)}
        <span class="hint">
          {chosen && (
            <>
              {texts.sendTo}
              <span style={{ color: memberColor(team, to) }}>{memberName(team, to)}</span>{' '}
            </>
          )}
          {targetRunning ? (
            <>
              {chosen ? '· ' : ''}
              {texts.busyHint}
              {targetQueued > 0 ? texts.waiting(targetQueued) : ''}
            </>
          ) : (
            texts.keysHint
          )}
        </span>
        {targetRunning && (
          <button title={texts.stopTip} onClick={() => stop(to)}>
            {texts.stop}
          </button>
        )}
        <button class="send" data-testid="send" disabled={!canSend} onClick={submit}>
          {texts.send}
        </button>
      </div>
    </div>
  );
}
