import { useRef, useState } from 'preact/hooks';
import { texts } from '../texts';
import { cellText, prettyValue } from './cells';
import { hashPairs, type RedisBrowser, type RedisKeyValue } from './redis_browser';

/**
 * One hash value, written with HSET on Enter (the owner asks for it, changed or not) or when the
 * cell is left with a changed text. The last text sent counts as unchanged, so Enter and then
 * leaving the cell write once.
 */
function HashValueCell({ field, value, onWrite }: { field: string; value: unknown; onWrite: (field: string, text: string) => void }) {
  const [text, setText] = useState(() => cellText(value));
  // The element's own value and a ref, not rendered state: Enter and leaving the cell may both
  // come before the next render, and must not write twice.
  const sent = useRef(cellText(value));
  const write = (current: string) => {
    sent.current = current;
    onWrite(field, current);
  };
  return (
    <textarea
      class="db-hash-value"
      data-testid="redis-hash-value"
      rows={1}
      value={text}
      onInput={(e) => setText(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.shiftKey) {
          e.preventDefault();
          write(e.currentTarget.value);
        }
      }}
      onBlur={(e) => e.currentTarget.value !== sent.current && write(e.currentTarget.value)}
    />
  );
}

function HashTable({ pairs, onWrite }: { pairs: [string, unknown][]; onWrite: (field: string, text: string) => void }) {
  return (
    <table class="db-grid" data-testid="redis-hash">
      <thead>
        <tr>
          <th>{texts.redisField}</th>
          <th>{texts.redisValue}</th>
        </tr>
      </thead>
      <tbody>
        {pairs.map(([field, value], i) => (
          // Keyed by the value too: a value read again starts its cell afresh.
          <tr key={`${i}:${field}:${cellText(value)}`}>
            <td class="db-cell">{field}</td>
            <td>
              <HashValueCell field={field} value={value} onWrite={onWrite} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** The selected key: its type and expiry, deletion, and its value, editable for strings and hashes. */
export function RedisValuePanel({ browser, value }: { browser: RedisBrowser; value: RedisKeyValue }) {
  const pairs = value.type === 'hash' ? hashPairs(value.value) : null;
  return (
    <div class="db-pane" data-testid="redis-value">
      <div class="db-bar">
        <span class="db-pill">{value.type}</span>
        <span class="muted small">{value.ttl < 0 ? texts.redisNoExpiry : texts.redisExpires(value.ttl)}</span>
        <span class="db-grow" />
        <button class="db-danger" data-testid="redis-delete" onClick={() => void browser.deleteKey()}>
          {texts.redisDeleteKey}
        </button>
      </div>
      {typeof value.value === 'string' ? (
        <>
          <textarea
            class="db-console"
            data-testid="redis-string"
            rows={10}
            value={browser.stringEdit.value}
            onInput={(e) => (browser.stringEdit.value = e.currentTarget.value)}
          />
          <div class="db-bar">
            <button class="db-primary" data-testid="redis-save" disabled={browser.stringEdit.value === value.value} onClick={() => void browser.saveString()}>
              {texts.redisSaveValue}
            </button>
          </div>
        </>
      ) : pairs ? (
        <HashTable pairs={pairs} onWrite={(field, text) => void browser.setField(field, text)} />
      ) : (
        <pre class="db-reply">{prettyValue(value.value)}</pre>
      )}
    </div>
  );
}
