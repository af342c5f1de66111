import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

interface Props<T> {
  items: readonly T[];
  itemKey: (item: T) => string;
  render: (item: T) => ComponentChildren;
  /** Changes of this value scroll to the end when the list was within 80 px of it. */
  follow?: unknown;
  /**
   * Set to force the next change to scroll to the end (after the owner sends). Without it the
   * list never scrolls by itself: items added below come in under the place the owner reads.
   */
  stick?: { current: boolean };
  class?: string;
  testId?: string;
}

/** Height assumed for an item not yet drawn. */
const estimate = 96;
/** Pixels drawn beyond the visible window on either side. */
const overscan = 800;

/**
 * A scrolling list that draws only the items near the visible window: long projects keep a
 * few dozen cards in the DOM. Heights are measured once drawn and kept by item key.
 */
export function VirtualList<T>({ items, itemKey, render, follow, stick, class: className, testId }: Props<T>) {
  const box = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [view, setView] = useState({ top: 0, height: 800 });

  const offsets: number[] = new Array(items.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < items.length; i++) offsets[i + 1] = offsets[i] + (heights.current.get(itemKey(items[i])) ?? estimate);
  const total = offsets[items.length];

  let first = 0;
  while (first < items.length && offsets[first + 1] < view.top - overscan) first++;
  let last = first;
  while (last < items.length && offsets[last] < view.top + view.height + overscan) last++;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    let changed = false;
    for (const child of Array.from(el.querySelectorAll<HTMLElement>(':scope > .vl-inner > [data-vl-key]'))) {
      const key = child.dataset.vlKey!;
      const h = child.offsetHeight;
      if (h && heights.current.get(key) !== h) {
        heights.current.set(key, h);
        changed = true;
      }
    }
    if (changed) setView((v) => ({ ...v }));
  });

  useLayoutEffect(() => {
    const el = box.current;
    if (el && stick?.current) el.scrollTop = el.scrollHeight;
  }, [follow, total]);

  return (
    <div
      ref={box}
      class={className}
      data-testid={testId}
      style={{ overflowY: 'auto' }}
      onScroll={(event) => {
        const el = event.currentTarget;
        if (stick) stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 80;
        setView({ top: el.scrollTop, height: el.clientHeight || 800 });
      }}
    >
      <div class="vl-inner" style={{ paddingTop: `${offsets[first]}px`, paddingBottom: `${total - offsets[last]}px` }}>
        {items.slice(first, last).map((item) => (
          <div key={itemKey(item)} data-vl-key={itemKey(item)}>
            {render(item)}
          </div>
        ))}
      </div>
    </div>
  );
}
