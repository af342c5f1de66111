import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { texts } from '../texts';
import type { CodeModel } from './code_model';
import type { EditorHandle } from './editor_handle';

/** The instruction field that hands the active file, or its selected lines, to the chat. */
export function AskBox({ model, editor, targetName, path }: { model: CodeModel; editor: RefObject<EditorHandle | null>; targetName: string; path: string }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const send = () => model.sendAsk(editor.current?.selection() ?? null);
  return (
    <div class="code-askbox" data-testid="code-askbox">
      <input
        ref={input}
        value={model.askBox.value ?? ''}
        placeholder={texts.codeAskPlaceholder(targetName, path)}
        data-testid="code-ask-text"
        onInput={(e) => model.setAskText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') send();
          else if (e.key === 'Escape') model.closeAskBox();
        }}
      />
      <button class="code-primary" data-testid="code-ask-send" onClick={send}>
        {texts.codeAskSend}
      </button>
      <button onClick={() => model.closeAskBox()}>{texts.codeAskCancel}</button>
    </div>
  );
}
