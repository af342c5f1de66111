import { texts } from '../texts';

/** One column of a table page, as the native side describes it. */
export interface ColumnInfo {
  name: string;
  type: string;
  pk: boolean;
  hidden?: boolean;
}

/** One page of a table. */
export interface TablePage {
  columns: ColumnInfo[];
  rows: unknown[][];
  /** Rows matching the filter; null when counting failed. */
  total: number | null;
  editable: boolean;
}

/** What the page shows of a table: where, in which order, under which condition. */
export interface TableQuery {
  offset: number;
  /** The column ordered by; "" for the table's own order. */
  order: string;
  desc: boolean;
  filter: string;
}

/** Rows asked for per page. */
export const pageSize = 100;

export const firstQuery: TableQuery = { offset: 0, order: '', desc: false, filter: '' };

/** The page read loosely: a field of the wrong shape is taken as empty. */
export function readTablePage(answer: any): TablePage {
  const columns: ColumnInfo[] = Array.isArray(answer?.columns)
    ? answer.columns.map((c: any) => ({ name: String(c?.name ?? ''), type: String(c?.type ?? ''), pk: c?.pk === true, hidden: c?.hidden === true }))
    : [];
  return {
    columns,
    rows: Array.isArray(answer?.rows) ? answer.rows.filter(Array.isArray) : [],
    total: typeof answer?.total === 'number' ? answer.total : null,
    editable: answer?.editable === true,
  };
}

/** A click on a column header: ascending first, then alternating on the same column. */
export function sortedBy(query: TableQuery, column: string): TableQuery {
  return { ...query, offset: 0, order: column, desc: query.order === column && !query.desc };
}

/** The header mark of the ordered column. */
export function sortMark(query: TableQuery, column: string): string {
  if (query.order !== column) return '';
  return query.desc ? texts.dataDescending : texts.dataAscending;
}

/**
 * The key that names one row: every key column (the hidden row id included) with the row's
 * value. An exact number goes to the native side as its digits in a text, which names the same
 * value there: every key value reaches the engine as text.
 */
export function rowKey(columns: readonly ColumnInfo[], row: readonly unknown[]): Record<string, unknown> {
  const key: Record<string, unknown> = {};
  columns.forEach((column, index) => {
    if (column.pk) key[column.name] = row[index] ?? null;
  });
  return key;
}

/** The paging bar of a table page. */
export function tablePaging(query: TableQuery, page: TablePage) {
  return {
    total: page.total === null ? null : texts.dataTotal(page.total),
    range: texts.dataRange(query.offset + 1, query.offset + page.rows.length),
    prev: query.offset === 0 ? null : Math.max(0, query.offset - pageSize),
    // A full page may be the last one; the next is then empty, which costs one click.
    next: page.rows.length < pageSize ? null : query.offset + pageSize,
  };
}
