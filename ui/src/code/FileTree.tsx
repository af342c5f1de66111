import type { JSX } from 'preact';
import { texts } from '../texts';
import { isDirty, type CodeModel } from './code_model';
import { joinPath } from './paths';

/** The project's folders and files as far as they are unfolded. */
export function FileTree({ model }: { model: CodeModel }) {
  const listings = model.listings.value;
  const expanded = model.expanded.value;
  const selected = model.selection.value.path;
  const dirty = new Set(model.tabs.value.filter(isDirty).map((t) => t.path));

  function rows(folder: string, depth: number, out: JSX.Element[]): JSX.Element[] {
    for (const item of listings[folder] ?? []) {
      const path = joinPath(folder, item.name);
      const open = item.dir && expanded.has(path);
      out.push(
        <div
          key={path}
          class={path === selected ? 'code-row selected' : 'code-row'}
          style={{ paddingLeft: `${8 + 14 * depth}px` }}
          data-testid="code-row"
          data-path={path}
          onClick={() => model.clickRow(path, item.dir)}
        >
          {item.dir && <span class="code-fold">{open ? texts.codeFolderOpen : texts.codeFolderClosed}</span>}
          <span class={item.dir ? 'code-dir' : 'code-file'}>{item.name}</span>
          {!item.dir && dirty.has(path) && <span class="code-dirty">{texts.codeDirtyMark}</span>}
        </div>,
      );
      if (open) rows(path, depth + 1, out);
    }
    return out;
  }

  const root = listings[''];
  return (
    <div
      class="code-tree"
      data-testid="code-tree"
      onClick={(e) => {
        if (e.target === e.currentTarget) model.selectRoot();
      }}
    >
      {root && root.length === 0 ? <div class="muted code-empty">{texts.codeEmptyFolder}</div> : rows('', 0, [])}
    </div>
  );
}
