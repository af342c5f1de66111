import { useEffect, useMemo } from 'preact/hooks';
import { texts } from '../texts';
import type { DbConn } from '../types';
import type { BrowserDeps } from './browser_deps';
import { reachHint } from './connections';
import { BrowserTabs } from './BrowserTabs';
import { ConsolePane } from './ConsolePane';
import { ErrorLine } from './ErrorLine';
import { createMongoBrowser } from './mongo_browser';
import { MongoDocs } from './MongoDocs';
import { ObjectsHead } from './ObjectsHead';

/** The browser of a MongoDB connection: collections beside their documents or the command console. */
export function MongoBrowser({ deps, conn }: { deps: BrowserDeps; conn: DbConn }) {
  const browser = useMemo(() => createMongoBrowser(deps), []);
  useEffect(() => browser.load(), []);
  const error = browser.error.value;
  const collections = browser.collections.value;
  return (
    <div class="db-browser" data-testid="mongo-browser">
      <div class="db-objects">
        <ObjectsHead testText={browser.testText.value} onReload={browser.load} />
        {collections.map((name) => (
          <button key={name} class={name === browser.selected.value ? 'db-item on' : 'db-item'} onClick={() => browser.select(name)}>
            {name}
          </button>
        ))}
        {collections.length === 0 && !error && <p class="muted small">{texts.mongoNoCollections}</p>}
        {collections.length === 0 && browser.unreached.value && <p class="muted small">{texts.dataNotReached}</p>}
      </div>
      <div class="db-work">
        <BrowserTabs
          tab={browser.tab}
          objectTab="docs"
          objectLabel={texts.mongoCollectionTab(browser.selected.value)}
          consoleLabel={texts.mongoConsoleTab}
          ai={conn.ai}
        />
        <ErrorLine error={error} hint={browser.unreached.value ? reachHint(conn) : ''} />
        {browser.tab.value === 'docs' ? (
          <MongoDocs browser={browser} />
        ) : (
          <ConsolePane
            text={browser.consoleText}
            placeholder={texts.mongoConsolePlaceholder}
            result={browser.consoleResult.value}
            onRun={() => void browser.runConsole(false)}
            onButton={() => void browser.runConsole(true)}
          />
        )}
      </div>
    </div>
  );
}
