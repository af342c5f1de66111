import { describe, expect, it } from 'vitest';
import { cellChanged, cellText } from '../src/data/cells';
import { connectionAddress, newConnection } from '../src/data/connections';
import { canSave, connOf, formOf, passwordToSave, savedName, savedPort, type ConnForm } from '../src/data/conn_form';
import { docPaging, idLabel, withoutId } from '../src/data/mongo_browser';
import { hashPairs } from '../src/data/redis_browser';
import { resultColumnChars } from '../src/data/result_columns';
import { resultShape } from '../src/data/result_shape';
import { rowKey, sortedBy, tablePaging, firstQuery, type TablePage } from '../src/data/table_page';
import type { DbConn } from '../src/types';

const conn = (fields: Partial<DbConn>): DbConn => ({ ...newConnection(), ...fields });

describe('connection editor rules', () => {
  it('saves names with only letters, digits, "_", "." and "-"', () => {
    const cases: [string, string][] = [
      ['my db!', 'my_db_'],
      ['  appdb  ', 'appdb'],
      ['app.db-2_x', 'app.db-2_x'],
      ['ฐานหลัก', '_______'],
      ['a😀b', 'a_b'],
      ['   ', ''],
    ];
    for (const [typed, saved] of cases) expect(savedName(typed), typed).toBe(saved);
  });

  it('offers "บันทึก" only for a free name and a file or host', () => {
    const others = [conn({ id: 'a', name: 'my_db_' }), conn({ id: 'b', name: 'logs' })];
    const form = (fields: Partial<ConnForm>): ConnForm => ({ ...formOf(conn({ id: 'b' })), ...fields });
    const cases: [string, Partial<ConnForm>, boolean][] = [
      ['a name another connection bears once cleaned', { name: 'my db!', kind: 'sqlite', path: 'x.db' }, false],
      ['its own name', { name: 'logs', kind: 'sqlite', path: 'x.db' }, true],
      ['a blank name', { name: '  ', kind: 'sqlite', path: 'x.db' }, false],
      ['SQLite without a file', { name: 'n', kind: 'sqlite', path: '  ' }, false],
      ['a server without a host', { name: 'n', kind: 'postgres', host: ' ', path: '' }, false],
      ['a server with a host and no file', { name: 'n', kind: 'postgres', host: 'db', path: '' }, true],
    ];
    for (const [name, fields, expected] of cases) expect(canSave(form(fields), 'b', others), name).toBe(expected);
  });

  it('stores a port the configuration can hold, else 0', () => {
    const cases: [string, number][] = [
      ['', 0],
      ['5433', 5433],
      [' 6543 ', 6543],
      ['54a', 0],
      ['-1', 0],
      ['70000', 0],
      ['65535', 65535],
    ];
    for (const [typed, port] of cases) expect(savedPort(typed), typed).toBe(port);
  });

  it('keeps the other fields when the kind changes, and the stored password unless the field was typed in', () => {
    const original = conn({ id: 'c1', name: 'shop', kind: 'postgres', host: 'db', port: 5433, user: 'ann', database: 'shop', ai: 'read' });
    const form = { ...formOf(original), kind: 'mysql' };
    expect(connOf(original, form)).toEqual({ ...original, kind: 'mysql' });
    expect(passwordToSave(form)).toBeUndefined();
    expect(passwordToSave({ ...form, password: 'x', passwordTouched: true })).toBe('x');
    // typed in and emptied again: the stored password is removed
    expect(passwordToSave({ ...form, password: '', passwordTouched: true })).toBe('');
  });

  it('shows where a connection points', () => {
    expect(connectionAddress(conn({ kind: 'sqlite', path: 'data/app.db' }))).toBe('data/app.db');
    expect(connectionAddress(conn({ kind: 'postgres', host: 'db', port: 0, database: 'shop' }))).toBe('db:5432/shop');
    expect(connectionAddress(conn({ kind: 'redis', host: '127.0.0.1', port: 6380 }))).toBe('127.0.0.1:6380');
  });
});

describe('table page rules', () => {
  it('writes a cell only when its value changed', () => {
    const cases: [unknown, string | null, boolean][] = [
      ['a', 'a', false],
      ['a', 'b', true],
      [null, null, false],
      [null, '', true],
      ['', null, true],
      [5, '5', false],
      [5, '6', true],
      [{ a: 1 }, '{"a":1}', false],
    ];
    for (const [old, next, changed] of cases) expect(cellChanged(old, next), `${JSON.stringify(old)} -> ${JSON.stringify(next)}`).toBe(changed);
    expect([null, 'x', 4.5, true, [1]].map(cellText)).toEqual(['', 'x', '4.5', 'true', '[1]']);
  });

  it('sorts ascending first, then alternates on the same column, always from the first row', () => {
    const one = sortedBy({ ...firstQuery, offset: 200, filter: 'a > 1' }, 'name');
    expect(one).toEqual({ offset: 0, order: 'name', desc: false, filter: 'a > 1' });
    const two = sortedBy(one, 'name');
    expect(two.desc).toBe(true);
    expect(sortedBy(two, 'name').desc).toBe(false);
    expect(sortedBy(two, 'age')).toMatchObject({ order: 'age', desc: false });
  });

  it('names a row by its key columns, the hidden row id included', () => {
    const columns = [
      { name: '__rowid__', type: 'rowid', pk: true, hidden: true },
      { name: 'id', type: 'int', pk: true },
      { name: 'name', type: 'text', pk: false },
    ];
    expect(rowKey(columns, [7, null, 'Ann'])).toEqual({ __rowid__: 7, id: null });
    expect(rowKey(columns.slice(2), ['Ann'])).toEqual({});
  });

  it('pages by 100 and keeps "›" on a full page even when it is the last', () => {
    const page = (rows: number, total: number | null): TablePage => ({ columns: [], rows: Array.from({ length: rows }, () => []), total, editable: false });
    expect(tablePaging(firstQuery, page(100, 100))).toEqual({ total: '100 แถว', range: '1–100', prev: null, next: 100 });
    expect(tablePaging({ ...firstQuery, offset: 100 }, page(0, 100))).toEqual({ total: '100 แถว', range: '101–100', prev: 0, next: null });
    expect(tablePaging({ ...firstQuery, offset: 250 }, page(40, 12345))).toMatchObject({ total: '12,345 แถว', prev: 150, next: null });
    expect(tablePaging({ ...firstQuery, offset: 50 }, page(3, null))).toMatchObject({ total: null, prev: 0 });
  });
});

describe('result display', () => {
  it('shows replies as text, rows with their count and statements with what they changed, counts ungrouped', () => {
    expect(resultShape({ reply: 'PONG' })).toEqual({ kind: 'reply', text: 'PONG' });
    expect(resultShape({ reply: { ok: 1, n: [1] } })).toEqual({ kind: 'reply', text: '{\n  "ok": 1,\n  "n": [\n    1\n  ]\n}' });
    expect(resultShape({ reply: null })).toEqual({ kind: 'reply', text: 'null' });
    expect(resultShape({ columns: ['a'], rows: [[1], [null]], affected: null, truncated: false })).toMatchObject({ kind: 'rows', summary: '2 แถว' });
    const many = Array.from({ length: 2000 }, (_, i) => [i]);
    expect(resultShape({ columns: ['a'], rows: many, affected: null, truncated: true })).toMatchObject({
      summary: '2000 แถว (ตัดที่ 2,000 แถว — ใส่ LIMIT)',
    });
    expect(resultShape({ columns: [], rows: [], affected: 12345, truncated: false })).toEqual({ kind: 'done', text: 'สำเร็จ · กระทบ 12345 แถว' });
    expect(resultShape({ columns: [], rows: [], affected: null, truncated: false })).toEqual({ kind: 'done', text: 'สำเร็จ' });
  });
});

describe('Redis and MongoDB rules', () => {
  it('labels a document by its _id and shows the rest on one line', () => {
    expect(idLabel({ _id: { $oid: '65a1b2c3d4e5f60718293a4b' }, a: 1 })).toBe('65a1b2c3d4e5f60718293a4b');
    expect(idLabel({ _id: { k: 1 } })).toBe('{"k":1}');
    expect(idLabel({ _id: 42 })).toBe('42');
    expect(idLabel({ _id: 'abc' })).toBe('abc');
    expect(withoutId({ _id: 1, name: 'Ann', tags: ['a'] })).toBe('{"name":"Ann","tags":["a"]}');
  });

  it('pages documents by 50 and stops at the total', () => {
    expect(docPaging(0, 50, 120)).toEqual({ range: '1–50', prev: null, next: 50 });
    expect(docPaging(100, 20, 120)).toEqual({ range: '101–120', prev: 50, next: null });
    expect(docPaging(150, 0, 120)).toEqual({ range: '0–150', prev: 100, next: null });
  });

  it('reads a hash only as [field, value] pairs', () => {
    expect(hashPairs([['a', '1'], ['b', null]])).toEqual([['a', '1'], ['b', null]]);
    expect(hashPairs(['a', '1'])).toBeNull();
    expect(hashPairs('text')).toBeNull();
  });
});

describe('result grid columns', () => {
  it('sizes each column to its name or longest value line, within 4 and 64 characters', () => {
    const hash = '9e107d9d372bb6826bd81d3542a419d6';
    const cases: Array<[string, string[], unknown[][], number[]]> = [
      ['a hash fits on one line', ['id', 'hash'], [[1, hash], [22, 'x']], [4, 32]],
      ['a long name sets the width', ['customer_reference'], [['A1']], [18]],
      ['NULL is drawn as its word', ['n'], [[null], [undefined]], [4]],
      ['the longest line of a multi-line value', ['note'], [['ab\nabcdefghij\nabc']], [10]],
      ['a value past the cap wraps', ['text'], [['x'.repeat(500)]], [64]],
      ['objects as their compact JSON', ['doc'], [[{ key: 'value' }]], [15]],
      ['Thai counted by characters', ['ชื่อ'], [['ลูกค้าประจำ']], [11]],
      ['no rows: the names alone', ['a', 'bbbbbbb'], [], [4, 7]],
    ];
    for (const [what, columns, rows, widths] of cases) expect(resultColumnChars(columns, rows), what).toEqual(widths);
  });
});
