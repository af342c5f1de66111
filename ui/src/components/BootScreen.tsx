import { texts } from '../texts';

/** Shown until the first state has arrived: the brand and nothing else. */
export function BootScreen() {
  return (
    <div class="boot" data-testid="boot">
      <span class="boot-brand">{texts.brand}</span>
    </div>
  );
}
