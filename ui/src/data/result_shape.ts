import { texts } from '../texts';
import { prettyValue } from './cells';

/** How a command's result is shown, whatever the engine. */
export type ResultShape =
  | { kind: 'reply'; text: string }
  | { kind: 'rows'; columns: string[]; rows: unknown[][]; summary: string }
  | { kind: 'done'; text: string };

/**
 * A MongoDB or Redis reply as text, rows under their columns with their count, or "สำเร็จ" with
 * the number of rows a statement changed.
 */
export function resultShape(result: any): ResultShape {
  if (result && typeof result === 'object' && 'reply' in result) return { kind: 'reply', text: prettyValue(result.reply) };
  const columns = Array.isArray(result?.columns) ? result.columns.map(String) : [];
  if (columns.length > 0) {
    const rows: unknown[][] = Array.isArray(result.rows) ? result.rows.filter(Array.isArray) : [];
    return { kind: 'rows', columns, rows, summary: texts.dataRows(rows.length) + (result.truncated === true ? texts.dataTruncated : '') };
  }
  const affected = typeof result?.affected === 'number' ? texts.dataAffected(result.affected) : '';
  return { kind: 'done', text: texts.dataDone + affected };
}
