import { useEffect, useMemo } from 'preact/hooks';
import { texts } from '../texts';
import type { DbConn } from '../types';
import { AccessPill } from './AccessPill';
import type { BrowserDeps } from './browser_deps';
import { ConsolePane } from './ConsolePane';
import { createMongoBrowser } from './mongo_browser';
import { MongoDocs } from './MongoDocs';

/** The browser of a MongoDB connection: collections beside their documents or the command console. */
export function MongoBrowser({ deps, conn }: { deps: BrowserDeps; conn: DbConn }) {
  const browser = useMemo(() => createMongoBrowser(deps), []);
  useEffect(() => browser.load(), []);
  const tab = browser.tab.value;
  const error = browser.error.value;
  const collections = browser.collections.value;
  return (
    <div class="db-browser" data-testid="mongo-browser">
      <div class="db-objects">
        <div class="db-objects-head">
          <span class="muted small db-grow" data-testid="db-test">
            {browser.testText.value}
          </span>
          <button title={texts.dataReloadTip} onClick={browser.load}>
            {texts.dataReload}
          </button>
        </div>
        {collections.map((name) => (
          <button key={name} class={name === browser.selected.value ? 'db-item on' : 'db-item'} onClick={() => browser.select(name)}>
            {name}
          </button>
        ))}
        {collections.length === 0 && !error && <p class="muted small">{texts.mongoNoCollections}</p>}
      </div>
      <div class="db-work">
        <div class="db-tabs">
          <button class={tab === 'docs' ? 'on' : ''} data-testid="db-tab-table" onClick={() => (browser.tab.value = 'docs')}>
            {texts.mongoCollectionTab(browser.selected.value)}
          </button>
          <button class={tab === 'console' ? 'on' : ''} data-testid="db-tab-console" onClick={() => (browser.tab.value = 'console')}>
            {texts.mongoConsoleTab}
          </button>
          <span class="db-grow" />
          <AccessPill ai={conn.ai} />
        </div>
        {error && (
          <div class="error db-error" data-testid="db-error">
            {error}
          </div>
        )}
        {tab === 'docs' ? (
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
