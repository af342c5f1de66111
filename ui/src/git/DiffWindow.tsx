import { texts } from '../texts';
import { diffLineKind } from './git_rules';

/** A member's unmerged work as a diff, line by line, over the page; a click outside closes it. */
export function DiffWindow({ name, text, onClose }: { name: string; text: string; onClose: () => void }) {
  return (
    <div class="overlay" data-testid="git-diff-window" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div class="dialog-box git-dialog">
        <div class="git-row git-dialog-head">
          <b data-testid="git-diff-title">{texts.gitDiffTitle(name)}</b>
          <button data-testid="git-diff-close" onClick={onClose}>
            {texts.gitDiffClose}
          </button>
        </div>
        <pre class="git-diff">
          {text.split('\n').map((line, i) => (
            <div key={i} class={`git-diff-${diffLineKind(line)}`}>
              {line}
            </div>
          ))}
        </pre>
      </div>
    </div>
  );
}
