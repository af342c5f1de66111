import { describe, expect, it } from 'vitest';
import { cellText } from '../src/data/cells';
import { createMongoBrowser, idLabel, withoutId } from '../src/data/mongo_browser';
import { createRedisBrowser } from '../src/data/redis_browser';
import { createSqlBrowser } from '../src/data/sql_browser';
import { readJson } from '../src/transport/exact_json';
import { fakeNative, settle } from './fake_native';

function setup() {
  const native = fakeNative({ config: { teams: [{ id: 'p1', name: 'Shop', dbs: [] }] } });
  const owner = { yes: true, asked: [] as string[] };
  const deps = {
    api: native.store.api,
    team: 'p1',
    conn: 'c1',
    confirm: (text: string) => {
      owner.asked.push(text);
      return Promise.resolve(owner.yes);
    },
  };
  const sent = (cmd: string) => native.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { native, owner, deps, sent };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

const people = {
  columns: [
    { name: '__rowid__', type: 'rowid', pk: true, hidden: true },
    { name: 'name', type: 'TEXT', pk: false },
    { name: 'note', type: 'TEXT', pk: false },
  ],
  rows: [
    [1, 'Ann', null],
    [2, 'Bo', 'x'],
  ],
  total: 2,
  editable: true,
  offset: 0,
  limit: 100,
};

async function sqlBrowser() {
  const s = setup();
  s.native.answer('db_test', () => 'เชื่อมต่อได้ · 2 ตาราง');
  s.native.answer('db_objects', () => [
    { name: 'people', kind: 'table' },
    { name: 'adults', kind: 'view' },
  ]);
  s.native.answer('db_table', () => structuredClone(people));
  const browser = createSqlBrowser(s.deps);
  browser.load();
  await settle();
  return { ...s, browser };
}

describe('SQL browser', () => {
  it('tests the connection, picks the first table and reads its first page of 100', async () => {
    const { browser, sent } = await sqlBrowser();
    expect(browser.testText.value).toBe('เชื่อมต่อได้ · 2 ตาราง');
    expect(browser.table.value).toBe('people');
    expect(sent('db_table')).toEqual([{ team: 'p1', conn: 'c1', table: 'people', offset: 0, limit: 100, order: '', desc: false, filter: '' }]);
    expect(browser.page.value?.rows).toHaveLength(2);
  });

  it('applies the filter from the first row, sorts, and starts afresh on another table', async () => {
    const { browser, sent } = await sqlBrowser();
    browser.goTo(100);
    browser.filterField.value = "name LIKE 'A%'";
    browser.applyFilter();
    browser.sortBy('name');
    browser.sortBy('name');
    await settle();
    expect(sent('db_table').slice(1).map((a) => [a.offset, a.order, a.desc, a.filter])).toEqual([
      [100, '', false, ''],
      [0, '', false, "name LIKE 'A%'"],
      [0, 'name', false, "name LIKE 'A%'"],
      [0, 'name', true, "name LIKE 'A%'"],
    ]);
    browser.tab.value = 'console';
    browser.selectObject('adults');
    await settle();
    expect(browser.tab.value).toBe('table');
    expect(browser.filterField.value).toBe('');
    expect(sent('db_table').at(-1)).toMatchObject({ table: 'adults', offset: 0, order: '', desc: false, filter: '' });
  });

  it('writes a cell only when it changed, by its row key, and reads the page again', async () => {
    const { browser, sent, native } = await sqlBrowser();
    const edits: [number, number, string | null][] = [
      [0, 1, 'Ann'], // unchanged text
      [0, 2, null], // NULL on NULL
      [0, 2, ''], // empty text on NULL
      [1, 2, null], // NULL on a text
      [1, 1, 'Bob'],
    ];
    for (const [row, column, value] of edits) {
      browser.openCell(row, column);
      await browser.commitCell(value);
      await settle();
    }
    expect(sent('db_update_cell')).toEqual([
      { team: 'p1', conn: 'c1', table: 'people', key: { __rowid__: 1 }, column: 'note', value: '' },
      { team: 'p1', conn: 'c1', table: 'people', key: { __rowid__: 2 }, column: 'note', value: null },
      { team: 'p1', conn: 'c1', table: 'people', key: { __rowid__: 2 }, column: 'name', value: 'Bob' },
    ]);
    expect(native.count('db_table')).toBe(4);

    native.answer('db_update_cell', () => {
      throw new Error('แก้ได้ 0 แถว (คาดว่า 1) — ข้อมูลอาจเปลี่ยนไปแล้ว ลองโหลดใหม่');
    });
    browser.openCell(0, 1);
    browser.editCell('Anna');
    await browser.commitCell('Anna');
    expect(browser.error.value).toBe('แก้ได้ 0 แถว (คาดว่า 1) — ข้อมูลอาจเปลี่ยนไปแล้ว ลองโหลดใหม่');
    expect(browser.cellEdit.value).toBeNull();
  });

  it('opens no cell editor and deletes nothing on a table without a key', async () => {
    const { browser, native, sent } = await sqlBrowser();
    native.answer('db_table', () => ({ ...structuredClone(people), columns: people.columns.slice(1), rows: [['Ann', null]], editable: false }));
    browser.reloadPage();
    await settle();
    browser.openCell(0, 0);
    expect(browser.cellEdit.value).toBeNull();
    await browser.deleteRow(0);
    expect(sent('db_delete_row')).toEqual([]);
  });

  it('asks before deleting a row, naming the table and the key', async () => {
    const { browser, owner, sent } = await sqlBrowser();
    owner.yes = false;
    await browser.deleteRow(1);
    expect(sent('db_delete_row')).toEqual([]);
    owner.yes = true;
    await browser.deleteRow(1);
    expect(owner.asked).toEqual(['ลบแถวนี้จาก people?\n{"__rowid__":2}\n\nกู้คืนไม่ได้', 'ลบแถวนี้จาก people?\n{"__rowid__":2}\n\nกู้คืนไม่ได้']);
    expect(sent('db_delete_row')).toEqual([{ team: 'p1', conn: 'c1', table: 'people', key: { __rowid__: 2 } }]);
  });

  it('runs the console once at a time, and lists the tables again after a success only', async () => {
    const { browser, native, sent } = await sqlBrowser();
    const answer = deferred<unknown>();
    native.answer('db_exec', () => answer.promise);
    browser.consoleText.value = '  ';
    await browser.runConsole();
    expect(sent('db_exec')).toEqual([]);
    browser.consoleText.value = 'CREATE TABLE t (a)';
    const run = browser.runConsole();
    void browser.runConsole();
    expect(browser.running.value).toBe(true);
    answer.resolve({ columns: [], rows: [], affected: 0, truncated: false });
    await run;
    await settle();
    expect(sent('db_exec')).toEqual([{ team: 'p1', conn: 'c1', text: 'CREATE TABLE t (a)' }]);
    expect(browser.consoleResult.value).toEqual({ kind: 'done', text: 'สำเร็จ · กระทบ 0 แถว' });
    expect(browser.running.value).toBe(false);
    expect(native.count('db_objects')).toBe(2);

    native.answer('db_exec', () => {
      throw new Error('near "SELEC": syntax error');
    });
    browser.consoleText.value = 'SELEC 1';
    await browser.runConsole();
    expect(browser.error.value).toBe('near "SELEC": syntax error');
    expect(browser.running.value).toBe(false);
    expect(native.count('db_objects')).toBe(2);
  });

  it('counts a table once while the owner pages and sorts, and again on ↻, a new filter, a write or a console run', async () => {
    const { browser, native, sent } = await sqlBrowser();
    const totals = () => sent('db_table').map((a) => a.total);
    const step = async (act: () => unknown) => {
      await act();
      await settle();
    };
    await step(() => browser.goTo(100));
    await step(() => browser.sortBy('name'));
    await step(() => browser.reloadPage());
    browser.filterField.value = "name LIKE 'A%'";
    await step(() => browser.applyFilter());
    await step(() => browser.goTo(100));
    await step(() => browser.deleteRow(0));
    await step(() => browser.goTo(0));
    browser.openCell(1, 1);
    await step(() => browser.commitCell('Bob'));
    browser.consoleText.value = 'DELETE FROM people';
    native.answer('db_exec', () => ({ columns: [], rows: [], affected: 2, truncated: false }));
    await step(() => browser.runConsole());
    await step(() => browser.goTo(100));
    expect(totals()).toEqual([undefined, 2, 2, undefined, undefined, 2, undefined, 2, undefined, undefined]);

    // A total the native side could not count is not handed back.
    native.answer('db_table', () => ({ ...structuredClone(people), total: null }));
    await step(() => browser.reloadPage());
    await step(() => browser.goTo(0));
    expect(totals().slice(-2)).toEqual([undefined, undefined]);
    // Nor is one counted for another table.
    native.answer('db_table', () => structuredClone(people));
    await step(() => browser.reloadPage());
    await step(() => browser.selectObject('adults'));
    expect(sent('db_table').at(-1)?.total).toBeUndefined();
  });

  it('keeps only the newest page when answers arrive out of order', async () => {
    const { browser, native } = await sqlBrowser();
    const slow = deferred<unknown>();
    native.answer('db_table', ({ offset }) => (offset === 100 ? slow.promise : { ...structuredClone(people), rows: [[9, 'new', null]] }));
    browser.goTo(100);
    browser.goTo(0);
    await settle();
    slow.resolve({ ...structuredClone(people), rows: [[5, 'old', null]] });
    await settle();
    expect(browser.page.value?.rows).toEqual([[9, 'new', null]]);
  });

  it('shows a connection failure on the error line and clears it on the next load', async () => {
    const { browser, native } = await sqlBrowser();
    native.answer('db_objects', () => {
      throw new Error('ไม่พบไฟล์ฐานข้อมูล /code/shop/app.db');
    });
    browser.load();
    await settle();
    expect(browser.error.value).toBe('ไม่พบไฟล์ฐานข้อมูล /code/shop/app.db');
    native.answer('db_objects', () => []);
    browser.load();
    await settle();
    expect(browser.error.value).toBe('');
  });
});

describe('Redis browser', () => {
  it('appends pages while the cursor is not 0 and starts over on a new search', async () => {
    const { deps, native, sent } = setup();
    native.answer('db_test', () => 'เชื่อมต่อได้ (PONG) · 3 keys');
    native.answer('db_redis_keys', ({ cursor, pattern }) =>
      cursor === 0
        ? { cursor: 17, keys: [{ key: `${pattern}-a`, type: 'string', ttl: -1 }] }
        : { cursor: 0, keys: [{ key: 'b', type: 'hash', ttl: 30 }] },
    );
    const browser = createRedisBrowser(deps);
    browser.load();
    await settle();
    expect(browser.keys.value.map((k) => k.key)).toEqual(['*-a']);
    expect(browser.cursor.value).toBe(17);
    browser.more();
    await settle();
    expect(browser.keys.value.map((k) => k.key)).toEqual(['*-a', 'b']);
    expect(browser.cursor.value).toBe(0);
    browser.pattern.value = 'user:*';
    browser.search();
    await settle();
    expect(browser.keys.value.map((k) => k.key)).toEqual(['user:*-a']);
    expect(sent('db_redis_keys').map((a) => [a.pattern, a.cursor])).toEqual([
      ['*', 0],
      ['*', 17],
      ['user:*', 0],
    ]);
  });

  it('reads a key after an edit, and after deleting it clears the selection and scans again from 0', async () => {
    const { deps, native, sent, owner } = setup();
    native.answer('db_redis_keys', () => ({ cursor: 0, keys: [{ key: 'greeting', type: 'string', ttl: -1 }] }));
    native.answer('db_redis_get', () => ({ key: 'greeting', type: 'string', ttl: -1, value: 'hello' }));
    const browser = createRedisBrowser(deps);
    browser.load();
    browser.select('greeting');
    await settle();
    expect(browser.stringEdit.value).toBe('hello');
    browser.stringEdit.value = 'สวัสดี';
    await browser.saveString();
    await settle();
    expect(sent('db_redis_edit')).toEqual([{ team: 'p1', conn: 'c1', action: 'set', key: 'greeting', field: '', value: 'สวัสดี' }]);
    expect(native.count('db_redis_get')).toBe(2);

    await browser.deleteKey();
    await settle();
    expect(owner.asked).toEqual(['ลบ key "greeting"?']);
    expect(sent('db_redis_edit')[1]).toMatchObject({ action: 'del', key: 'greeting' });
    expect(browser.selected.value).toBe('');
    expect(browser.value.value).toBeNull();
    expect(sent('db_redis_keys').map((a) => a.cursor)).toEqual([0, 0]);
  });

  it('closes the value panel when a key cannot be read', async () => {
    const { deps, native } = setup();
    native.answer('db_redis_get', ({ key }) => {
      if (key === 'gone') throw new Error('ไม่พบ key นี้แล้ว');
      return { key, type: 'list', ttl: 5, value: ['a'] };
    });
    const browser = createRedisBrowser(deps);
    browser.select('list');
    await settle();
    expect(browser.value.value).toEqual({ type: 'list', ttl: 5, value: ['a'] });
    browser.select('gone');
    await settle();
    expect(browser.value.value).toBeNull();
    expect(browser.error.value).toBe('ไม่พบ key นี้แล้ว');
  });
});

describe('MongoDB browser', () => {
  const doc = { _id: { $oid: '65a1b2c3d4e5f60718293a4b' }, name: 'Ann' };

  async function mongoBrowser() {
    const s = setup();
    s.native.answer('db_test', () => 'เชื่อมต่อได้ · 2 collections');
    s.native.answer('db_objects', () => [
      { name: 'Zeta', kind: 'collection' },
      { name: 'users', kind: 'collection' },
    ]);
    s.native.answer('db_mongo_find', ({ skip }) => ({ docs: [structuredClone(doc)], total: 1, skip }));
    const browser = createMongoBrowser(s.deps);
    browser.load();
    await settle();
    return { ...s, browser };
  }

  it('reads the first collection, 50 at a time under the applied filter', async () => {
    const { browser, sent } = await mongoBrowser();
    browser.filterField.value = '{"age": {"$gt": 30}}';
    browser.applyFilter();
    await settle();
    expect(sent('db_mongo_find')).toEqual([
      { team: 'p1', conn: 'c1', collection: 'Zeta', filter: '', skip: 0, limit: 50 },
      { team: 'p1', conn: 'c1', collection: 'Zeta', filter: '{"age": {"$gt": 30}}', skip: 0, limit: 50 },
    ]);
    browser.newDoc();
    browser.select('users');
    expect(browser.editor.value).toBeNull();
    expect(browser.applied.value).toBe('');
  });

  it('saves the text as typed; a new document lists the collections again, a failure keeps the editor', async () => {
    const { browser, native, sent } = await mongoBrowser();
    browser.newDoc();
    browser.editText('{"name": "Bo"}');
    await browser.save();
    expect(sent('db_mongo_save')).toEqual([{ team: 'p1', conn: 'c1', collection: 'Zeta', doc: '{"name": "Bo"}' }]);
    expect(browser.editor.value).toBeNull();
    expect(native.count('db_objects')).toBe(2);

    browser.openDoc(browser.docs.value[0]);
    expect(browser.editor.value).toEqual({ text: JSON.stringify(doc, null, 2), isNew: false });
    await browser.save();
    expect(native.count('db_objects')).toBe(2);

    native.answer('db_mongo_save', () => {
      throw new Error('ไม่พบเอกสารที่มี _id นี้ (อาจถูกลบไปแล้ว)');
    });
    browser.openDoc(browser.docs.value[0]);
    await browser.save();
    expect(browser.error.value).toBe('ไม่พบเอกสารที่มี _id นี้ (อาจถูกลบไปแล้ว)');
    expect(browser.editor.value?.isNew).toBe(false);
  });

  it('deletes a document by its _id value after asking', async () => {
    const { browser, sent, owner } = await mongoBrowser();
    await browser.deleteDoc(browser.docs.value[0]);
    expect(owner.asked).toEqual(['ลบเอกสารนี้จาก Zeta?\n_id: {"$oid":"65a1b2c3d4e5f60718293a4b"}\n\nกู้คืนไม่ได้']);
    expect(sent('db_mongo_delete')).toEqual([{ team: 'p1', conn: 'c1', collection: 'Zeta', id: { $oid: '65a1b2c3d4e5f60718293a4b' } }]);
  });

  it('empties the page when a find fails', async () => {
    const { browser, native } = await mongoBrowser();
    native.answer('db_mongo_find', () => {
      throw new Error('filter: not an object');
    });
    browser.filterField.value = '[1]';
    browser.applyFilter();
    await settle();
    expect(browser.docs.value).toEqual([]);
    expect(browser.error.value).toBe('filter: not an object');
  });
});

// Answers reach the browsers as the transport reads them: JSON text through the exact reader.
describe('values past what a double holds', () => {
  const native = (text: string) => () => readJson(text);
  // What the transport writes for a call's arguments.
  const wire = (args: unknown) => JSON.stringify(args);

  it('edits and deletes the row its exact key names, and shows whole doubles as doubles', async () => {
    const s = setup();
    s.native.answer('db_test', () => 'ok');
    s.native.answer('db_objects', () => [{ name: 'big', kind: 'table' }]);
    s.native.answer(
      'db_table',
      native(
        '{"columns":[{"name":"id","type":"INTEGER","pk":true},{"name":"r","type":"REAL","pk":false}],' +
          '"rows":[[9007199254740992,1.0],[9007199254740993,-0.0],[-9223372036854775808,0.5]],"total":3,"editable":true,"offset":0,"limit":100}',
      ),
    );
    const browser = createSqlBrowser(s.deps);
    browser.load();
    await settle();
    expect(browser.page.value?.rows.map((row) => row.map(cellText))).toEqual([
      ['9007199254740992', '1.0'],
      ['9007199254740993', '-0.0'],
      ['-9223372036854775808', '0.5'],
    ]);

    // An unchanged whole double is no change; a typed one goes as typed.
    browser.openCell(0, 1);
    expect(browser.cellEdit.value?.value).toBe('1.0');
    await browser.commitCell('1.0');
    browser.openCell(1, 1);
    await browser.commitCell('2.0');
    await browser.deleteRow(1);
    await browser.deleteRow(2);
    expect(s.sent('db_update_cell').map(wire)).toEqual([
      wire({ team: 'p1', conn: 'c1', table: 'big', key: { id: '9007199254740993' }, column: 'r', value: '2.0' }),
    ]);
    expect(s.sent('db_delete_row').map((args) => wire(args.key))).toEqual(['{"id":"9007199254740993"}', '{"id":"-9223372036854775808"}']);
    expect(s.owner.asked[0]).toContain('{"id":9007199254740993}');
  });

  it('opens a document with its numbers as stored and deletes by the exact _id', async () => {
    const s = setup();
    s.native.answer('db_test', () => 'ok');
    s.native.answer('db_objects', () => [{ name: 'people', kind: 'collection' }]);
    s.native.answer(
      'db_mongo_find',
      native(
        '{"docs":[{"_id":9007199254740993,"n":9007199254740993,"min":-9223372036854775808,"d":1.0,"e":1e+20,"small":7,' +
          '"nan":{"$numberDouble":"NaN"},"list":[1.0,2]},{"_id":1.0,"a":1}],"total":2,"skip":0}',
      ),
    );
    const browser = createMongoBrowser(s.deps);
    browser.load();
    await settle();
    const [first, second] = browser.docs.value;
    expect(idLabel(first)).toBe('9007199254740993');
    expect(withoutId(first)).toBe('{"n":9007199254740993,"min":-9223372036854775808,"d":1.0,"e":1e+20,"small":7,"nan":{"$numberDouble":"NaN"},"list":[1.0,2]}');

    browser.openDoc(first);
    const text = browser.editor.value!.text;
    expect(text).toContain('"n": 9007199254740993,');
    expect(text).toContain('"d": 1.0,');
    await browser.save();
    expect(s.sent('db_mongo_save')[0].doc).toBe(text);

    await browser.deleteDoc(first);
    await browser.deleteDoc(second);
    expect(s.sent('db_mongo_delete').map((args) => wire(args.id))).toEqual(['{"$numberLong":"9007199254740993"}', '{"$numberDouble":"1.0"}']);
    expect(s.owner.asked[0]).toContain('_id: 9007199254740993');
  });

  it('shows console answers with their numbers exact', async () => {
    const s = setup();
    s.native.answer('db_test', () => 'ok');
    s.native.answer('db_objects', () => []);
    s.native.answer('db_exec', native('{"reply":{"n":9007199254740993,"ok":1.0}}'));
    const browser = createMongoBrowser(s.deps);
    browser.load();
    browser.consoleText.value = '{"ping": 1}';
    await browser.runConsole(false);
    expect(browser.consoleResult.value).toEqual({ kind: 'reply', text: '{\n  "n": 9007199254740993,\n  "ok": 1.0\n}' });
  });
});
