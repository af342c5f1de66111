import { useEffect, useMemo } from 'preact/hooks';
import { texts } from '../texts';
import type { DbConn } from '../types';
import { AccessPill } from './AccessPill';
import type { BrowserDeps } from './browser_deps';
import { ConsolePane } from './ConsolePane';
import { createSqlBrowser } from './sql_browser';
import { TablePane } from './TablePane';

/** The browser of a SQLite, MySQL or PostgreSQL connection: its tables beside a table page or the query console. */
export function SqlBrowser({ deps, conn }: { deps: BrowserDeps; conn: DbConn }) {
  const browser = useMemo(() => createSqlBrowser(deps), []);
  useEffect(() => browser.load(), []);
  const tab = browser.tab.value;
  const error = browser.error.value;
  const objects = browser.objects.value;
  return (
    <div class="db-browser" data-testid="sql-browser">
      <div class="db-objects">
        <div class="db-objects-head">
          <span class="muted small db-grow" data-testid="db-test">
            {browser.testText.value}
          </span>
          <button title={texts.dataReloadTip} onClick={browser.load}>
            {texts.dataReload}
          </button>
        </div>
        {objects.map((o) => (
          <button key={o.name} class={o.name === browser.table.value ? 'db-item on' : 'db-item'} onClick={() => browser.selectObject(o.name)}>
            {o.kind === 'view' ? texts.dataView : texts.dataTable} {o.name}
          </button>
        ))}
        {objects.length === 0 && !error && <p class="muted small">{texts.dataNoTables}</p>}
      </div>
      <div class="db-work">
        <div class="db-tabs">
          <button class={tab === 'table' ? 'on' : ''} data-testid="db-tab-table" onClick={() => (browser.tab.value = 'table')}>
            {texts.dataTableTab(browser.table.value)}
          </button>
          <button class={tab === 'console' ? 'on' : ''} data-testid="db-tab-console" onClick={() => (browser.tab.value = 'console')}>
            {texts.dataConsoleTab}
          </button>
          <span class="db-grow" />
          <AccessPill ai={conn.ai} />
        </div>
        {error && (
          <div class="error db-error" data-testid="db-error">
            {error}
          </div>
        )}
        {tab === 'table' ? (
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
