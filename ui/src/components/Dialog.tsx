import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const focusable = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])';
const fields = 'input, select, textarea';

/** What the keyboard can reach inside the box, in page order. */
function reachable(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(focusable)].filter((el) => !(el as HTMLButtonElement).disabled && el.tabIndex >= 0);
}

/** Open dialogs, the newest last: only the newest answers the keyboard. */
const open: HTMLElement[] = [];

/**
 * A dialog over the page. While it is open it holds the keyboard: it takes the focus (its first
 * field, else the box itself), Tab and Shift+Tab cycle inside it, Escape closes it when it can be
 * closed (`onClose` given), and when it goes the focus returns to where it was before.
 */
export function Dialog({
  class: className,
  testId,
  backdropTestId,
  onClose,
  closeOnBackdrop = false,
  children,
}: {
  class: string;
  testId: string;
  backdropTestId?: string;
  /** Closes the dialog; absent while it must stay (an installation under way). */
  onClose?: () => void;
  /** A click on the dimmed page around the box closes it too. */
  closeOnBackdrop?: boolean;
  children: ComponentChildren;
}) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const self = box.current!;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    open.push(self);
    const first = [...self.querySelectorAll<HTMLElement>(fields)].find((el) => !(el as HTMLInputElement).disabled);
    (first ?? self).focus();

    function onKey(event: KeyboardEvent) {
      if (open[open.length - 1] !== self) return;
      if (event.key === 'Escape' && close.current && !event.defaultPrevented) {
        event.preventDefault();
        close.current();
      } else if (event.key === 'Tab') {
        const stops = reachable(self);
        if (stops.length === 0) {
          event.preventDefault();
          self.focus();
          return;
        }
        const at = stops.indexOf(document.activeElement as HTMLElement);
        const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === -1 || at === stops.length - 1 ? 0 : at + 1;
        event.preventDefault();
        stops[next].focus();
      }
    }
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      open.splice(open.indexOf(self), 1);
      if (before?.isConnected) before.focus();
    };
  }, []);

  return (
    <div
      class="overlay"
      data-testid={backdropTestId}
      onClick={(event) => {
        if (closeOnBackdrop && event.target === event.currentTarget) onClose?.();
      }}
    >
      <div ref={box} class={`dialog-box ${className}`} role="dialog" aria-modal="true" tabIndex={-1} data-testid={testId}>
        {children}
      </div>
    </div>
  );
}
