import { useMemo } from 'preact/hooks';
import { VirtualList } from '../components/VirtualList';
import { CellValue } from './CellValue';
import { resultColumnChars, resultGridTemplate } from './result_columns';
import type { ResultShape } from './result_shape';

/**
 * A result grid: up to 2,000 rows, of which only those near the visible window are drawn, so a
 * long result does not hold up the page.
 */
function ResultGrid({ columns, rows }: { columns: string[]; rows: unknown[][] }) {
  const items = useMemo(() => rows.map((row, index) => ({ index, row })), [rows]);
  // Sized to the values, the same for the header and every row drawn on demand, so they line up.
  const template = useMemo(() => ({ gridTemplateColumns: resultGridTemplate(resultColumnChars(columns, rows)) }), [columns, rows]);
  return (
    <div class="db-result-scroll">
      <div class="db-result-table">
        <div class="db-result-row db-result-head" style={template}>
          {columns.map((name, i) => (
            <div key={i}>{name}</div>
          ))}
        </div>
        <VirtualList
          class="db-result-rows"
          testId="db-result-rows"
          items={items}
          itemKey={(item) => String(item.index)}
          render={(item) => (
            <div class="db-result-row" style={template}>
              {columns.map((_, i) => (
                <div key={i}>
                  <CellValue value={item.row[i]} />
                </div>
              ))}
            </div>
          )}
        />
      </div>
    </div>
  );
}

/** The result of a command: a reply as text, rows with their count, or what a statement changed. */
export function ResultView({ result }: { result: ResultShape }) {
  return (
    <div class="db-result" data-testid="db-result">
      {result.kind === 'reply' && <pre class="db-reply">{result.text}</pre>}
      {result.kind === 'rows' && (
        <>
          <ResultGrid columns={result.columns} rows={result.rows} />
          <div class="muted small" data-testid="db-result-summary">
            {result.summary}
          </div>
        </>
      )}
      {result.kind === 'done' && <div data-testid="db-result-summary">{result.text}</div>}
    </div>
  );
}
