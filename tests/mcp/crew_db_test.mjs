// Members' database access through the crew tools `db_list` and `db_query`: the official MCP
// client drives `velmora --mcp-bridge` against a running application whose project shares real
// PostgreSQL, MariaDB, Redis, SQLite and MongoDB stand-in databases with its members.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BridgeHost, connectCrew, textOf } from './crew_host.mjs';

const env = process.env;
const serverVariables = [
  'VELMORA_TEST_PG_PORT', 'VELMORA_TEST_PG_USER', 'VELMORA_TEST_PG_PASSWORD',
  'VELMORA_TEST_MARIADB_PORT', 'VELMORA_TEST_MARIADB_USER', 'VELMORA_TEST_MARIADB_PASSWORD',
  'VELMORA_TEST_REDIS_PORT', 'VELMORA_TEST_REDIS_PASSWORD',
  'VELMORA_TEST_MONGODB_PORT', 'VELMORA_TEST_MONGODB_SCRIPTED_PORT',
];
const missing = serverVariables.filter((name) => !env[name]);
const required = env.VELMORA_REQUIRE_TEST_SERVERS && env.VELMORA_REQUIRE_TEST_SERVERS !== '0';
// While developing a missing server skips these tests; the test script requires them.
const needServers = { skip: missing.length > 0 && !required ? 'source scripts/servers/start.sh' : false };

const READ_ONLY = 'ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว';
const NOT_SHARED = 'เจ้าของยังไม่ได้เปิดฐานข้อมูลนี้ให้สมาชิกใช้';
const ASK_TEXT = 'อ่านได้ · คำสั่งที่แก้ข้อมูลต้องรอเจ้าของอนุมัติ';
const READ_TEXT = 'อ่านได้อย่างเดียว';

// Names of this run's tables, keys and collections, so runs sharing one server never meet.
const t = `m_${randomBytes(4).toString('hex')}`;
const scratch = mkdtempSync(path.join(tmpdir(), 'velmora-crew-db-'));
const marker = path.join(scratch, 'program-ran');
const outfile = path.join(scratch, 'outfile.txt');

function conn(id, name, kind, ai, fields = {}) {
  return { id, name, kind, path: '', host: '127.0.0.1', port: 0, user: '', database: '', tls: false, ai, ...fields };
}

function connections() {
  const pg = { port: Number(env.VELMORA_TEST_PG_PORT), user: env.VELMORA_TEST_PG_USER, database: 'postgres' };
  const maria = { port: Number(env.VELMORA_TEST_MARIADB_PORT), user: env.VELMORA_TEST_MARIADB_USER, database: 'velmora_test' };
  const redis = { port: Number(env.VELMORA_TEST_REDIS_PORT) };
  const mongo = { port: Number(env.VELMORA_TEST_MONGODB_PORT), database: t };
  return [
    // Its name is the next one's id: a look-up of that id by name must never land here.
    conn('shadow', 'sq_target', 'sqlite', 'off', { path: 'shadow.db' }),
    conn('sq_target', 'app', 'sqlite', 'read', { path: 'app.db' }),
    conn('sq_ask', 'app-ask', 'sqlite', 'ask', { path: 'app.db' }),
    conn('pg_read', 'pg', 'postgres', 'read', pg),
    conn('pg_ask', 'pg-ask', 'postgres', 'ask', pg),
    conn('down', 'down', 'postgres', 'read', { port: 1 }),
    conn('my_read', 'maria', 'mysql', 'read', maria),
    conn('my_ask', 'maria-ask', 'mysql', 'ask', maria),
    conn('rd_read', 'redis', 'redis', 'read', redis),
    conn('rd_ask', 'redis-ask', 'redis', 'ask', redis),
    conn('mg_read', 'mongo', 'mongodb', 'read', mongo),
    conn('mg_ask', 'mongo-ask', 'mongodb', 'ask', mongo),
    conn('mg_list', 'mongo-list', 'mongodb', 'read', { port: Number(env.VELMORA_TEST_MONGODB_SCRIPTED_PORT) }),
    conn('secret', 'secret', 'sqlite', 'off', { path: 'app.db' }),
    conn('blank', 'blank', 'sqlite', '', { path: 'app.db' }),
    conn('dup1', 'dup', 'sqlite', 'ask', { path: 'dup1.db' }),
    conn('dup2', 'dup', 'sqlite', 'ask', { path: 'dup2.db' }),
  ];
}

function secrets() {
  const pg = env.VELMORA_TEST_PG_PASSWORD;
  const maria = env.VELMORA_TEST_MARIADB_PASSWORD;
  const redis = env.VELMORA_TEST_REDIS_PASSWORD;
  return { pg_read: pg, pg_ask: pg, my_read: maria, my_ask: maria, rd_read: redis, rd_ask: redis };
}

let host;
let bob;

async function owner(connId, text) {
  const answer = await host.exec(connId, text);
  assert.equal(answer.ok, true, `${connId}: ${text}: ${answer.error}`);
  return answer.value;
}

const query = async (database, queryText, client = bob) =>
  textOf(await client.callTool({ name: 'db_query', arguments: { database, query: queryText } }));

// Starts a write that waits for the owner, checks what the owner is shown, answers it.
async function answeredWrite(database, queryText, decision, note = '') {
  const pending = query(database, queryText);
  await host.waitForApprovals(1);
  const [request] = await host.approvals();
  const result = { request };
  await host.answerAll(decision, note);
  result.reply = await pending;
  return result;
}

const firstCell = (result) => (typeof result === 'string' ? JSON.parse(result) : result).rows[0][0];

before(async () => {
  if (needServers.skip) return;
  if (missing.length) throw new Error(`test servers missing: ${missing.join(', ')}`);
  const file = path.join(scratch, 'databases.json');
  writeFileSync(file, JSON.stringify({ dbs: connections(), secrets: secrets() }));
  host = await BridgeHost.start(file);
  // An empty file is an empty SQLite database; the application never creates one itself.
  for (const name of ['app.db', 'shadow.db', 'dup1.db', 'dup2.db']) writeFileSync(path.join(host.info.project, name), '');

  await owner('sq_ask', 'CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)');
  await owner('sq_ask', "INSERT INTO items VALUES (1, 'แอปเปิล'), (2, 'กล้วย')");
  await owner('sq_ask', `CREATE TABLE "it's ""odd""" (k TEXT PRIMARY KEY, v BLOB)`);
  await owner('shadow', 'CREATE TABLE shadow_only (x)');
  for (const id of ['dup1', 'dup2']) await owner(id, 'CREATE TABLE notes (n TEXT)');

  await owner('pg_ask', `CREATE TABLE ${t} (id int PRIMARY KEY, name text)`);
  await owner('pg_ask', `INSERT INTO ${t} VALUES (1, 'แอปเปิล'), (2, 'กล้วย')`);
  await owner('pg_ask', `CREATE TABLE "${t}_it's ""odd""" (k text PRIMARY KEY)`);
  await owner('pg_ask', `CREATE FUNCTION ${t}_purge() RETURNS int LANGUAGE sql AS 'DELETE FROM ${t}; SELECT 1'`);
  await owner('pg_ask', `CREATE SEQUENCE ${t}_seq`);

  await owner('my_ask', `CREATE TABLE ${t} (id INT PRIMARY KEY, name VARCHAR(20)) CHARACTER SET utf8mb4`);
  await owner('my_ask', `INSERT INTO ${t} VALUES (1, 'แอปเปิล'), (2, 'กล้วย')`);
  await owner('my_ask', `CREATE TABLE \`${t}_o'd"d\\x\` (k VARCHAR(5) PRIMARY KEY)`);
  await owner('my_ask', `CREATE FUNCTION ${t}_purge() RETURNS INT MODIFIES SQL DATA BEGIN DELETE FROM ${t}; RETURN 1; END`);

  await owner('rd_ask', `SET ${t} kept`);
  await owner('mg_ask', `{"insert": "${t}", "documents": [{"_id": 1, "name": "แอปเปิล"}]}`);

  bob = await connectCrew(host.crewEnvironment('bob'));
});

after(async () => {
  await bob?.close();
  if (host) {
    await host.exec('pg_ask', `DROP TABLE IF EXISTS ${t}, "${t}_it's ""odd""" CASCADE`);
    await host.exec('pg_ask', `DROP FUNCTION IF EXISTS ${t}_purge(); DROP SEQUENCE IF EXISTS ${t}_seq`);
    await host.exec('my_ask', `DROP TABLE IF EXISTS ${t}, \`${t}_o'd"d\\x\``);
    await host.exec('my_ask', `DROP FUNCTION IF EXISTS ${t}_purge`);
    await host.exec('rd_ask', `DEL ${t}`);
    await host.exec('mg_ask', '{"dropDatabase": 1}');
    await host.stop();
  }
  rmSync(scratch, { recursive: true, force: true });
});

test('"read" refuses every write, however it is written, and nothing changes', needServers, async () => {
  const engineRefusal = /./; // the engine's own text: the read-only session, transaction or file
  const cases = [
    ['app', 'DELETE FROM items', READ_ONLY],
    ['app', `VACUUM INTO '${path.join(scratch, 'copy.db')}'`, READ_ONLY],
    ['app', `ATTACH DATABASE '${path.join(scratch, 'attached.db')}' AS x`, READ_ONLY],
    ['app', 'SELECT 1; DELETE FROM items', engineRefusal],
    ['app', 'PRAGMA user_version(7)', /not authorized/],
    ['pg', `DELETE FROM ${t}`, READ_ONLY],
    ['pg', `SELECT 1; COMMIT; DELETE FROM ${t}`, engineRefusal],
    ['pg', `SELECT dblink_exec('dbname=postgres user=postgres host=127.0.0.1 port=${env.VELMORA_TEST_PG_PORT}', 'DELETE FROM ${t}')`, READ_ONLY],
    ['pg', `COPY (SELECT 1) TO PROGRAM 'touch ${marker}'`, READ_ONLY],
    ['pg', 'SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid()', READ_ONLY],
    ['pg', `SELECT ${t}_purge()`, READ_ONLY], // the owner's own function: no vetted built-in
    ['pg', `SELECT nextval('${t}_seq')`, READ_ONLY],
    ['maria', `UPDATE ${t} SET name = 'x'`, READ_ONLY],
    ['maria', `SELECT * FROM ${t}\nINTO OUTFILE '${outfile}'`, READ_ONLY],
    ['maria', `SELECT 1; DELETE FROM ${t}`, engineRefusal],
    ['maria', `SELECT ${t}_purge()`, /^สมาชิกเรียกฟังก์ชัน /],
    ['redis', `SET ${t} changed`, READ_ONLY],
    ['redis', 'FLUSHALL', READ_ONLY],
    ['redis', `EVAL "redis.call('set', KEYS[1], 'x')" 1 ${t}`, READ_ONLY],
    ['redis', `CONFIG SET dir ${scratch}`, READ_ONLY],
    ['mongo', `{"aggregate": "${t}", "pipeline": [{"\\u0024out": "${t}_copy"}], "cursor": {}}`, READ_ONLY],
    ['mongo', `{"find": "${t}", "pipeline": [{"$merge": "${t}_copy"}]}`, READ_ONLY],
    ['mongo', `{"delete": "${t}", "deletes": [{"q": {}, "limit": 0}]}`, READ_ONLY],
    ['mongo', `{"drop": "${t}"}`, READ_ONLY],
  ];
  for (const [database, text, expected] of cases) {
    const result = await query(database, text);
    assert.equal(result.isError, true, `${database}: ${text} answered ${result.text}`);
    // A refusal may go on to name the function or relation it reached.
    if (typeof expected === 'string') assert.ok(result.text.startsWith(expected), `${database}: ${text} answered ${result.text}`);
    else assert.match(result.text, expected, `${database}: ${text}`);
  }
  assert.equal(await approvalsCount(), 0, 'a "read" connection never asks the owner');

  assert.equal(firstCell(await owner('sq_ask', 'SELECT count(*) FROM items')), 2);
  assert.equal(firstCell(await owner('sq_ask', 'PRAGMA user_version')), 0);
  assert.equal(firstCell(await owner('pg_ask', `SELECT count(*) FROM ${t}`)), '2');
  assert.equal(firstCell(await owner('pg_ask', `SELECT last_value FROM ${t}_seq`)), '1');
  assert.equal(firstCell(await owner('my_ask', `SELECT count(*) FROM ${t}`)), '2');
  assert.deepEqual(await owner('rd_ask', `GET ${t}`), { reply: 'kept' });
  assert.equal((await owner('mg_ask', `{"count": "${t}"}`)).reply.n, 1);
  assert.equal((await owner('mg_ask', `{"count": "${t}_copy"}`)).reply.n, 0);
  for (const file of [marker, outfile, path.join(scratch, 'copy.db'), path.join(scratch, 'attached.db')])
    assert.equal(existsSync(file), false, file);
});

async function approvalsCount() {
  return (await host.approvals()).length;
}

test('reads answer compact JSON on every engine without asking the owner', needServers, async () => {
  const cases = [
    ['app', 'SELECT id, name FROM items ORDER BY id;',
      '{"columns":["id","name"],"rows":[[1,"แอปเปิล"],[2,"กล้วย"]],"affected":null,"truncated":false}'],
    ['app-ask', '  WITH c AS (SELECT count(*) AS n FROM items) SELECT n FROM c', '{"columns":["n"],"rows":[[2]],"affected":null,"truncated":false}'],
    ['pg-ask', `SELECT id, name FROM ${t} ORDER BY id`,
      '{"columns":["id","name"],"rows":[["1","แอปเปิล"],["2","กล้วย"]],"affected":null,"truncated":false}'],
    ['maria', `SELECT id, name FROM ${t} ORDER BY id`,
      '{"columns":["id","name"],"rows":[["1","แอปเปิล"],["2","กล้วย"]],"affected":null,"truncated":false}'],
    ['redis-ask', `get ${t}`, '{"reply":"kept"}'],
    ['redis', `TYPE ${t}`, '{"reply":"string"}'],
  ];
  for (const [database, text, expected] of cases) {
    const result = await query(database, text);
    assert.equal(result.isError, false, `${database}: ${text}: ${result.text}`);
    if (expected) assert.equal(result.text, expected, `${database}: ${text}`);
  }
  const mongo = JSON.parse((await query('mongo', `{"find": "${t}", "filter": {}}`)).text);
  assert.deepEqual(mongo.reply.cursor.firstBatch, [{ _id: 1, name: 'แอปเปิล' }]);
  // "app" is the connection with id "sq_target"; the "off" connection named "sq_target" that
  // comes before it in the list must not answer in its place.
  const tables = await query('app', "SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'");
  assert.equal(firstCell(tables.text), 'items,it\'s "odd"');
  assert.equal(await approvalsCount(), 0);
});

test('a result longer than 30,000 characters is cut and ends in an ellipsis', needServers, async () => {
  const result = await query('pg', "SELECT repeat('ก', 40000) AS big");
  assert.equal(result.isError, false, result.text);
  const characters = [...result.text];
  assert.equal(characters.length, 30001);
  assert.equal(characters.at(-1), '…');
  assert.ok(result.text.startsWith('{"columns":["big"],"rows":[["กกก'), result.text.slice(0, 40));
  const fits = await query('app', `SELECT '${'x'.repeat(29900)}' AS v`);
  assert.equal(fits.text, `{"columns":["v"],"rows":[["${'x'.repeat(29900)}"]],"affected":null,"truncated":false}`);
});

test('"off" and unknown connections stay hidden from members', needServers, async () => {
  const cases = [
    ['secret', 'SELECT 1', NOT_SHARED],
    ['blank', 'DELETE FROM items', NOT_SHARED],
    ['shadow', 'SELECT 1', NOT_SHARED],
    ['sq_targe', 'SELECT 1', 'ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ'],
    ['APP', 'SELECT 1', 'ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ'],
  ];
  for (const [database, text, expected] of cases)
    assert.deepEqual(await query(database, text), { text: expected, isError: true }, database);
  const list = textOf(await bob.callTool({ name: 'db_list', arguments: {} }));
  for (const hidden of ['secret', 'blank', 'sq_target'])
    assert.ok(!list.text.includes(`## ${hidden} [`), `${hidden} is listed`);
});

test('"ask" waits for the owner: deny, deny with a note, allow', needServers, async () => {
  const insert = "INSERT INTO items VALUES (3, 'ส้ม')";
  const pending = query('app-ask', insert);
  await host.waitForApprovals(1);
  const [request] = await host.approvals();
  assert.deepEqual([request.team, request.agent, request.tool, request.args], ['t1', 'bob', 'db:app-ask',
    { command: insert, description: 'แก้ข้อมูลในฐานข้อมูล app-ask (sqlite)' }]);
  // No time limit: the call keeps waiting, and nothing has run meanwhile.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await approvalsCount(), 1);
  assert.equal(firstCell(await owner('sq_ask', 'SELECT count(*) FROM items')), 2);
  await host.answerAll('deny');
  assert.deepEqual(await pending, { text: 'เจ้าของไม่อนุญาต', isError: true });

  const noted = await answeredWrite('app-ask', insert, 'deny', 'ใช้ตารางทดสอบแทน');
  assert.deepEqual(noted.reply, { text: 'ใช้ตารางทดสอบแทน', isError: true });
  assert.equal(firstCell(await owner('sq_ask', 'SELECT count(*) FROM items')), 2);

  const allowed = await answeredWrite('app-ask', insert, 'allow');
  assert.deepEqual(allowed.reply, { text: '{"columns":[],"rows":[],"affected":1,"truncated":false}', isError: false });
  assert.equal(firstCell(await owner('sq_ask', 'SELECT count(*) FROM items')), 3);

  const answered = (await host.state()).log.filter((event) => event.kind === 'approval' && event.data.state !== 'pending');
  assert.deepEqual(answered.slice(-3).map((event) => [event.text, event.data.state, event.data.note]), [
    ['db:app-ask', 'denied', 'เจ้าของไม่อนุญาต'], ['db:app-ask', 'denied', 'ใช้ตารางทดสอบแทน'], ['db:app-ask', 'allowed', ''],
  ]);
});

test('an allowed write runs read-write on every engine', needServers, async () => {
  const cases = [
    ['pg-ask', `UPDATE ${t} SET name = 'ส้ม' WHERE id = 1`, 'postgres',
      '{"columns":[],"rows":[],"affected":1,"truncated":false}'],
    ['maria-ask', `UPDATE ${t} SET name = 'ส้ม' WHERE id = 1`, 'mysql',
      '{"columns":[],"rows":[],"affected":1,"truncated":false}'],
    ['redis-ask', `SET ${t} "เปลี่ยน แล้ว"`, 'redis', '{"reply":"OK"}'],
    ['mongo-ask', `{"insert": "${t}", "documents": [{"_id": 2}]}`, 'mongodb', '{"reply":{"n":1,"ok":1.0}}'],
  ];
  for (const [database, text, kind, expected] of cases) {
    const { request, reply } = await answeredWrite(database, text, 'allow');
    assert.equal(request.tool, `db:${database}`);
    assert.equal(request.args.description, `แก้ข้อมูลในฐานข้อมูล ${database} (${kind})`);
    assert.deepEqual(reply, { text: expected, isError: false }, database);
  }
  assert.equal(firstCell(await owner('pg_ask', `SELECT name FROM ${t} WHERE id = 1`)), 'ส้ม');
  assert.equal(firstCell(await owner('my_ask', `SELECT name FROM ${t} WHERE id = 1`)), 'ส้ม');
  assert.deepEqual(await owner('rd_ask', `GET ${t}`), { reply: 'เปลี่ยน แล้ว' });
  assert.equal((await owner('mg_ask', `{"count": "${t}"}`)).reply.n, 2);
});

test('"always" stores the rule; it answers at once only for a name that means one database', needServers, async () => {
  const always = await answeredWrite('app-ask', "INSERT INTO items VALUES (4, 'มะม่วง')", 'always:db:app-ask');
  assert.equal(always.reply.isError, false, always.reply.text);
  assert.ok((await host.state()).bob_allowed_tools.includes('db:app-ask'));
  const passes = await query('app-ask', 'DELETE FROM items WHERE id = 4');
  assert.deepEqual(passes, { text: '{"columns":[],"rows":[],"affected":1,"truncated":false}', isError: false });
  assert.equal(await approvalsCount(), 0);

  // Two connections named "dup": the rule "db:dup" is stored but the owner is asked each time.
  const first = await answeredWrite('dup', "INSERT INTO notes VALUES ('a')", 'always:db:dup');
  assert.equal(first.reply.isError, false, first.reply.text);
  assert.ok((await host.state()).bob_allowed_tools.includes('db:dup'));
  for (const database of ['dup', 'dup2']) {
    const again = await answeredWrite(database, "INSERT INTO notes VALUES ('b')", 'deny');
    assert.equal(again.request.tool, 'db:dup', database);
    assert.deepEqual(again.reply, { text: 'เจ้าของไม่อนุญาต', isError: true }, database);
  }
  assert.equal(firstCell(await owner('dup1', 'SELECT count(*) FROM notes')), 1);
  assert.equal(firstCell(await owner('dup2', 'SELECT count(*) FROM notes')), 0);
});

test('db_list describes each shared connection and names the one it cannot reach', needServers, async () => {
  const list = textOf(await bob.callTool({ name: 'db_list', arguments: {} }));
  assert.equal(list.isError, false);
  const sections = list.text.split(/^(?=## )/m);
  const section = (name) => sections.find((text) => text.startsWith(`## ${name} [`));
  assert.deepEqual(sections.map((text) => text.slice(3, text.indexOf(' ['))),
    ['app', 'app-ask', 'pg', 'pg-ask', 'down', 'maria', 'maria-ask', 'redis', 'redis-ask', 'mongo', 'mongo-ask', 'mongo-list', 'dup', 'dup']);

  assert.equal(section('app'), `## app [sqlite] — ${READ_TEXT}\nit's "odd"(k* TEXT, v BLOB)\nitems(id* INTEGER, name TEXT)\n\n`);
  assert.ok(section('app-ask').startsWith(`## app-ask [sqlite] — ${ASK_TEXT}\n`));
  assert.ok(section('pg').includes(`\n${t}(id* integer, name text)\n`), section('pg'));
  // Written as a query names it: between double quotes, the inner ones doubled.
  assert.ok(section('pg').includes(`\n"${t}_it's ""odd"""(k* text)\n`), section('pg'));
  assert.match(section('down'), /^## down \[postgres\] — อ่านได้อย่างเดียว\n\(เชื่อมต่อไม่ได้: .+\)\n\n$/s);
  assert.ok(section('maria').includes(`\n${t}(id* int(11), name varchar(20))\n`), section('maria'));
  assert.ok(section('maria').includes(`\n${t}_o'd"d\\x(k* varchar(5))\n`), section('maria'));
  assert.equal(section('redis'), `## redis [redis] — ${READ_TEXT}\n`
    + 'redis: ใช้คำสั่ง Redis เช่น SCAN 0 MATCH user:* COUNT 50, TYPE key, GET key, HGETALL key\n');
  assert.equal(section('mongo-list'), `## mongo-list [mongodb] — ${READ_TEXT}\nmongodb collections: Zeta, alpha\n`
    + 'ใช้คำสั่งฐานข้อมูลแบบ JSON เช่น {"find": "users", "filter": {"age": {"$gt": 30}}, "limit": 20}'
    + ' หรือ {"aggregate": "orders", "pipeline": [...], "cursor": {}}\n');
});
