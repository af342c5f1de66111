// Starts the crew server's peers for the client tests: the application host (the real core with
// its bridge) and `velmora --mcp-bridge` under the official MCP client over stdio.
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

// Read when used: a caller may set them after importing this module.
const velmoraBinary = () => process.env.VELMORA_BINARY;
const bridgeHostBinary = () => process.env.VELMORA_BRIDGE_HOST;

/**
 * The running application: its first line tells the port, the members' credentials and the
 * project folder. `databasesFile` (optional) names a JSON file {dbs, secrets} for project t1.
 */
export class BridgeHost {
  static async start(databasesFile) {
    const host = new BridgeHost();
    const args = databasesFile ? [databasesFile] : [];
    host.child = spawn(bridgeHostBinary(), args, { stdio: ['pipe', 'pipe', 'inherit'] });
    host.lines = readline.createInterface({ input: host.child.stdout })[Symbol.asyncIterator]();
    host.info = JSON.parse((await host.lines.next()).value);
    return host;
  }

  /** The application's view of project t1: bob's queue and standing rules, the event log, the preview fields. */
  async state() {
    this.child.stdin.write('state\n');
    return JSON.parse((await this.lines.next()).value);
  }

  /** The approval requests waiting for the owner. */
  async approvals() {
    this.child.stdin.write('approvals\n');
    return JSON.parse((await this.lines.next()).value);
  }

  /** Answers every waiting approval as the owner would. */
  async answerAll(decision, note = '') {
    this.child.stdin.write(`answer ${decision} ${note}\n`);
    await this.lines.next();
  }

  /** Runs a text read-write on a connection of t1 as the owner: {ok, value} or {ok, error}. */
  async exec(conn, text) {
    this.child.stdin.write(`exec ${conn} ${text}\n`);
    return JSON.parse((await this.lines.next()).value);
  }

  /** Waits until `count` approvals are waiting. */
  async waitForApprovals(count) {
    // Room for a busy two-core machine; a passing run returns long before.
    for (const deadline = Date.now() + 120_000; Date.now() < deadline; ) {
      if ((await this.approvals()).length === count) return;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error(`${count} approvals never came`);
  }

  async stop() {
    this.child.stdin.end();
    await new Promise((resolve) => this.child.once('exit', resolve));
  }

  /** The five variables a member launch gives the crew server, for member `agent`. */
  crewEnvironment(agent, overrides = {}) {
    return {
      VELMORA_PORT: String(this.info.port),
      VELMORA_TOKEN: this.info[agent],
      VELMORA_TEAM: 't1',
      VELMORA_AGENT: agent,
      VELMORA_V: '3',
      ...overrides,
    };
  }
}

/**
 * `velmora --mcp-bridge` behind the SDK's client. The stdio transport passes only a few
 * variables of its own (HOME, PATH, ...) unless told: the crew variables are given here, and a
 * value of undefined leaves that variable out.
 */
/**
 * How long a call waits for its answer before the test calls it a failure: the SDK's own default
 * (a minute) is shorter than a sanitized build's large calls take on a busy machine.
 */
export const patience = 120_000;

class PatientClient extends Client {
  callTool(params, resultSchema, options) {
    return super.callTool(params, resultSchema, { timeout: patience, ...options });
  }
}

export async function connectCrew(env) {
  const given = Object.fromEntries(Object.entries(env).filter(([, value]) => value !== undefined));
  if (process.env.ASAN_OPTIONS) given.ASAN_OPTIONS = process.env.ASAN_OPTIONS;
  if (process.env.UBSAN_OPTIONS) given.UBSAN_OPTIONS = process.env.UBSAN_OPTIONS;
  const transport = new StdioClientTransport({ command: velmoraBinary(), args: ['--mcp-bridge'], env: given });
  const client = new PatientClient({ name: 'velmora-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

/** The text of a tool result, and whether it is an error. */
export function textOf(result) {
  return { text: result.content[0].text, isError: result.isError };
}
