import { useEffect, useRef } from 'preact/hooks';
import { texts } from '../texts';
import type { CodeModel, NameBox } from './code_model';

/** The inline field that names a new file or folder, or the selected row's new name. */
export function NameField({ model, box }: { model: CodeModel; box: NameBox }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const label = box.mode === 'rename' ? texts.codeRenameLabel : texts.codeCreateLabel(box.mode === 'dir', model.targetFolder());
  return (
    <label class="code-namebox">
      <span class="muted small">{label}</span>
      <input
        ref={input}
        value={box.value}
        data-testid="code-name"
        onInput={(e) => model.setNameValue(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void model.commitNameBox();
          else if (e.key === 'Escape') model.closeNameBox();
        }}
        onBlur={() => void model.commitNameBox()}
      />
    </label>
  );
}
