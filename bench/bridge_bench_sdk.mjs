// A crew tool call's round trip through the official MCP client: `list_team` through
// `velmora --mcp-bridge` and the bridge of a running application (the test host of tests/mcp),
// beside the same client calling a minimal server made with the same SDK that answers the same
// text at once (the SDK's own cost on both ends, with no bridge behind it).
//
//     node bench/bridge_bench_sdk.mjs <velmora binary> <crew_bridge_host binary> [calls]
//
// Prints p50 and p99 in microseconds after a warm-up of 20 calls, each beside its anchor.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Client } from '../tests/mcp/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StdioClientTransport } from '../tests/mcp/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';
import { BridgeHost, connectCrew } from '../tests/mcp/crew_host.mjs';

const [velmora, hostBinary, callsText] = process.argv.slice(2);
if (!velmora || !hostBinary) {
  console.error('usage: node bench/bridge_bench_sdk.mjs <velmora binary> <crew_bridge_host binary> [calls]');
  process.exit(2);
}
process.env.VELMORA_BINARY = velmora;
process.env.VELMORA_BRIDGE_HOST = hostBinary;
const calls = Number(callsText ?? 1000);
const sdk = join(dirname(fileURLToPath(import.meta.url)), '../tests/mcp/node_modules/@modelcontextprotocol/sdk/dist/esm');

async function roundTrips(client) {
  for (let i = 0; i < 20; i += 1) await client.callTool({ name: 'list_team', arguments: {} });
  const micros = [];
  for (let i = 0; i < calls; i += 1) {
    const start = process.hrtime.bigint();
    await client.callTool({ name: 'list_team', arguments: {} });
    micros.push(Number(process.hrtime.bigint() - start) / 1000);
  }
  micros.sort((a, b) => a - b);
  const at = (fraction) => micros[Math.min(micros.length - 1, Math.floor(fraction * micros.length))];
  return { p50: at(0.5), p99: at(0.99) };
}

const host = await BridgeHost.start();
const crew = await connectCrew(host.crewEnvironment('alice'));
const answer = (await crew.callTool({ name: 'list_team', arguments: {} })).content[0].text;
const figure = await roundTrips(crew);
await crew.close();
await host.stop();

// The minimal server: the SDK's low-level server on stdio with the one tool, answering the text
// the crew server gave.
const server = `
import { Server } from ${JSON.stringify(pathToFileURL(join(sdk, 'server/index.js')).href)};
import { StdioServerTransport } from ${JSON.stringify(pathToFileURL(join(sdk, 'server/stdio.js')).href)};
import { CallToolRequestSchema, ListToolsRequestSchema } from ${JSON.stringify(pathToFileURL(join(sdk, 'types.js')).href)};
const server = new Server({ name: 'anchor', version: '1.0.0' }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: [{ name: 'list_team', inputSchema: { type: 'object', properties: {} } }] }));
server.setRequestHandler(CallToolRequestSchema, async () => ({ content: [{ type: 'text', text: ${JSON.stringify(answer)} }], isError: false }));
await server.connect(new StdioServerTransport());
`;
const client = new Client({ name: 'velmora-bench', version: '1.0.0' });
await client.connect(new StdioClientTransport({ command: process.execPath, args: ['--input-type=module', '-e', server] }));
const anchor = await roundTrips(client);
await client.close();

console.log(`crew tool call through the MCP SDK client, ${calls} calls, beside a minimal SDK server answering the same text`);
for (const key of ['p50', 'p99'])
  console.log(`  ${key}: ${figure[key].toFixed(0)} us | minimal SDK server: ${anchor[key].toFixed(0)} us | ratio ${(figure[key] / anchor[key]).toFixed(2)}`);
