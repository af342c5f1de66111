import { texts } from '../texts';
import type { Team } from '../types';
import type { CodeModel } from './code_model';
import { NameField } from './NameField';
import { lastSegment } from './paths';

/** The tree's header: the project folder, the file actions, the search field and the name box. */
export function TreeBar({ model, team }: { model: CodeModel; team: Team }) {
  const folder = (team.cwd ?? '').replace(/\/+$/, '');
  const nothingSelected = model.selection.value.path === '';
  const box = model.nameBox.value;
  const searching = model.results.value !== null || model.query.value !== '';
  return (
    <>
      <div class="code-treebar">
        <span class="code-folder" title={team.cwd ?? ''}>
          {lastSegment(folder) || team.name}
        </span>
        <button title={texts.codeNewFileTip} data-testid="code-new-file" onClick={() => model.openNameBox('file')}>
          {texts.codeNewFile}
        </button>
        <button title={texts.codeNewFolderTip} data-testid="code-new-folder" onClick={() => model.openNameBox('dir')}>
          {texts.codeNewFolder}
        </button>
        <button title={texts.codeRenameTip} data-testid="code-rename" disabled={nothingSelected} onClick={() => model.openNameBox('rename')}>
          {texts.codeRename}
        </button>
        <button title={texts.codeTrashTip} data-testid="code-trash" disabled={nothingSelected} onClick={() => void model.trash()}>
          {texts.codeTrash}
        </button>
        <button title={texts.codeReloadTip} data-testid="code-reload" onClick={() => model.refresh()}>
          {texts.codeReload}
        </button>
      </div>
      <div class="code-search">
        <input
          value={model.query.value}
          placeholder={texts.codeSearchPlaceholder}
          data-testid="code-search"
          onInput={(e) => (model.query.value = e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void model.search();
            else if (e.key === 'Escape') model.clearSearch();
          }}
        />
        {searching && (
          <button title={texts.codeBackToTreeTip} data-testid="code-search-clear" onClick={() => model.clearSearch()}>
            {texts.codeBackToTree}
          </button>
        )}
      </div>
      {box && <NameField model={model} box={box} />}
    </>
  );
}
