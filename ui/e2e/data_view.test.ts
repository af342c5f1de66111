import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { psql, redis, serversRequired, sqlite, testServers } from './database_servers';
import { drawn, keepScreenshot, launchChromium, patience, startApp, type RunningApp } from './harness';

// Redis database of this file, apart from what other tests keep on the shared server.
const redisDatabase = 5;

let app: RunningApp;
let dataDir = '';
let project = '';
const servers = testServers();
const reachable = Array.isArray(servers) ? null : servers;

beforeAll(async () => {
  project = mkdtempSync(join(tmpdir(), 'velmora-data-'));
  mkdirSync(join(project, 'data'));
  writeFileSync(join(project, '.env'), 'export APP_DB="./data/app.db"\nsecret_url=postgres://nobody@h/x\n');
  sqlite(join(project, 'data/app.db'), 'CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, note TEXT)');
  sqlite(join(project, 'data/app.db'), "INSERT INTO people (name, note) VALUES ('Ann', NULL), ('Bo', 'ลูกค้าประจำ'), ('Cy', '<b>bold</b>')");
  app = await startApp((dir) => {
    dataDir = dir;
    mkdirSync(dir, { recursive: true });
    const team = { id: 'data0001', name: 'Data', cwd: project, boss_id: 'b1', agents: [{ id: 'b1', name: 'Boss', color: '#7c8cff' }] };
    writeFileSync(join(dir, 'config.json'), JSON.stringify({ teams: [team], mcp_servers: [], settings: {} }));
  });
});

afterAll(async () => {
  await app?.stop();
});

interface SavedConn {
  id: string;
  name: string;
  kind: string;
  [key: string]: unknown;
}

function savedConnections(): SavedConn[] {
  const config = JSON.parse(readFileSync(join(dataDir, 'config.json'), 'utf8'));
  return config.teams[0].dbs ?? [];
}

/** Fills the connection editor for a server and saves it. */
async function addServer(page: Page, fields: { name: string; kind: string; port: number; user?: string; password?: string; database?: string }) {
  await page.getByTestId('db-add').click();
  const editor = page.getByTestId('db-editor');
  await editor.getByTestId('db-name').fill(fields.name);
  await editor.getByTestId('db-kind').selectOption(fields.kind);
  await editor.getByTestId('db-host').fill('127.0.0.1');
  await editor.getByTestId('db-port').fill(String(fields.port));
  if (fields.user) await editor.getByTestId('db-user').fill(fields.user);
  if (fields.password) await editor.getByTestId('db-password').fill(fields.password);
  if (fields.database) await editor.getByTestId('db-database').fill(fields.database);
  await editor.getByTestId('db-save').click();
  await editor.waitFor({ state: 'detached' });
}

async function openConnection(page: Page, name: string) {
  await page.getByTestId('db-conn').filter({ hasText: name }).click();
}

/** A page of the application on its data view; page errors, with their stacks, gather in `errors`. */
async function openDataView(browser: Awaited<ReturnType<typeof launchChromium>>) {
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message + ' ' + (error.stack ?? '')));
  await page.goto(app.address);
  await page.getByTestId('room').waitFor();
  await page.getByRole('button', { name: '▤ ข้อมูล', exact: true }).click();
  return { page, errors };
}

describe('the data view against the real binary', () => {
  it('adds connections from the project files and the editor, with passwords kept out of the configuration', async () => {
    const browser = await launchChromium();
    try {
      const { page, errors } = await openDataView(browser);
      await page.getByTestId('db-empty').waitFor();

      // .env names the file that the folder scan finds too: one proposal.
      const proposals = page.getByTestId('db-proposals').getByRole('button');
      await expect.poll(() => proposals.allTextContents()).toEqual(['＋ app_db (sqlite)']);
      await proposals.first().click();
      await expect.poll(() => savedConnections().map((c) => [c.name, c.kind, c.path])).toEqual([['app_db', 'sqlite', './data/app.db']]);

      const ports = reachable ?? { pgPort: 5432, pgUser: 'postgres', pgPassword: '', redisPort: 6379, redisPassword: '', mongoPort: 27017 };
      // A server that trusts loopback logins ignores the password, so one is always given here.
      const pgPassword = ports.pgPassword || 'unused-by-trust';
      // Without a database the server would take the one named after the user, which the test server does not have.
      await addServer(page, { name: 'shop', kind: 'postgres', port: ports.pgPort, user: ports.pgUser, password: pgPassword, database: 'postgres' });
      await addServer(page, { name: 'cache', kind: 'redis', port: ports.redisPort, password: ports.redisPassword || undefined, database: String(redisDatabase) });
      await addServer(page, { name: 'docs', kind: 'mongodb', port: ports.mongoPort, database: 'velmora_e2e' });

      const saved = savedConnections();
      expect(saved.map((c) => c.name)).toEqual(['app_db', 'shop', 'cache', 'docs']);
      const shop = saved.find((c) => c.name === 'shop')!;
      expect(shop).toMatchObject({ kind: 'postgres', host: '127.0.0.1', port: ports.pgPort, user: ports.pgUser });
      expect(saved.find((c) => c.name === 'cache')).toMatchObject({ port: ports.redisPort, database: String(redisDatabase) });
      expect(readFileSync(join(dataDir, 'config.json'), 'utf8')).not.toContain(pgPassword);
      const secrets = JSON.parse(readFileSync(join(dataDir, 'secrets.json'), 'utf8'));
      // The password is kept with the address it was saved for, so that a connection whose
      // address a project file changed never sends it elsewhere.
      expect(JSON.parse(secrets[shop.id])).toEqual({
        velmora_password: pgPassword,
        saved_for: ['postgres', '127.0.0.1', ports.pgPort, ports.pgUser, shop.database],
      });
      await keepScreenshot(page, 'data-connections.png');
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }
  });

  it('browses and edits SQLite, PostgreSQL, Redis and MongoDB data', async (context) => {
    const browser = await launchChromium();
    try {
      const { page, errors } = await openDataView(browser);

      // SQLite: the first connection opens at once on its first table.
      const sql = page.getByTestId('sql-browser');
      const failure = page.getByTestId('db-error');
      const firstAnswer = async () => ((await failure.count()) > 0 ? await failure.textContent() : await sql.getByTestId('db-test').textContent());
      await expect.poll(firstAnswer).not.toBe('');
      if (!reachable) {
        const missing = (servers as string[]).join(', ');
        if (serversRequired()) throw new Error(`${missing} not set: the test servers did not start`);
        context.skip(`${missing} not set (source scripts/servers/start.sh)`);
      }
      expect(await sql.getByTestId('db-test').textContent()).toBe('เชื่อมต่อได้ · 1 ตาราง');
      const grid = sql.getByTestId('db-grid');
      await expect.poll(() => grid.locator('tbody tr').count()).toBe(3);
      // values stay text: the markup in a cell is not rendered
      expect(await grid.locator('b').count()).toBe(0);
      await expect.poll(() => grid.locator('tbody tr').nth(2).textContent()).toContain('<b>bold</b>');
      await grid.locator('tbody tr').nth(1).locator('td').nth(2).dblclick();
      await page.keyboard.type('Bea');
      await page.keyboard.press('Enter');
      await expect.poll(() => sqlite(join(project, 'data/app.db'), 'SELECT name FROM people WHERE id = 2')).toEqual([['Bea']]);
      await expect.poll(() => grid.locator('tbody tr').nth(1).textContent()).toContain('Bea');
      await keepScreenshot(page, 'data-sqlite.png');

      // PostgreSQL: a query in the console, and a result cut at 2,000 rows that still scrolls.
      psql(reachable, "DROP TABLE IF EXISTS orders_e2e; CREATE TABLE orders_e2e (id serial PRIMARY KEY, item text, qty int); INSERT INTO orders_e2e (item, qty) VALUES ('apple', 3), ('pear', 5), ('plum', 1);");
      await openConnection(page, 'shop');
      await page.getByTestId('db-tab-console').click();
      const console_ = page.getByTestId('db-console');
      await console_.fill('SELECT item, qty FROM orders_e2e ORDER BY id');
      await console_.press('Control+Enter');
      await expect.poll(() => page.getByTestId('db-result-summary').textContent()).toBe('3 แถว');
      expect(await page.getByTestId('db-result-rows').textContent()).toContain('pear');
      await console_.fill('SELECT g, md5(g::text) FROM generate_series(1, 5000) g');
      await page.getByTestId('db-run').click();
      await expect.poll(() => page.getByTestId('db-result-summary').textContent()).toBe('2000 แถว (ตัดที่ 2,000 แถว — ใส่ LIMIT)');
      expect(await page.getByTestId('db-result-rows').locator('.db-result-row').count()).toBeLessThan(200);
      await page.getByTestId('db-result-rows').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await expect.poll(() => page.getByTestId('db-result-rows').textContent()).toContain('2000');
      await keepScreenshot(page, 'data-postgres.png');

      // Redis: a page of keys, and a hash field changed in place.
      redis(reachable, redisDatabase, 'FLUSHDB');
      redis(reachable, redisDatabase, 'EVAL', "for i = 1, 600 do redis.call('SET', 'e2e:k:' .. i, i) end", '0');
      redis(reachable, redisDatabase, 'HSET', 'e2e:user:1', 'name', 'Ann', 'age', '30');
      await openConnection(page, 'cache');
      const keys = page.getByTestId('redis-keys');
      await expect.poll(() => keys.getByRole('button').count()).toBeGreaterThan(0);
      // Further keys come in below the place the owner scrolled to, not with a jump to the end.
      const more = page.getByTestId('redis-more');
      const scrolled = () => keys.evaluate((el) => ({ top: el.scrollTop, height: el.scrollHeight, rows: el.querySelectorAll('.db-item').length }));
      // rows are measured once drawn, so the end moves a little until the last rows have been drawn
      let atEnd = await scrolled();
      for (let step = 0; step < 20; step++) {
        await keys.evaluate((el) => (el.scrollTop = el.scrollHeight));
        await drawn(page);
        const now = await scrolled();
        if (now.top === atEnd.top && now.height === atEnd.height) break;
        atEnd = now;
      }
      expect(atEnd.top).toBeGreaterThan(0);
      await more.click();
      await expect.poll(async () => (await scrolled()).height).toBeGreaterThan(atEnd.height);
      expect(Math.abs((await scrolled()).top - atEnd.top)).toBeLessThan(100);
      // All 601 keys listed: still only the rows near the window are drawn. Every step of "*"
      // brings keys or ends the scan, so each click is answered by a longer list or no button.
      for (let step = 0; step < 40 && (await more.count()) > 0; step++) {
        const height = (await scrolled()).height;
        await more.click();
        await expect.poll(async () => (await more.count()) === 0 || (await scrolled()).height > height).toBe(true);
      }
      expect(await more.count()).toBe(0);
      expect((await scrolled()).rows).toBeLessThan(150);
      // A new search starts at the top of its list.
      await page.getByTestId('redis-pattern').press('Enter');
      await expect.poll(async () => (await scrolled()).top).toBe(0);
      await page.getByTestId('redis-pattern').fill('e2e:user:*');
      // the search's answer starts a new list
      await keys.evaluate((el) => ((el as { replaced?: boolean }).replaced = false));
      await page.getByTestId('redis-pattern').press('Enter');
      await expect.poll(() => keys.evaluate((el) => (el as { replaced?: boolean }).replaced !== false)).toBe(true);
      // A pattern may need several scan steps to reach the key, and a step that finds no key
      // changes nothing on the page: each step is given twice as long as the one before to
      // bring the key, so on a slow machine the next click does not keep cutting a step short.
      const userKey = keys.getByRole('button', { name: /e2e:user:1/ });
      for (let pause = 200; (await userKey.count()) === 0; pause *= 2) {
        expect(pause, 'the search never reached e2e:user:1').toBeLessThan(patience);
        await more.click();
        await userKey.waitFor({ timeout: pause }).catch(() => undefined);
      }
      await userKey.click();
      const name = page.getByTestId('redis-hash').locator('tr', { hasText: 'name' }).getByTestId('redis-hash-value');
      await expect.poll(() => name.inputValue()).toBe('Ann');
      await name.fill('Anna');
      await name.press('Enter');
      await expect.poll(() => redis(reachable, redisDatabase, 'HGET', 'e2e:user:1', 'name')).toBe('Anna');
      await keepScreenshot(page, 'data-redis.png');

      // MongoDB: documents added through the console, found by a filter and saved from the editor.
      const collection = `users_${Date.now()}`;
      await openConnection(page, 'docs');
      await page.getByTestId('db-tab-console').click();
      // The stand-in does not give a document without _id one of its own, as a real server does.
      const documents = [
        { _id: { $oid: '65a000000000000000000001' }, name: 'Ann', age: 31 },
        { _id: { $oid: '65a000000000000000000002' }, name: 'Bo', age: 25 },
      ];
      await page.getByTestId('db-console').fill(JSON.stringify({ insert: collection, documents }));
      await page.getByTestId('db-run').click();
      await expect.poll(() => page.getByTestId('db-result').textContent()).toContain('"n": 2');
      await page.locator('.db-objects').getByRole('button', { name: collection }).click();
      await page.getByTestId('mongo-filter').fill('{"age": {"$gt": 30}}');
      await page.getByTestId('mongo-filter').press('Enter');
      await expect.poll(() => page.getByTestId('mongo-total').textContent()).toBe('1 เอกสาร');
      await page.getByTestId('mongo-docs').locator('.db-doc').first().click();
      const editor = page.getByTestId('mongo-editor-text');
      const text = await editor.inputValue();
      expect(text).toContain('"$oid"');
      await editor.fill(text.replace('"Ann"', '"Anna"'));
      await editor.press('Control+s');
      await page.getByTestId('mongo-editor').waitFor({ state: 'detached' });
      await expect.poll(() => page.getByTestId('mongo-docs').textContent()).toContain('"name":"Anna"');
      await keepScreenshot(page, 'data-mongodb.png');
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }
  });

  it('edits and deletes exactly the row an integer past 2^53 names', async () => {
    const file = join(project, 'data/app.db');
    sqlite(file, 'CREATE TABLE big (id INTEGER PRIMARY KEY, note TEXT, r REAL)');
    sqlite(file, "INSERT INTO big VALUES (9007199254740992, 'first', 1.0), (9007199254740993, 'second', 2.5)");
    // read back as texts: the checking side must not round either
    const stored = () => sqlite(file, 'SELECT CAST(id AS TEXT), note, typeof(r) FROM big ORDER BY id');
    const browser = await launchChromium();
    try {
      const { page, errors } = await openDataView(browser);
      const sql = page.getByTestId('sql-browser');
      await sql.locator('.db-objects').getByRole('button', { name: 'big' }).click();
      const rows = sql.getByTestId('db-grid').locator('tbody tr');
      await expect.poll(() => rows.count()).toBe(2);
      // the first cell is the row's tools
      expect(await rows.nth(1).locator('td').nth(1).textContent()).toBe('9007199254740993');
      expect(await rows.nth(0).locator('td').nth(3).textContent()).toBe('1.0');

      await rows.nth(1).locator('td').nth(2).dblclick();
      await page.keyboard.type('changed');
      await page.keyboard.press('Enter');
      await expect.poll(stored).toEqual([
        ['9007199254740992', 'first', 'real'],
        ['9007199254740993', 'changed', 'real'],
      ]);
      page.once('dialog', (dialog) => void dialog.accept());
      await rows.nth(1).getByRole('button').click();
      await expect.poll(stored).toEqual([['9007199254740992', 'first', 'real']]);
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }
  });
});
