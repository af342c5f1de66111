import { useEffect, useRef, useState } from 'preact/hooks';
import type { Api } from '../api';
import { texts } from '../texts';
import { onFileDrop, openPicker } from '../transport/framework';
import type { Team } from '../types';
import { AttachmentChip } from './AttachmentChip';
import { failureText } from '../format';
import { importFiles, saveFiles } from './attachments';
import { memberColor, memberName, recipientOf } from './members';

export interface ComposerProps {
  api: Api;
  team: Team;
  fsBase: string;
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

/**
 * The owner's text box: "@name" picks a recipient, Arrow Up recalls earlier texts, and files
 * picked, dropped or pasted become attachments stored in the project.
 */
export function Composer({ api, team, fsBase, target, targetRunning, targetQueued, draft, clearDraft, send, stop, picker }: ComposerProps) {
  const [text, setText] = useState('');
  const [attachments, setAttachments] = useState<string[]>([]);
  const [adding, setAdding] = useState(0);
  const [failure, setFailure] = useState('');
  const [hovering, setHovering] = useState(false);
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

  /** Runs one batch of additions; its paths are kept only when all of it succeeded. */
  function add(batch: () => Promise<string[]>) {
    setFailure('');
    setAdding((n) => n + 1);
    batch()
      .then((paths) => setAttachments((old) => old.concat(paths.filter((p, i) => !old.includes(p) && paths.indexOf(p) === i))))
      .catch((error) => setFailure(failureText(error)))
      .finally(() => setAdding((n) => n - 1));
  }
  const importPaths = (paths: readonly string[]) => paths.length > 0 && add(() => importFiles(api, team.id, paths));
  const saveContents = (files: readonly File[]) => files.length > 0 && add(() => saveFiles(api, team.id, files));

  // Files dropped on the window arrive as paths from the framework.
  useEffect(
    () =>
      onFileDrop((drop) => {
        setHovering(drop.type === 'enter');
        if (drop.type === 'drop') importPaths(drop.paths ?? []);
      }),
    [team.id],
  );

  const members = team.agents ?? [];
  const { to, message, chosen } = recipientOf(text, members, target);
  const trimmed = message.trim();
  const canSend = Boolean(to) && adding === 0 && (trimmed !== '' || attachments.length > 0);

  function submit() {
    if (!canSend) return;
    send(to, trimmed || texts.attachmentOnly, attachments);
    sent.current.push(text);
    recall.current = 0;
    setText('');
    setAttachments([]);
  }

  return (
    <div
      class={`composer${hovering ? ' hovering' : ''}`}
      data-testid="composer"
      onDragOver={(event) => {
        if (event.dataTransfer?.types.includes('Files')) event.preventDefault();
      }}
      onDrop={(event) => {
        const files = Array.from(event.dataTransfer?.files ?? []);
        if (files.length === 0) return;
        event.preventDefault();
        saveContents(files);
      }}
    >
      {hovering && <div class="drop-hint">{texts.dropHere}</div>}
      {(attachments.length > 0 || adding > 0 || failure) && (
        <div class="attachments" data-testid="composer-attachments">
          {attachments.map((path) => (
            <AttachmentChip
              key={path}
              path={path}
              fsBase={fsBase}
              team={team.id}
              composer
              onRemove={() => setAttachments((old) => old.filter((p) => p !== path))}
            />
          ))}
          {adding > 0 && <span class="muted">{texts.attaching}</span>}
          {failure && (
            <span class="error" data-testid="attach-error">
              {failure}
            </span>
          )}
        </div>
      )}
      <textarea
        ref={area}
        rows={1}
        value={text}
        data-testid="composer-text"
        placeholder={target ? texts.placeholder(memberName(team, target)) : texts.addMemberFirst}
        onInput={(event) => setText(event.currentTarget.value)}
        onPaste={(event) => {
          const files = Array.from(event.clipboardData?.files ?? []);
          if (files.length === 0) return;
          event.preventDefault();
          saveContents(files);
        }}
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
        <button
          title={texts.attachTip}
          data-testid="attach"
          disabled={!target}
          onClick={() =>
            openPicker({ multiple: true, defaultPath: team.cwd ?? '' }).then(
              (chosen) => importPaths(chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen]),
              (error) => setFailure(failureText(error)),
            )
          }
        >
          {texts.attach}
        </button>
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
