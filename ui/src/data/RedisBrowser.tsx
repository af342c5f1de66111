import { useEffect, useMemo } from 'preact/hooks';
import { VirtualList } from '../components/VirtualList';
import { texts } from '../texts';
import type { DbConn } from '../types';
import { AccessPill } from './AccessPill';
import type { BrowserDeps } from './browser_deps';
import { reachHint } from './connections';
import { EnterField } from './EnterField';
import { ErrorLine } from './ErrorLine';
import { createRedisBrowser, ttlTag, typeTag } from './redis_browser';
import { RedisValuePanel } from './RedisValuePanel';
import { ResultView } from './ResultView';

/** The browser of a Redis connection: keys by pattern on the left, the selected key and a command line on the right. */
export function RedisBrowser({ deps, conn }: { deps: BrowserDeps; conn: DbConn }) {
  const browser = useMemo(() => createRedisBrowser(deps), []);
  useEffect(() => browser.load(), []);
  const keys = browser.keys.value;
  // A key the server sends twice is listed twice, so rows are told apart by place.
  const rows = useMemo(() => keys.map((entry, index) => ({ entry, index })), [keys]);
  const selected = browser.selected.value;
  const value = browser.value.value;
  const error = browser.error.value;
  const result = browser.commandResult.value;
  return (
    <div class="db-browser" data-testid="redis-browser">
      <div class="db-objects">
        <div class="db-objects-head">
          <EnterField class="db-grow" testId="redis-pattern" placeholder={texts.redisPatternPlaceholder} field={browser.pattern} onEnter={browser.search} />
          <button title={texts.redisSearchTip} onClick={browser.search}>
            {texts.redisSearch}
          </button>
        </div>
        <div class="muted small" data-testid="db-test">
          {browser.testText.value}
        </div>
        <VirtualList
          // a new search is a new list, read from its top
          key={browser.listings.value}
          class="db-key-list"
          testId="redis-keys"
          items={rows}
          itemKey={(row) => String(row.index)}
          render={({ entry }) => (
            <button class={entry.key === selected ? 'db-item on' : 'db-item'} onClick={() => browser.select(entry.key)}>
              <span class="db-type-tag">{typeTag(entry.type)}</span>
              <span class="db-grow db-key">{entry.key}</span>
              <span class="muted small">{ttlTag(entry.ttl)}</span>
            </button>
          )}
        />
        {keys.length === 0 && !error && <p class="muted small">{texts.redisNoKeys}</p>}
        {keys.length === 0 && browser.unreached.value && <p class="muted small">{texts.dataNotReached}</p>}
        {browser.cursor.value !== 0 && (
          <button data-testid="redis-more" onClick={browser.more}>
            {texts.redisMore}
          </button>
        )}
      </div>
      <div class="db-work">
        <div class="db-tabs">
          <span class="db-tab on" data-testid="redis-key-tab">
            {selected || texts.redisPickKey}
          </span>
          <span class="db-grow" />
          <AccessPill ai={conn.ai} />
        </div>
        <ErrorLine error={error} hint={browser.unreached.value ? reachHint(conn) : ''} />
        {value && <RedisValuePanel browser={browser} value={value} />}
        <div class="db-bar">
          <EnterField
            class="db-grow db-mono"
            testId="redis-command"
            placeholder={texts.redisCommandPlaceholder}
            field={browser.commandText}
            onEnter={() => void browser.runCommand()}
          />
        </div>
        {result && <ResultView result={result} />}
      </div>
    </div>
  );
}
