import { texts } from '../texts';

/** The head of a browser's object list: the connection test's line and the reload button. */
export function ObjectsHead({ testText, onReload }: { testText: string; onReload: () => void }) {
  return (
    <div class="db-objects-head">
      <span class="muted small db-grow" data-testid="db-test">
        {testText}
      </span>
      <button title={texts.dataReloadTip} onClick={onReload}>
        {texts.dataReload}
      </button>
    </div>
  );
}
