import { useEffect, useMemo } from 'preact/hooks';
import { texts } from '../texts';
import type { DbConn } from '../types';
import type { BrowserDeps } from './browser_deps';
import { reachHint } from './connections';
import { BrowserTabs } from './BrowserTabs';
import { ConsolePane } from './ConsolePane';
import { ErrorLine } from './ErrorLine';
import { ObjectsHead } from './ObjectsHead';
import { createSqlBrowser } from './sql_browser';
import { TablePane } from './TablePane';

/** The browser of a SQLite, MySQL or PostgreSQL connection: its tables beside a table page or the query console. */
export function SqlBrowser({ deps, conn }: { deps: BrowserDeps; conn: DbConn }) {
  const browser = useMemo(() => createSqlBrowser(deps), []);
  useEffect(() => browser.load(), []);
  const error = browser.error.value;
  const objects = browser.objects.value;
  return (
    <div class="db-browser" data-testid="sql-browser">
      <div class="db-objects">
        <ObjectsHead testText={browser.testText.value} onReload={browser.load} />
        {objects.map((o) => (
          <button key={o.name} class={o.name === browser.table.value ? 'db-item on' : 'db-item'} onClick={() => browser.selectObject(o.name)}>
            {o.kind === 'view' ? texts.dataView : texts.dataTable} {o.name}
          </button>
        ))}
        {objects.length === 0 && !error && <p class="muted small">{texts.dataNoTables}</p>}
        {objects.length === 0 && browser.unreached.value && <p class="muted small">{texts.dataNotReached}</p>}
      </div>
      <div class="db-work">
        <BrowserTabs
          tab={browser.tab}
          objectTab="table"
          objectLabel={texts.dataTableTab(browser.table.value)}
          consoleLabel={texts.dataConsoleTab}
          ai={conn.ai}
        />
        <ErrorLine error={error} hint={browser.unreached.value ? reachHint(conn) : ''} />
        {browser.tab.value === 'table' ? (
          <TablePane browser={browser} />
        ) : (
          <ConsolePane
            text={browser.consoleText}
            placeholder={texts.dataConsolePlaceholder}
            result={browser.consoleResult.value}
            running={browser.running.value}
            onRun={() => void browser.runConsole()}
          />
        )}
      </div>
    </div>
  );
}
