import { batch, signal } from '@preact/signals';
import { texts } from '../texts';
import { ExactNumber, exactNumbers, writeJson } from '../transport/exact_json';
import { createBrowserBase } from './browser_base';
import type { BrowserDeps } from './browser_deps';
import type { ResultShape } from './result_shape';
import { readObjects } from './sql_browser';

/** Documents asked for per page. */
export const docsPerPage = 50;

/** A document in relaxed Extended JSON. */
export type MongoDoc = Record<string, unknown>;

/** The document editor: the text as typed, and whether it makes a new document. */
export interface DocEditor {
  text: string;
  isNew: boolean;
}

/** A document's `_id` for its row: an ObjectId's hex text, an object as compact JSON, else as text. */
export function idLabel(doc: MongoDoc): string {
  const id = doc._id;
  if (id && typeof id === 'object' && !(id instanceof ExactNumber)) {
    const oid = (id as Record<string, unknown>).$oid;
    return typeof oid === 'string' ? oid : writeJson(id) ?? '';
  }
  return id === undefined ? '' : String(id);
}

/** The rest of a document, as one line of JSON. */
export function withoutId(doc: MongoDoc): string {
  const { _id, ...rest } = doc;
  return writeJson(rest) ?? '{}';
}

/** A document as the editor opens it: indented JSON, every number as the server holds it. */
export function documentText(doc: MongoDoc): string {
  return writeJson(doc, 2) ?? '{}';
}

/**
 * A value read from the page's documents as the native side reads it back without change: an
 * exact integer as {"$numberLong": digits}, an exact double (1.0) as {"$numberDouble": its
 * text}; a plain JSON number would come back as another integer or as an int32.
 */
export function extendedJson(value: unknown): unknown {
  if (value instanceof ExactNumber) return value.isInteger ? { $numberLong: value.text } : { $numberDouble: value.text };
  if (Array.isArray(value)) return value.map(extendedJson);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, extendedJson(v)]));
  return value;
}

/** The paging bar: "first–last" (0 first on an empty page) and where ‹ and › lead, null when off. */
export function docPaging(skip: number, shown: number, total: number) {
  return {
    range: texts.dataRange(shown === 0 ? 0 : skip + 1, skip + shown),
    prev: skip === 0 ? null : Math.max(0, skip - docsPerPage),
    next: skip + shown >= total ? null : skip + docsPerPage,
  };
}

/**
 * The MongoDB browser of one connection: its collections, a collection's documents page by page
 * under a JSON filter, a JSON editor to add, change and delete documents, and a command console.
 */
export function createMongoBrowser(deps: BrowserDeps) {
  const { api, team, conn, confirm } = deps;
  const { error, testText, unreached, newest, fail, test, exec } = createBrowserBase(deps);
  const collections = signal<string[]>([]);
  const selected = signal('');
  const tab = signal<'docs' | 'console'>('docs');
  const docs = signal<MongoDoc[]>([]);
  const total = signal(0);
  const skip = signal(0);
  /** Where the shown documents start: the pager follows the documents on screen. */
  const docsSkip = signal(0);
  const filterField = signal('');
  const applied = signal('');
  const editor = signal<DocEditor | null>(null);
  const consoleText = signal('');
  const consoleResult = signal<ResultShape | null>(null);

  function loadPage(): void {
    const collection = selected.peek();
    if (!collection) return;
    error.value = '';
    const current = newest.start('page');
    const from = skip.peek();
    api.dbMongoFind(team, conn, collection, applied.peek(), from, docsPerPage).then(
      (answer: any) => {
        if (!current()) return;
        batch(() => {
          docsSkip.value = from;
          const docList = exactNumbers(answer)?.docs;
          docs.value = Array.isArray(docList) ? docList.filter((d: unknown) => d && typeof d === 'object') : [];
          total.value = typeof answer?.total === 'number' ? answer.total : 0;
        });
      },
      (reason) => {
        if (!current()) return;
        batch(() => {
          docs.value = [];
          total.value = 0;
          docsSkip.value = from;
        });
        fail(reason);
      },
    );
  }

  function loadCollections(): void {
    const current = newest.start('collections');
    api.dbObjects(team, conn).then(
      (answer) => {
        if (!current()) return;
        const names = readObjects(answer).map((o) => o.name);
        collections.value = names;
        if (!selected.peek() && names.length > 0) {
          selected.value = names[0];
          loadPage();
        }
      },
      (reason) => current() && fail(reason),
    );
  }

  function load(): void {
    error.value = '';
    test();
    loadCollections();
  }

  function select(name: string): void {
    batch(() => {
      selected.value = name;
      tab.value = 'docs';
      skip.value = 0;
      filterField.value = '';
      applied.value = '';
      editor.value = null;
    });
    loadPage();
  }

  /** Saves the editor's text as typed; a new document may have made the collection, so the list is read again. */
  async function save(): Promise<void> {
    const open = editor.peek();
    const collection = selected.peek();
    if (!open || !collection) return;
    try {
      await api.dbMongoSave(team, conn, collection, open.text);
    } catch (reason) {
      fail(reason);
      return;
    }
    editor.value = null;
    loadPage();
    if (open.isNew) loadCollections();
  }

  async function deleteDoc(doc: MongoDoc): Promise<void> {
    const collection = selected.peek();
    const id = doc._id ?? null;
    if (!(await confirm(texts.mongoDeleteAsk(collection, writeJson(id) ?? 'null')))) return;
    try {
      await api.dbMongoDelete(team, conn, collection, extendedJson(id));
    } catch (reason) {
      fail(reason);
      return;
    }
    editor.value = null;
    loadPage();
  }

  /** Runs the console's JSON command; the run button also lists the collections again. */
  async function runConsole(relist: boolean): Promise<void> {
    const text = consoleText.peek();
    if (text.trim() === '') return;
    if ((await exec(text, consoleResult)) && relist) loadCollections();
  }

  return {
    collections,
    selected,
    tab,
    docs,
    total,
    skip,
    docsSkip,
    filterField,
    applied,
    editor,
    error,
    testText,
    unreached,
    consoleText,
    consoleResult,
    load,
    reloadPage: loadPage,
    select,
    applyFilter: () => {
      batch(() => {
        applied.value = filterField.peek();
        skip.value = 0;
      });
      loadPage();
    },
    goTo: (next: number) => {
      skip.value = next;
      loadPage();
    },
    newDoc: () => (editor.value = { text: texts.mongoNewDocText, isNew: true }),
    openDoc: (doc: MongoDoc) => (editor.value = { text: documentText(doc), isNew: false }),
    editText: (text: string) => {
      const open = editor.peek();
      if (open) editor.value = { ...open, text };
    },
    closeEditor: () => (editor.value = null),
    save,
    deleteDoc,
    runConsole,
  };
}

export type MongoBrowser = ReturnType<typeof createMongoBrowser>;
