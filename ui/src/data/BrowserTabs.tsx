import type { Signal } from '@preact/signals';
import { AccessPill } from './AccessPill';

/** A browser's two tabs, the chosen object's and the console's, with the access pill at the right. */
export function BrowserTabs<Tab extends string>({
  tab,
  objectTab,
  objectLabel,
  consoleLabel,
  ai,
}: {
  tab: Signal<Tab | 'console'>;
  objectTab: Tab;
  objectLabel: string;
  consoleLabel: string;
  ai: string;
}) {
  return (
    <div class="db-tabs">
      <button class={tab.value === objectTab ? 'on' : ''} data-testid="db-tab-table" onClick={() => (tab.value = objectTab)}>
        {objectLabel}
      </button>
      <button class={tab.value === 'console' ? 'on' : ''} data-testid="db-tab-console" onClick={() => (tab.value = 'console')}>
        {consoleLabel}
      </button>
      <span class="db-grow" />
      <AccessPill ai={ai} />
    </div>
  );
}
