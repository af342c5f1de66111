// A member's side of approvals: the official MCP client calls the crew tool `approve` through
// `velmora --mcp-bridge`, once per entry of the JSON array given as the only argument
// ([{tool_name, input}, ...]), one after the other, and prints each tool result as one JSON line
// {isError, text}. The crew variables come from the environment; the SDK is the pinned one in
// MCP_SDK_DIR (tests/mcp).
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.env.MCP_SDK_DIR, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const names = ['VELMORA_PORT', 'VELMORA_TOKEN', 'VELMORA_TEAM', 'VELMORA_AGENT', 'VELMORA_V', 'ASAN_OPTIONS', 'UBSAN_OPTIONS'];
const env = Object.fromEntries(names.filter((name) => process.env[name] !== undefined).map((name) => [name, process.env[name]]));
const transport = new StdioClientTransport({ command: process.env.VELMORA_BINARY, args: ['--mcp-bridge'], env });
const client = new Client({ name: 'velmora-approval-tests', version: '1.0.0' });
await client.connect(transport);

const calls = JSON.parse(process.argv[2]);
for (const [index, call] of calls.entries()) {
  const result = await client.callTool(
    { name: 'approve', arguments: { ...call, tool_use_id: `toolu_${index}` } },
    undefined,
    { timeout: 600000 },
  );
  process.stdout.write(`${JSON.stringify({ isError: result.isError, text: result.content[0].text })}\n`);
}
await client.close();
