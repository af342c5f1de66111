import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DataView } from '../src/data/DataView';
import type { Store } from '../src/store';
import type { DbConn, StateAnswer } from '../src/types';
import { fakeNative, mountBooted, settle } from './fake_native';
import { fakeProjectFiles } from './fake_project_files';

// The native message box stands in for the owner: what is asked and answered.
// Its picker fails as it does without a window (the page in a browser).
const owner = vi.hoisted(() => ({ yes: true, asked: [] as string[] }));
const noFilePicker = vi.hoisted(() => 'เปิดหน้าต่างเลือกไฟล์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของไฟล์ลงในช่องแทน');
vi.mock('../src/transport/framework', async (original) => ({
  ...(await import('./owner_dialog')).answeredBy(await original<typeof import('../src/transport/framework')>(), owner),
  openPicker: () => Promise.reject(new Error(noFilePicker)),
}));

const folder = '/code/shop';
const appDb: DbConn = { id: 'c1', name: 'appdb', kind: 'sqlite', path: 'data/app.db', host: '', port: 0, user: '', database: '', tls: false, ai: 'read' };
const cache: DbConn = { id: 'c2', name: 'cache', kind: 'redis', path: '', host: '127.0.0.1', port: 0, user: '', database: '1', tls: false, ai: 'off' };

function project(dbs: DbConn[]): StateAnswer {
  return { config: { teams: [{ id: 'p1', name: 'Shop', cwd: folder, dbs }] }, status: {}, ui_hint: 'view=data' };
}

function Mounted({ store }: { store: Store }) {
  const team = store.shown.value;
  return team ? <DataView key={team.id} store={store} team={team} /> : null;
}

async function mounted(dbs: DbConn[], files: Record<string, string> = {}, stored: Record<string, string> = {}, passwordFile: string | null = null) {
  const native = fakeNative({ ...project(dbs), password_file: passwordFile });
  fakeProjectFiles(native, folder, files);
  const passwords = new Map(Object.entries(stored));
  native.answer('db_has_password', ({ conn }) => passwords.has(String(conn)));
  native.answer('db_set_password', ({ conn, password }) => {
    if (password === '') passwords.delete(String(conn));
    else passwords.set(String(conn), String(password));
    return null;
  });
  native.answer('save_config', ({ config }) => {
    native.state.config = structuredClone(config as StateAnswer['config']);
    return null;
  });
  native.answer('db_test', () => 'เชื่อมต่อได้ · 1 ตาราง');
  native.answer('db_objects', () => [{ name: 'people', kind: 'table' }]);
  native.answer('db_table', () => ({ columns: [{ name: 'id', type: 'INTEGER', pk: true }], rows: [[1]], total: 1, editable: true }));
  native.answer('db_redis_keys', () => ({ cursor: 0, keys: [] }));
  const root = await mountBooted(native, <Mounted store={native.store} />);
  const $ = <T extends Element = HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`);
  const saved = () => (native.store.config.value.teams?.[0].dbs ?? []) as DbConn[];
  const order = () => native.calls.map((c) => c.cmd).filter((cmd) => cmd === 'db_set_password' || cmd === 'save_config');
  return { native, root, $, passwords, saved, order };
}

function type(el: HTMLInputElement | HTMLSelectElement | null, text: string) {
  el!.value = text;
  el!.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
}

const click = (el: Element | null | undefined) => (el as HTMLElement).click();

beforeEach(() => Object.assign(owner, { yes: true, asked: [] }));
afterEach(() => {
  document.body.innerHTML = '';
});

describe('data view: connections', () => {
  it('invites the owner to add a connection while the project has none', async () => {
    const { $ } = await mounted([]);
    expect($('db-list')?.textContent).toContain('ยังไม่มีการเชื่อมต่อ');
    expect($('db-empty')?.textContent).toBe(
      'ดูและแก้ข้อมูลของโปรเจกต์ได้ที่นี่' +
        'รองรับ SQLite, MySQL/MariaDB, PostgreSQL, Redis และ MongoDB · รหัสผ่านเก็บใน keyring ของเครื่อง ไม่ลงไฟล์โปรเจกต์' +
        'ให้ AI ในทีมใช้ได้สองระดับ: อ่านได้อย่างเดียว หรืออ่านได้ · คำสั่งที่แก้ข้อมูลต้องรอคุณอนุมัติทุกครั้ง' +
        '＋ เพิ่มการเชื่อมต่อ',
    );
  });

  it('lists each connection with its kind, address and members\' access, and opens the first', async () => {
    const { root, $ } = await mounted([appDb, cache]);
    const rows = [...root.querySelectorAll('[data-testid=db-conn]')];
    expect(rows.map((r) => r.textContent)).toEqual(['SQappdbdata/app.dbAI⚙', 'RDcache127.0.0.1:6379/1⚙']);
    expect(rows[0].querySelector('.db-ai')?.getAttribute('title')).toBe('AI อ่านได้');
    expect($('sql-browser')).not.toBeNull();
    expect($('db-access')?.textContent).toBe('AI อ่านได้');
    click(rows[1]);
    await settle();
    expect($('redis-browser')).not.toBeNull();
    expect($('db-access')?.textContent).toBe('AI ใช้ไม่ได้');
  });

  it('shows a kind the page does not know as SQLite\'s badge, opens it, and saves it back unchanged', async () => {
    // The native side keeps any kind a configuration holds and refuses it only when opening it.
    const odd = { ...cache, id: 'c3', name: 'legacy', kind: 'oracle', port: 0, database: '' } as unknown as DbConn;
    const { root, $, saved } = await mounted([odd]);
    expect(root.querySelector('[data-testid=db-conn]')?.textContent).toBe('SQlegacy127.0.0.1:0⚙');
    expect($('sql-browser')).not.toBeNull();

    click($('db-add'));
    await settle();
    type($('db-name'), 'notes');
    type($('db-path'), 'notes.db');
    await settle();
    click($('db-save'));
    await settle();
    expect(saved().map((c) => [c.name, c.kind])).toEqual([['legacy', 'oracle'], ['notes', 'sqlite']]);
  });

  it('adds a connection: the password goes to the keyring first, never into the configuration', async () => {
    const { $, native, saved, passwords, order } = await mounted([appDb]);
    click($('db-add'));
    await settle();
    expect($('db-editor')?.querySelector('h2')?.textContent).toBe('เพิ่มฐานข้อมูล');
    type($('db-name'), 'main db');
    type($<HTMLSelectElement>('db-kind'), 'postgres');
    await settle();
    type($('db-host'), 'db.local');
    type($('db-port'), '6543');
    type($('db-user'), 'ann');
    type($('db-password'), 's3cret');
    type($('db-database'), 'shop');
    type($<HTMLSelectElement>('db-ai'), 'ask');
    await settle();
    click($('db-save'));
    await settle();
    expect($('db-editor')).toBeNull();
    expect(order()).toEqual(['db_set_password', 'save_config']);
    const added = saved()[1];
    expect(added).toEqual({ id: added.id, name: 'main_db', kind: 'postgres', path: '', host: 'db.local', port: 6543, user: 'ann', database: 'shop', tls: false, ai: 'ask' });
    expect(passwords.get(added.id)).toBe('s3cret');
    expect(native.calls.find((c) => c.cmd === 'db_set_password')?.args.db).toEqual(added);
    expect(JSON.stringify(native.state.config)).not.toContain('s3cret');
    // the new connection is the one shown, and it is tested at once
    expect($('sql-browser')).not.toBeNull();
    expect(native.calls.filter((c) => c.cmd === 'db_test').at(-1)?.args).toEqual({ team: 'p1', conn: added.id });
  });

  it('keeps the stored password when the field is left alone, and removes it when typed in and emptied', async () => {
    const pg: DbConn = { ...appDb, id: 'c9', name: 'pg', kind: 'postgres', path: '', host: 'db' };
    const { root, $, native, passwords } = await mounted([pg], {}, { c9: 'old' });
    click(root.querySelector('[data-testid=db-conn-edit]'));
    await settle();
    expect($('db-editor')?.textContent).toContain('รหัสผ่าน (บันทึกไว้แล้ว)');
    expect($<HTMLInputElement>('db-password')?.placeholder).toBe('•••••• (เว้นว่าง = ใช้ของเดิม)');
    type($('db-database'), 'shop');
    click($('db-save'));
    await settle();
    expect(native.count('db_set_password')).toBe(0);
    expect(passwords.get('c9')).toBe('old');

    click(root.querySelector('[data-testid=db-conn-edit]'));
    await settle();
    type($('db-password'), 'x');
    type($('db-password'), '');
    await settle();
    expect($('db-editor')?.textContent).not.toContain('(บันทึกไว้แล้ว)');
    click($('db-save'));
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'db_set_password').map((c) => c.args)).toEqual([{ conn: 'c9', password: '' }]);
    expect(passwords.has('c9')).toBe(false);
  });

  it('stops the save when the keyring refuses the password, saying why and what to do, and keeps what was typed', async () => {
    const { $, native, saved } = await mounted([appDb], { '.env': 'CACHE_URL=redis://:pw@h:6380\n' });
    native.answer('db_set_password', () => {
      throw new Error('บันทึกลง Keychain ไม่ได้: the keyring is locked');
    });
    click($('db-add'));
    await settle();
    type($('db-name'), 'cache');
    type($<HTMLSelectElement>('db-kind'), 'redis');
    await settle();
    type($('db-password'), 'pw');
    await settle();
    click($('db-save'));
    await settle();
    expect($('db-editor')).not.toBeNull();
    const shown = $('db-editor-error')?.textContent ?? '';
    expect(shown).toContain('บันทึกลง Keychain ไม่ได้: the keyring is locked');
    expect(shown).toContain('ปลดล็อก');
    expect([$<HTMLInputElement>('db-name')?.value, $<HTMLInputElement>('db-password')?.value]).toEqual(['cache', 'pw']);
    // a proposal clicked meanwhile is not saved either, and says why by the list
    click($('db-proposals')?.querySelector('button'));
    await settle();
    expect($('db-list-error')?.textContent).toContain('the keyring is locked');
    expect(native.count('db_set_password')).toBe(2);
    expect(native.count('save_config')).toBe(0);
    expect(saved()).toEqual([appDb]);
  });

  it('refuses a name another connection already bears', async () => {
    const { $ } = await mounted([appDb]);
    click($('db-add'));
    await settle();
    type($('db-path'), 'x.db');
    type($('db-name'), 'appdb');
    await settle();
    expect($<HTMLButtonElement>('db-save')?.disabled).toBe(true);
    type($('db-name'), 'appdb2');
    await settle();
    expect($<HTMLButtonElement>('db-save')?.disabled).toBe(false);
  });

  it('deletes a connection after asking, with its stored password', async () => {
    const { root, $, saved, passwords, order } = await mounted([appDb, cache], {}, { c1: 'pw' });
    click(root.querySelector('[data-testid=db-conn-edit]'));
    await settle();
    click($('db-delete'));
    await settle();
    expect(owner.asked).toEqual(['ลบการเชื่อมต่อ "appdb" ออกจากแอป?\n(ข้อมูลในฐานข้อมูลไม่ถูกแตะ)']);
    expect(order()).toEqual(['db_set_password', 'save_config']);
    expect(passwords.has('c1')).toBe(false);
    expect(saved().map((c) => c.id)).toEqual(['c2']);
    expect($('redis-browser')).not.toBeNull();
  });

  it('adds a proposal found in the project with one click, password included, and stops offering it', async () => {
    const files = { '.env': 'CACHE_URL=redis://:p%40ss@127.0.0.1:6380/2\n', 'data/app.db': '', 'data/logs.sqlite': '' };
    const { $, saved, passwords } = await mounted([appDb], files);
    const buttons = () => [...($('db-proposals')?.querySelectorAll('button') ?? [])].map((b) => b.textContent);
    expect($('db-proposals')?.firstElementChild?.textContent).toBe('พบในโปรเจกต์:');
    expect(buttons()).toEqual(['＋ cache_url (redis)', '＋ logs (sqlite)']);
    click($('db-proposals')?.querySelector('button'));
    await settle();
    const added = saved()[1];
    expect(added).toMatchObject({ name: 'cache_url', kind: 'redis', host: '127.0.0.1', port: 6380, database: '2' });
    expect(passwords.get(added.id)).toBe('p@ss');
    expect(buttons()).toEqual(['＋ logs (sqlite)']);
    expect($('redis-browser')).not.toBeNull();
  });
});

describe('data view: what a database holds is shown as text', () => {
  const markup = '<img src=x onerror="window.hacked=1"><a href="https://example.com">link</a>';

  it('never turns cell values, table names or error texts into markup', async () => {
    const { root, $, native } = await mounted([appDb]);
    native.answer('db_objects', () => [{ name: markup, kind: 'table' }]);
    native.answer('db_table', () => ({ columns: [{ name: markup, type: markup, pk: true }], rows: [[markup]], total: 1, editable: true }));
    native.answer('db_test', () => {
      throw new Error(markup);
    });
    click(root.querySelector('[title="โหลดใหม่"]'));
    await settle();
    expect($('db-error')?.firstChild?.textContent).toBe(markup);
    click($('sql-browser')?.querySelector('.db-item'));
    await settle();
    expect(root.querySelector('img')).toBeNull();
    expect(root.querySelector('a')).toBeNull();
    expect($('sql-browser')?.querySelector('.db-item')?.textContent).toBe(`▤ ${markup}`);
    expect($('db-grid')?.querySelector('td:last-child')?.textContent).toBe(markup);
  });

  it('draws only part of a 2,000-row result', async () => {
    const { $, native } = await mounted([appDb]);
    const rows = Array.from({ length: 2000 }, (_, i) => [i, `row ${i}`]);
    native.answer('db_exec', () => ({ columns: ['n', 'text'], rows, affected: null, truncated: true }));
    click($('db-tab-console'));
    await settle();
    const box = $<HTMLTextAreaElement>('db-console')!;
    type(box, 'SELECT * FROM big');
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    await settle();
    expect($('db-result-summary')?.textContent).toBe('2000 แถว (ตัดที่ 2,000 แถว — ใส่ LIMIT)');
    const drawn = $('db-result-rows')!.querySelectorAll('.db-result-row').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(100);
  });
});

describe('data view: cells and hash fields', () => {
  it('edits a cell in place: Enter writes, Escape drops', async () => {
    const { $, native } = await mounted([appDb]);
    native.answer('db_table', () => ({
      columns: [
        { name: 'id', type: 'INTEGER', pk: true },
        { name: 'name', type: 'TEXT', pk: false },
      ],
      rows: [[1, 'Ann']],
      total: 1,
      editable: true,
    }));
    click($('db-filter-apply'));
    await settle();
    const cell = () => $('db-grid')!.querySelector('tbody td:last-child')!;
    cell().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await settle();
    const input = $<HTMLTextAreaElement>('db-cell-input')!;
    expect(input.value).toBe('Ann');
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect($('db-cell-input')).toBeNull();
    cell().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await settle();
    type($('db-cell-input'), 'Anna');
    $('db-cell-input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'db_update_cell').map((c) => c.args)).toEqual([
      { team: 'p1', conn: 'c1', table: 'people', key: { id: 1 }, column: 'name', value: 'Anna' },
    ]);
    expect($('db-foot')?.textContent).toBe('ดับเบิลคลิกที่ช่องเพื่อแก้ · Enter บันทึก · Esc ยกเลิก');
  });

  it('writes a hash field on Enter, once with the leaving that follows, and nothing for a field left unchanged', async () => {
    const { root, $, native } = await mounted([cache]);
    native.answer('db_redis_keys', () => ({ cursor: 0, keys: [{ key: 'user:1', type: 'hash', ttl: -1 }] }));
    native.answer('db_redis_get', () => ({ key: 'user:1', type: 'hash', ttl: -1, value: [['name', 'Ann'], ['age', '30']] }));
    click(root.querySelector('[title="ค้นหา"]'));
    await settle();
    click($('redis-keys')?.querySelector('button'));
    await settle();
    expect($('redis-key-tab')?.textContent).toBe('user:1');
    const [name, age] = [...root.querySelectorAll<HTMLTextAreaElement>('[data-testid=redis-hash-value]')];
    age.dispatchEvent(new FocusEvent('blur'));
    type(name, 'Anna');
    name.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    name.dispatchEvent(new FocusEvent('blur'));
    // Enter on a value left as it was still writes it
    age.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'db_redis_edit').map((c) => c.args)).toEqual([
      { team: 'p1', conn: 'c2', action: 'hset', key: 'user:1', field: 'name', value: 'Anna' },
      { team: 'p1', conn: 'c2', action: 'hset', key: 'user:1', field: 'age', value: '30' },
    ]);
  });
});

describe('data view: MongoDB documents', () => {
  it('counts a collection\'s documents as a plain number and pages through them by 50', async () => {
    const docs: DbConn = { ...cache, id: 'c3', name: 'docs', kind: 'mongodb' };
    const { $, native } = await mounted([docs]);
    native.answer('db_mongo_find', ({ skip }) => ({ docs: Array.from({ length: 50 }, (_, i) => ({ _id: Number(skip) + i })), total: 1234, skip }));
    click($('mongo-browser')?.querySelector('.db-item'));
    await settle();
    expect($('mongo-total')?.textContent).toBe('1234 เอกสาร');
    expect($('mongo-range')?.textContent).toBe('1–50');
    expect($<HTMLButtonElement>('mongo-prev')?.disabled).toBe(true);
    // the range stays with the documents on screen until the next ones arrive
    let arrive: () => void = () => {};
    const answer = ({ skip }: Record<string, unknown>) => ({ docs: Array.from({ length: 50 }, (_, i) => ({ _id: Number(skip) + i })), total: 1234, skip });
    native.answer('db_mongo_find', (args) => new Promise((resolve) => (arrive = () => resolve(answer(args)))));
    click($('mongo-next'));
    await settle();
    expect($('mongo-range')?.textContent).toBe('1–50');
    arrive();
    await settle();
    expect($('mongo-range')?.textContent).toBe('51–100');
    expect(native.calls.filter((c) => c.cmd === 'db_mongo_find').at(-1)?.args).toMatchObject({ collection: 'people', skip: 50, limit: 50 });
  });
});

describe('data view: what the owner is told', () => {
  const pg: DbConn = { ...cache, id: 'c3', name: 'main', kind: 'postgres', host: '10.0.0.5', port: 0, database: 'shop' };

  it('notes where passwords go only for kinds that have one, naming the test copy\'s file', async () => {
    const cases: Array<[DbConn, string | null, string | null]> = [
      [appDb, null, null],
      [cache, null, 'รหัสผ่านเก็บใน keyring ของ Linux เท่านั้น ไม่ถูกเขียนลงไฟล์โปรเจกต์และไม่ถูกส่งออกเมื่อย้ายเครื่อง'],
      [cache, '/tmp/copy/secrets.json', 'สำเนาทดสอบ: รหัสผ่านเก็บในไฟล์ /tmp/copy/secrets.json ของโฟลเดอร์ข้อมูล ไม่ใช่ keyring ไม่ถูกเขียนลงไฟล์โปรเจกต์และไม่ถูกส่งออกเมื่อย้ายเครื่อง'],
    ];
    for (const [conn, file, note] of cases) {
      const { root, $ } = await mounted([conn], {}, {}, file);
      click(root.querySelector('[data-testid=db-conn] [title="แก้ไข"]'));
      await settle();
      expect($('db-password-note')?.textContent ?? null, `${conn.kind} ${file}`).toBe(note);
      document.body.innerHTML = '';
    }
  });

  it('adds under the client\'s text of an unreachable server a Thai line naming host and port, and says why the list is empty', async () => {
    const { root, $, native } = await mounted([appDb, pg]);
    native.answer('db_test', () => {
      throw new Error('Connection refused (os error 111)');
    });
    native.answer('db_objects', () => {
      throw new Error('Connection refused (os error 111)');
    });
    click(root.querySelectorAll('[data-testid=db-conn]')[1]);
    await settle();
    expect($('db-error')?.firstChild?.textContent).toBe('Connection refused (os error 111)');
    expect($('db-error-hint')?.textContent).toBe(
      'เชื่อมต่อ 10.0.0.5:5432 ไม่ได้ — ตรวจว่าเซิร์ฟเวอร์ฐานข้อมูลเปิดอยู่ Host และ Port ถูกต้อง และผู้ใช้กับรหัสผ่านถูก แล้วกด ↻',
    );
    expect($('sql-browser')?.querySelector('.db-objects')?.textContent).toContain('ยังเชื่อมต่อไม่ได้ จึงยังไม่เห็นรายการ');
    // once the server answers, both go
    native.answer('db_test', () => 'เชื่อมต่อได้');
    native.answer('db_objects', () => [{ name: 'people', kind: 'table' }]);
    click(root.querySelector('[title="โหลดใหม่"]'));
    await settle();
    expect([$('db-error'), $('sql-browser')?.textContent?.includes('ยังเชื่อมต่อไม่ได้')]).toEqual([null, false]);
  });

  it('tells the owner to type the file\'s path when there is no picker', async () => {
    const { $ } = await mounted([]);
    click($('db-add'));
    await settle();
    click($('db-pick'));
    await settle();
    expect($('db-pick-error')?.textContent).toBe(noFilePicker);
  });

  it('keeps the shown range and sort mark with the rows on screen until the next page arrives', async () => {
    const { $, native } = await mounted([appDb]);
    const full = Array.from({ length: 100 }, (_, i) => [i + 1]);
    native.answer('db_table', () => ({ columns: [{ name: 'id', type: 'INTEGER', pk: true }], rows: full, total: 250, editable: true }));
    click($('db-filter-apply'));
    await settle();
    let arrive: () => void = () => {};
    native.answer('db_table', () => new Promise((resolve) => (arrive = () => resolve({ columns: [{ name: 'id', type: 'INTEGER', pk: true }], rows: [[101]], total: 250, editable: true }))));
    click($('db-next'));
    await settle();
    expect([$('db-range')?.textContent, $('db-grid')?.querySelector('tbody td:last-child')?.textContent]).toEqual(['1–100', '1']);
    arrive();
    await settle();
    expect([$('db-range')?.textContent, $('db-grid')?.querySelector('tbody td:last-child')?.textContent]).toEqual(['101–101', '101']);
  });
});
