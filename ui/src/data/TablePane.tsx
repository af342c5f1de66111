import { texts } from '../texts';
import { CellEditor } from './CellEditor';
import { CellValue } from './CellValue';
import { FilterFields } from './FilterFields';
import { Pager } from './Pager';
import type { SqlBrowser } from './sql_browser';
import { sortMark, tablePaging, type TablePage } from './table_page';

/** The filter and paging bar above a table page. */
function TableBar({ browser, page }: { browser: SqlBrowser; page: TablePage | null }) {
  const paging = page ? tablePaging(browser.pageQuery.value, page) : null;
  return (
    <div class="db-bar">
      <FilterFields
        testIds="db"
        class="db-grow"
        placeholder={texts.dataFilterPlaceholder}
        field={browser.filterField}
        onApply={browser.applyFilter}
        onReload={browser.reloadPage}
      />
      {paging && (
        <>
          {paging.total !== null && <span data-testid="db-total">{paging.total}</span>}
          <Pager testIds="db" paging={paging} onGo={browser.goTo} />
        </>
      )}
    </div>
  );
}

/** One page of a table: sortable headers, cells that open an editor on double click, row deletion. */
export function TablePane({ browser }: { browser: SqlBrowser }) {
  const page = browser.page.value;
  const query = browser.pageQuery.value;
  const edit = browser.cellEdit.value;
  const shown = page ? page.columns.map((column, index) => ({ column, index })).filter(({ column }) => !column.hidden) : [];
  return (
    <div class="db-pane">
      <TableBar browser={browser} page={page} />
      {page && (
        <>
          <div class="db-grid-scroll">
            <table class="db-grid" data-testid="db-grid">
              <thead>
                <tr>
                  {page.editable && <th />}
                  {shown.map(({ column }) => (
                    <th key={column.name} onClick={() => browser.sortBy(column.name)}>
                      {column.pk && <span title={texts.dataKeyTip}>{texts.dataKey}</span>}
                      {column.name}
                      {sortMark(query, column.name)}
                      <div class="db-type">{column.type}</div>
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {page.rows.map((row, r) => (
                  <tr key={r}>
                    {page.editable && (
                      <td class="db-row-tools">
                        <button class="db-icon" title={texts.dataDeleteRowTip} onClick={() => void browser.deleteRow(r)}>
                          {texts.dataDeleteRow}
                        </button>
                      </td>
                    )}
                    {shown.map(({ column, index }) => {
                      const editing = edit !== null && edit.row === r && edit.column === index;
                      // The editor floats over the cell, which keeps its value beneath: the
                      // column keeps its width and the table does not move.
                      return (
                        <td key={column.name} class={editing ? 'db-editing' : undefined} onDblClick={() => browser.openCell(r, index)}>
                          <div class="db-cell">
                            <CellValue value={row[index]} />
                          </div>
                          {editing && (
                            <CellEditor
                              value={edit.value}
                              onInput={browser.editCell}
                              onCommit={(value) => void browser.commitCell(value)}
                              onCancel={browser.cancelCell}
                            />
                          )}
                        </td>
                      );
                    })}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {page.rows.length === 0 && <p class="muted">{texts.dataNoRows}</p>}
          <div class="muted small db-foot" data-testid="db-foot">
            {page.editable ? texts.dataEditableHint : texts.dataReadOnlyHint}
          </div>
        </>
      )}
    </div>
  );
}
