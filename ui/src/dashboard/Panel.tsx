import type { ComponentChildren } from 'preact';

interface Props {
  number: string;
  title: string;
  /** A blinking live dot after the title. */
  live?: boolean;
  /** Panels with long lists grow into the free height and scroll inside. */
  grow?: boolean;
  children: ComponentChildren;
  testId: string;
}

/** One numbered panel of the dashboard's side column. */
export function Panel({ number, title, live, grow, children, testId }: Props) {
  return (
    <section class={grow ? 'dash-panel grow' : 'dash-panel'} data-testid={testId}>
      <header class="dash-panel-head">
        <span class="dash-panel-number">{number}</span>
        <span>{title}</span>
        {live && <span class="dash-live blink" />}
      </header>
      <div class="dash-panel-body">{children}</div>
    </section>
  );
}
