import type { Signal } from '@preact/signals';
import { texts } from '../texts';
import type { ResultShape } from './result_shape';
import { ResultView } from './ResultView';

/** A command box run with Command- or Control-Enter or its button, and the result below it. */
export function ConsolePane({
  text,
  placeholder,
  result,
  running = false,
  onRun,
  onButton = onRun,
}: {
  text: Signal<string>;
  placeholder: string;
  result: ResultShape | null;
  running?: boolean;
  onRun: () => void;
  /** What the button does, when more than the key. */
  onButton?: () => void;
}) {
  return (
    <div class="db-pane">
      <textarea
        class="db-console"
        data-testid="db-console"
        rows={6}
        placeholder={placeholder}
        value={text.value}
        onInput={(e) => (text.value = e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            onRun();
          }
        }}
      />
      <div class="db-bar">
        <button class="db-primary" data-testid="db-run" disabled={running} onClick={onButton}>
          {running ? texts.dataRunning : texts.dataRun}
        </button>
      </div>
      {result && <ResultView result={result} />}
    </div>
  );
}
