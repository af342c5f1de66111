import { Dialog } from '../components/Dialog';
import { texts } from '../texts';
import { diffLineKind } from './git_rules';

/** A member's unmerged work as a diff, line by line, over the page; a click outside closes it. */
export function DiffWindow({ name, text, onClose }: { name: string; text: string; onClose: () => void }) {
  return (
    <Dialog class="git-dialog" testId="git-diff-box" backdropTestId="git-diff-window" onClose={onClose} closeOnBackdrop>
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
    </Dialog>
  );
}
