import { texts } from '../texts';

/** The main area while the project has no connection. */
export function EmptyData({ onAdd }: { onAdd: () => void }) {
  return (
    <div class="db-empty" data-testid="db-empty">
      <h2>{texts.dataEmptyTitle}</h2>
      <p class="muted">{texts.dataEmptySupport}</p>
      <p class="muted">{texts.dataEmptyAccess}</p>
      <button class="db-primary" onClick={onAdd}>
        {texts.dataEmptyAdd}
      </button>
    </div>
  );
}
