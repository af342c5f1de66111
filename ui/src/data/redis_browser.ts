import { batch, signal } from '@preact/signals';
import { texts } from '../texts';
import { createBrowserBase } from './browser_base';
import type { BrowserDeps } from './browser_deps';
import type { ResultShape } from './result_shape';

/** One key of a scan: its type and seconds to live (negative without expiry). */
export interface RedisKeyEntry {
  key: string;
  type: string;
  ttl: number;
}

/** One key read whole: a text for a string, [field, value] pairs for a hash, JSON otherwise. */
export interface RedisKeyValue {
  type: string;
  ttl: number;
  value: unknown;
}

function readEntry(raw: any): RedisKeyEntry | null {
  if (!raw || typeof raw.key !== 'string') return null;
  return { key: raw.key, type: typeof raw.type === 'string' ? raw.type : '', ttl: typeof raw.ttl === 'number' ? raw.ttl : -1 };
}

/** The key row's type: its first three letters. */
export function typeTag(type: string): string {
  return type.slice(0, 3);
}

/** The key row's time to live, shown only for keys that expire. */
export function ttlTag(ttl: number): string {
  return ttl >= 0 ? texts.redisTtl(ttl) : '';
}

/** The hash's fields as [field, value] pairs, or null when the value is not in that form. */
export function hashPairs(value: unknown): [string, unknown][] | null {
  if (!Array.isArray(value) || !value.every((pair) => Array.isArray(pair) && pair.length === 2)) return null;
  return value.map(([field, v]) => [typeof field === 'string' ? field : JSON.stringify(field), v]);
}

/**
 * The Redis browser of one connection: keys scanned by pattern page by page, the selected key's
 * value with string and hash-field editing, key deletion and a command line.
 */
export function createRedisBrowser(deps: BrowserDeps) {
  const { api, team, conn, confirm } = deps;
  const { error, testText, unreached, newest, fail, test, exec } = createBrowserBase(deps);
  const pattern = signal('*');
  const keys = signal<RedisKeyEntry[]>([]);
  const cursor = signal(0);
  /** Lists started afresh by a scan from cursor 0; further steps only add to the current one. */
  const listings = signal(0);
  const selected = signal('');
  const value = signal<RedisKeyValue | null>(null);
  const stringEdit = signal('');
  const commandText = signal('');
  const commandResult = signal<ResultShape | null>(null);

  /** One scan step: from 0 the list starts over, from a remembered cursor it grows. */
  function scan(from: number): void {
    error.value = '';
    const current = newest.start('scan');
    api.dbRedisKeys(team, conn, pattern.peek(), from).then(
      (answer: any) => {
        if (!current()) return;
        const found = (Array.isArray(answer?.keys) ? answer.keys : []).map(readEntry).filter((e: RedisKeyEntry | null) => e !== null);
        batch(() => {
          keys.value = from === 0 ? found : [...keys.peek(), ...found];
          cursor.value = typeof answer?.cursor === 'number' ? answer.cursor : 0;
          if (from === 0) listings.value++;
        });
      },
      (reason) => current() && fail(reason),
    );
  }

  function load(): void {
    test();
    scan(0);
  }

  /** Reads a key; a failure closes the value panel. */
  function read(key: string): void {
    error.value = '';
    const current = newest.start('value');
    api.dbRedisGet(team, conn, key).then(
      (answer: any) => {
        if (!current()) return;
        const read: RedisKeyValue = {
          type: typeof answer?.type === 'string' ? answer.type : '',
          ttl: typeof answer?.ttl === 'number' ? answer.ttl : -1,
          value: answer?.value ?? null,
        };
        batch(() => {
          value.value = read;
          stringEdit.value = typeof read.value === 'string' ? read.value : '';
        });
      },
      (reason) => {
        if (!current()) return;
        value.value = null;
        fail(reason);
      },
    );
  }

  function select(key: string): void {
    batch(() => {
      selected.value = key;
      value.value = null;
    });
    read(key);
  }

  /** One edit of the selected key; after a deletion the list starts over, otherwise the key is read again. */
  async function edit(action: 'del' | 'set' | 'hset', field = '', text = ''): Promise<void> {
    const key = selected.peek();
    if (!key) return;
    try {
      await api.dbRedisEdit(team, conn, action, key, field, text);
    } catch (reason) {
      fail(reason);
      return;
    }
    if (action === 'del') {
      batch(() => {
        value.value = null;
        selected.value = '';
      });
      scan(0);
    } else if (selected.peek() === key) {
      read(key);
    }
  }

  async function deleteKey(): Promise<void> {
    const key = selected.peek();
    if (key && (await confirm(texts.redisDeleteAsk(key)))) await edit('del');
  }

  async function runCommand(): Promise<void> {
    const line = commandText.peek();
    if (line.trim() === '') return;
    await exec(line, commandResult);
  }

  return {
    pattern,
    keys,
    cursor,
    listings,
    selected,
    value,
    stringEdit,
    error,
    testText,
    unreached,
    commandText,
    commandResult,
    load,
    search: () => scan(0),
    more: () => scan(cursor.peek()),
    select,
    saveString: () => edit('set', '', stringEdit.peek()),
    setField: (field: string, text: string) => edit('hset', field, text),
    deleteKey,
    runCommand,
  };
}

export type RedisBrowser = ReturnType<typeof createRedisBrowser>;
