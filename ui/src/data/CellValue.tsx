import { texts } from '../texts';
import { cellText, isNull } from './cells';

/** One value from a database, always as text (never as markup); null as a dimmed "NULL". */
export function CellValue({ value }: { value: unknown }) {
  if (isNull(value)) return <span class="db-null">{texts.dataNull}</span>;
  return <>{cellText(value)}</>;
}
