import { lineDiff } from './line_diff';

const markClass = { '+': 'added', '-': 'removed', ' ': 'kept' } as const;

/** The line diff of two texts, each line as its mark, a space and the text. */
export function LineDiff({ oldText, newText }: { oldText: string; newText: string }) {
  return (
    <pre class="line-diff" data-testid="line-diff">
      {lineDiff(oldText, newText).map((line, i) => (
        <div key={i} class={markClass[line.mark]}>
          {line.mark} {line.text}
        </div>
      ))}
    </pre>
  );
}
