import type { Store } from '../store';
import { texts } from '../texts';
import type { Unsaved } from '../types';

const order: (keyof Unsaved)[] = ['config', 'message'];

/** What did not reach the disk, in the native side's own words, until it does or is dismissed. */
export function UnsavedBanner({ store }: { store: Store }) {
  const unsaved = store.unsaved.value;
  const shown = order.filter((which) => unsaved[which] !== '');
  if (shown.length === 0) return null;
  return (
    <div class="unsaved-banner" data-testid="unsaved-banner" role="alert">
      {shown.map((which) => (
        <div key={which} class="unsaved-row" data-testid={`unsaved-${which}`}>
          <span>⚠ {unsaved[which]}</span>
          <button onClick={() => store.actions.dismissUnsaved(which)}>{texts.unsavedDismiss}</button>
        </div>
      ))}
    </div>
  );
}
