// A crew tool call's round trip through the official MCP client: `list_team` through
// `velmora --mcp-bridge` and the bridge of a running application (the test host of tests/mcp).
//
//     node bench/bridge_bench_sdk.mjs <velmora binary> <crew_bridge_host binary> [calls]
//
// Prints p50 and p99 in microseconds after a warm-up of 20 calls.
import { BridgeHost, connectCrew } from '../tests/mcp/crew_host.mjs';

const [velmora, hostBinary, callsText] = process.argv.slice(2);
if (!velmora || !hostBinary) {
  console.error('usage: node bench/bridge_bench_sdk.mjs <velmora binary> <crew_bridge_host binary> [calls]');
  process.exit(2);
}
process.env.VELMORA_BINARY = velmora;
process.env.VELMORA_BRIDGE_HOST = hostBinary;
const calls = Number(callsText ?? 1000);

const host = await BridgeHost.start();
const client = await connectCrew(host.crewEnvironment('alice'));
for (let i = 0; i < 20; i += 1) await client.callTool({ name: 'list_team', arguments: {} });
const micros = [];
for (let i = 0; i < calls; i += 1) {
  const start = process.hrtime.bigint();
  await client.callTool({ name: 'list_team', arguments: {} });
  micros.push(Number(process.hrtime.bigint() - start) / 1000);
}
micros.sort((a, b) => a - b);
const at = (fraction) => micros[Math.min(micros.length - 1, Math.floor(fraction * micros.length))];
console.log(`crew tool call through the MCP SDK client, ${calls} calls: p50 ${at(0.5).toFixed(0)} us, p99 ${at(0.99).toFixed(0)} us`);
await client.close();
await host.stop();
