import { texts } from '../texts';
import { FilterFields } from './FilterFields';
import { docPaging, idLabel, withoutId, type MongoBrowser } from './mongo_browser';
import { Pager } from './Pager';

/** The JSON editor of one document: ⌘S or Ctrl-S, or its button, saves; "ปิด" drops the text. */
function DocEditorBox({ browser }: { browser: MongoBrowser }) {
  const editor = browser.editor.value;
  if (!editor) return null;
  return (
    <div class="db-doc-editor" data-testid="mongo-editor">
      <textarea
        class="db-console"
        data-testid="mongo-editor-text"
        rows={12}
        value={editor.text}
        onInput={(e) => browser.editText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key.toLowerCase() === 's' && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            void browser.save();
          }
        }}
      />
      <div class="db-bar">
        <button class="db-primary" data-testid="mongo-save" onClick={() => void browser.save()}>
          {editor.isNew ? texts.mongoInsert : texts.mongoSave}
        </button>
        <button onClick={browser.closeEditor}>{texts.mongoClose}</button>
        <span class="muted small">{texts.mongoHint}</span>
      </div>
    </div>
  );
}

/** A page of documents under the applied filter, with the editor above it when open. */
export function MongoDocs({ browser }: { browser: MongoBrowser }) {
  const docs = browser.docs.value;
  const total = browser.total.value;
  const paging = docPaging(browser.docsSkip.value, docs.length, total);
  return (
    <div class="db-pane">
      <div class="db-bar">
        <FilterFields
          testIds="mongo"
          class="db-grow db-mono"
          placeholder={texts.mongoFilterPlaceholder}
          field={browser.filterField}
          onApply={browser.applyFilter}
          onReload={browser.reloadPage}
        />
        <button data-testid="mongo-new" disabled={!browser.selected.value} onClick={browser.newDoc}>
          {texts.mongoNewDoc}
        </button>
        <span data-testid="mongo-total">{texts.mongoTotal(total)}</span>
        <Pager testIds="mongo" paging={paging} onGo={browser.goTo} />
      </div>
      <DocEditorBox browser={browser} />
      <div class="db-docs" data-testid="mongo-docs">
        {docs.map((doc, i) => (
          <div key={i} class="db-doc" onClick={() => browser.openDoc(doc)}>
            <code class="db-doc-id">{idLabel(doc)}</code>
            <code class="db-grow db-doc-body">{withoutId(doc)}</code>
            <button
              class="db-icon"
              title={texts.mongoDeleteDocTip}
              onClick={(e) => {
                e.stopPropagation();
                void browser.deleteDoc(doc);
              }}
            >
              {texts.mongoDeleteDoc}
            </button>
          </div>
        ))}
        {docs.length === 0 && <p class="muted">{texts.mongoNoDocs}</p>}
      </div>
    </div>
  );
}
