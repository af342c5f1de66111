import { batch, signal } from '@preact/signals';
import { texts } from '../texts';
import { exactNumbers, writeJson } from '../transport/exact_json';
import { createBrowserBase } from './browser_base';
import type { BrowserDeps } from './browser_deps';
import { cellChanged, cellText } from './cells';
import type { ResultShape } from './result_shape';
import { firstQuery, pageSize, readTablePage, rowKey, sortedBy, type TablePage, type TableQuery } from './table_page';

/** A table, view or collection of a connection. */
export interface DbObject {
  name: string;
  kind: string;
}

/** The cell open in the editor: where, and the text typed so far. */
export interface CellEdit {
  row: number;
  column: number;
  value: string;
}

export function readObjects(answer: unknown): DbObject[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((o) => o && typeof o.name === 'string')
    .map((o) => ({ name: o.name as string, kind: typeof o.kind === 'string' ? o.kind : 'table' }));
}

/**
 * The SQL browser of one connection (SQLite, MySQL, PostgreSQL): its tables, a table page with
 * filter, sorting, cell editing and row deletion, and the query console. One error line: every
 * failing command writes it, and the next loading step clears it.
 */
export function createSqlBrowser(deps: BrowserDeps) {
  const { api, team, conn, confirm } = deps;
  const { error, testText, unreached, newest, fail, test, exec } = createBrowserBase(deps);
  const objects = signal<DbObject[]>([]);
  const table = signal('');
  const tab = signal<'table' | 'console'>('table');
  const page = signal<TablePage | null>(null);
  const query = signal<TableQuery>(firstQuery);
  /** The query the shown page was read with: the pager and sort mark follow the rows on screen. */
  const pageQuery = signal<TableQuery>(firstQuery);
  const filterField = signal('');
  const cellEdit = signal<CellEdit | null>(null);
  const consoleText = signal('');
  const consoleResult = signal<ResultShape | null>(null);
  const running = signal(false);
  /** The total counted for a table and filter, handed back while the owner pages or sorts so that a large table is not counted for every page. */
  let counted: { table: string; filter: string; total: number } | null = null;

  /** Tests the connection and lists its tables; the first becomes the table when none is chosen. */
  function load(): void {
    error.value = '';
    test();
    const objectsCurrent = newest.start('objects');
    api.dbObjects(team, conn).then(
      (answer) => {
        if (!objectsCurrent()) return;
        const list = readObjects(answer);
        objects.value = list;
        if (!table.peek() && list.length > 0) {
          table.value = list[0].name;
          loadPage();
        }
      },
      (reason) => objectsCurrent() && fail(reason),
    );
  }

  /**
   * Reads the page the table and query name; any open cell editor is dropped. The rows are
   * counted again unless `recount` is false and the total of this table and filter is known.
   */
  function loadPage(recount = true): void {
    batch(() => {
      error.value = '';
      cellEdit.value = null;
    });
    const name = table.peek();
    if (!name) return;
    const q = query.peek();
    const current = newest.start('page');
    const known = !recount && counted?.table === name && counted.filter === q.filter ? counted.total : undefined;
    api.dbTable(team, conn, name, q.offset, pageSize, q.order, q.desc, q.filter, known).then(
      (answer) => {
        if (!current()) return;
        const read = readTablePage(exactNumbers(answer));
        counted = read.total === null ? null : { table: name, filter: q.filter, total: read.total };
        batch(() => {
          page.value = read;
          pageQuery.value = q;
        });
      },
      (reason) => {
        if (!current()) return;
        page.value = null;
        fail(reason);
      },
    );
  }

  function setQuery(next: TableQuery, recount: boolean): void {
    query.value = next;
    loadPage(recount);
  }

  function selectObject(name: string): void {
    batch(() => {
      table.value = name;
      tab.value = 'table';
      query.value = firstQuery;
      filterField.value = '';
    });
    loadPage();
  }

  function openCell(row: number, column: number): void {
    const shown = page.peek();
    if (!shown?.editable) return;
    cellEdit.value = { row, column, value: cellText(shown.rows[row]?.[column]) };
  }

  /** Closes the editor and writes the cell when the value changed; `next` null sets NULL. */
  async function commitCell(next: string | null): Promise<void> {
    const edit = cellEdit.peek();
    const shown = page.peek();
    cellEdit.value = null;
    if (!edit || !shown) return;
    const row = shown.rows[edit.row] ?? [];
    if (!cellChanged(row[edit.column], next)) return;
    try {
      await api.dbUpdateCell(team, conn, table.peek(), rowKey(shown.columns, row), shown.columns[edit.column].name, next);
      loadPage();
    } catch (reason) {
      fail(reason);
    }
  }

  async function deleteRow(index: number): Promise<void> {
    const shown = page.peek();
    const name = table.peek();
    if (!shown?.editable) return;
    const key = rowKey(shown.columns, shown.rows[index] ?? []);
    if (!(await confirm(texts.dataDeleteRowAsk(name, writeJson(key) ?? '{}')))) return;
    try {
      await api.dbDeleteRow(team, conn, name, key);
      loadPage();
    } catch (reason) {
      fail(reason);
    }
  }

  /** Runs the console's text as typed; on success the tables are listed again (it may have made one). */
  async function runConsole(): Promise<void> {
    const text = consoleText.peek();
    if (text.trim() === '' || running.peek()) return;
    running.value = true;
    try {
      // The console may have written to the table: its next page is counted again.
      if (await exec(text, consoleResult)) {
        counted = null;
        load();
      }
    } finally {
      running.value = false;
    }
  }

  return {
    objects,
    table,
    tab,
    page,
    query,
    pageQuery,
    filterField,
    error,
    testText,
    unreached,
    cellEdit,
    consoleText,
    consoleResult,
    running,
    load,
    reloadPage: () => loadPage(),
    selectObject,
    applyFilter: () => setQuery({ ...query.peek(), filter: filterField.peek(), offset: 0 }, true),
    sortBy: (column: string) => setQuery(sortedBy(query.peek(), column), false),
    goTo: (offset: number) => setQuery({ ...query.peek(), offset }, false),
    openCell,
    editCell: (value: string) => {
      const edit = cellEdit.peek();
      if (edit) cellEdit.value = { ...edit, value };
    },
    cancelCell: () => (cellEdit.value = null),
    commitCell,
    deleteRow,
    runConsole,
  };
}

export type SqlBrowser = ReturnType<typeof createSqlBrowser>;
