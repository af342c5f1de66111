// The official MCP client against `velmora --mcp-bridge` and the bridge of a running application.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { EmptyResultSchema, McpError } from '@modelcontextprotocol/sdk/types.js';
import { BridgeHost, connectCrew, textOf } from './crew_host.mjs';

let host;
before(async () => { host = await BridgeHost.start(); });
after(async () => { await host?.stop(); });

test('initialize names the crew server and its tools capability', async () => {
  const client = await connectCrew(host.crewEnvironment('alice'));
  assert.deepEqual(client.getServerVersion(), { name: 'crew', version: '0.6.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.deepEqual(await client.ping(), {});
  await client.close();
});

test('the tool list follows VELMORA_V', async () => {
  const first = ['message_teammate', 'list_team'];
  const second = ['message_teammate', 'list_team', 'set_preview', 'db_list', 'db_query', 'approve'];
  const all = ['message_teammate', 'list_team', 'merge_work', 'set_preview', 'db_list', 'db_query', 'approve'];
  const cases = [[undefined, first], ['1', first], ['2', second], ['3', all], ['+3', all], ['3 ', first], ['-1', first]];
  for (const [version, names] of cases) {
    const client = await connectCrew(host.crewEnvironment('alice', { VELMORA_V: version }));
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), names, `VELMORA_V=${version}`);
    await client.close();
  }
});

test('every tool reaches the application through the bridge', async () => {
  const client = await connectCrew(host.crewEnvironment('alice'));
  const call = async (name, args) => textOf(await client.callTool({ name, arguments: args }));
  const preview = 'ตั้งค่า Preview แล้ว เจ้าของจะกดรันและเปิดดูเองจากแอป (อย่ารันค้างไว้เอง)';
  const cases = [
    ['message_teammate', { to: 'bob', text: 'รีวิวโค้ดให้หน่อย' }, { text: 'ส่งถึง Bob แล้ว', isError: false }],
    ['message_teammate', { to: 'nobody', text: 'x' }, null],
    ['set_preview', { command: ' npm run dev ', url: 'http://localhost:5173' }, { text: preview, isError: false }],
    ['merge_work', { member: '@Bob' }, { text: 'Bob ยังไม่มีงานใน branch แยก', isError: true }],
    ['db_list', {}, { text: 'เจ้าของยังไม่ได้เปิดฐานข้อมูลใดให้ใช้ (เปิดได้ที่หน้า ข้อมูล ของ Velmora)', isError: false }],
    ['db_query', { database: 'main', query: 'select 1' }, { text: 'ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ', isError: true }],
    ['no_such_tool', {}, { text: 'unknown tool no_such_tool', isError: true }],
  ];
  for (const [name, args, expected] of cases) {
    const result = await call(name, args);
    if (expected) assert.deepEqual(result, expected, name);
    else assert.equal(result.isError, true, `${name} ${result.text}`);
  }
  const roster = await call('list_team', {});
  assert.equal(roster.isError, false);
  assert.match(roster.text, /Alice/);
  assert.match(roster.text, /Bob/);
  await client.close();

  const state = await host.state();
  assert.deepEqual(state.bob_queue, [{ from: 'Alice', text: 'รีวิวโค้ดให้หน่อย' }]);
  assert.equal(state.run_cmd, 'npm run dev');
  assert.equal(state.preview_url, 'http://localhost:5173');
  const kinds = state.log.map((event) => `${event.kind} ${event.agent}`);
  assert.ok(kinds.includes('msg alice'), kinds.join(', '));
  assert.ok(kinds.includes('preview alice'), kinds.join(', '));
});

test('approve waits for the owner and carries the decision in its text', async () => {
  const client = await connectCrew(host.crewEnvironment('bob'));
  const input = { command: 'npm test', description: 'ทดสอบ' };
  const cases = [
    ['allow', '', { behavior: 'allow', updatedInput: input }],
    ['deny', '', { behavior: 'deny', message: 'เจ้าของไม่อนุญาต' }],
    ['deny', 'ใช้ make แทน', { behavior: 'deny', message: 'ใช้ make แทน' }],
  ];
  for (const [decision, note, expected] of cases) {
    const pending = client.callTool({ name: 'approve', arguments: { tool_name: 'Bash', input, tool_use_id: 'u1' } });
    await host.waitForApprovals(1);
    const [request] = await host.approvals();
    assert.deepEqual([request.team, request.agent, request.tool, request.args], ['t1', 'bob', 'Bash', input]);
    await host.answerAll(decision, note);
    const result = textOf(await pending);
    assert.deepEqual({ ...result, text: JSON.parse(result.text) }, { text: expected, isError: false }, `${decision} ${note}`);
  }
  await client.close();
});

test('an unknown method is answered with method not found', async () => {
  const client = await connectCrew(host.crewEnvironment('alice'));
  await assert.rejects(client.request({ method: 'no/such/method', params: {} }, EmptyResultSchema), (error) => {
    assert.ok(error instanceof McpError);
    assert.equal(error.code, -32601);
    assert.match(error.message, /method not found: no\/such\/method/);
    return true;
  });
  await client.close();
});

test('a member cannot speak as another one, and a lost application is named', async () => {
  const cases = [
    ['bob\'s credential claiming alice', host.crewEnvironment('alice', { VELMORA_TOKEN: host.info.bob }), 'unauthorized'],
    ['the bare bridge token', host.crewEnvironment('alice', { VELMORA_TOKEN: host.info.bridge_token }), 'unauthorized'],
    ['no token', host.crewEnvironment('alice', { VELMORA_TOKEN: undefined }), 'unauthorized'],
    ['no port', host.crewEnvironment('alice', { VELMORA_PORT: undefined }), 'ติดต่อแอป Velmora ไม่ได้: invalid socket address'],
  ];
  for (const [name, env, text] of cases) {
    const client = await connectCrew(env);
    const result = textOf(await client.callTool({ name: 'list_team', arguments: {} }));
    assert.deepEqual(result, { text, isError: true }, name);
    await client.close();
  }
});

test('a request past its bound gets its reason: a long query from the crew server, a long message from the bridge', async () => {
  const queryTooLong = 'คำสั่งนี้ยาวเกิน 256 KiB สมาชิกส่งคำสั่งฐานข้อมูลได้ครั้งละไม่เกิน 256 KiB ย่อหรือแบ่งคำสั่งแล้วลองใหม่';
  const messageTooLong = 'คำขอนี้ยาวเกิน 2 MiB ที่ Velmora รับได้ ย่อข้อความหรือข้อมูลที่ส่งแล้วลองใหม่';
  const limit = 256 * 1024;
  // With no application to reach, only the crew server itself can give the reason.
  const alone = await connectCrew(host.crewEnvironment('bob', { VELMORA_PORT: undefined }));
  const call = async (client, name, args) => textOf(await client.callTool({ name, arguments: args }));
  assert.deepEqual(await call(alone, 'db_query', { database: 'main', query: 'x'.repeat(limit + 1) }),
    { text: queryTooLong, isError: true });
  await alone.close();

  const client = await connectCrew(host.crewEnvironment('bob'));
  assert.deepEqual(await call(client, 'db_query', { database: 'main', query: 'x'.repeat(limit) }),
    { text: 'ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ', isError: true });
  // Far past what the socket holds: the bridge answers from the announced length and closes
  // while the crew server is still sending, whose send then fails.
  assert.deepEqual(await call(client, 'message_teammate', { to: 'alice', text: 'x'.repeat(16 << 20) }),
    { text: messageTooLong, isError: true });
  await client.close();
});
