import { useEffect, useRef } from 'preact/hooks';
import { texts } from '../texts';
import { editorLines } from './cells';

/** The editor on one cell: Enter (without Shift) or ✓ keeps the text, Escape drops it, NULL sets NULL. */
export function CellEditor({
  value,
  onInput,
  onCommit,
  onCancel,
}: {
  value: string;
  onInput: (value: string) => void;
  onCommit: (value: string | null) => void;
  onCancel: () => void;
}) {
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    box.current?.focus();
    box.current?.select();
  }, []);
  return (
    <div class="db-cell-editor">
      <textarea
        ref={box}
        data-testid="db-cell-input"
        rows={editorLines(value)}
        value={value}
        onInput={(e) => onInput(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            onCommit(e.currentTarget.value);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
        }}
      />
      <div class="db-cell-buttons">
        <button data-testid="db-cell-commit" onClick={() => onCommit(box.current?.value ?? value)}>
          {texts.dataCommit}
        </button>
        <button data-testid="db-cell-null" title={texts.dataSetNullTip} onClick={() => onCommit(null)}>
          {texts.dataSetNull}
        </button>
      </div>
    </div>
  );
}
