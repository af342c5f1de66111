#!/usr/bin/env node
// Stands in for the claude CLI, whose turns need the network. A turn of a member whose id starts
// with "sender" sends twelve messages to "bob" at once through the bridge, each on a connection
// of its own as several crew servers would (fewer than the calls one member may hold open), with
// the credential the application gave its crew server; any other member's turn just ends.
import { readFileSync } from 'node:fs';
import http from 'node:http';

const argv = process.argv.slice(2);
const crew = JSON.parse(readFileSync(argv[argv.indexOf('--mcp-config') + 1], 'utf8')).mcpServers.crew.env;
const session = '7d2b9e14-3c5a-4f81-b6d0-2a9c8e7f1b35';
const emit = (line) => process.stdout.write(`${JSON.stringify({ ...line, session_id: session })}\n`);
const usage = { input_tokens: 10, cache_read_input_tokens: 0, cache_creation_input_tokens: 0, output_tokens: 2 };

process.stdin.resume();
process.stdin.on('data', () => {});

function send(text) {
  const body = JSON.stringify({ token: crew.VELMORA_TOKEN, team: crew.VELMORA_TEAM, agent: crew.VELMORA_AGENT, to: 'bob', text });
  return new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port: Number(crew.VELMORA_PORT),
        method: 'POST',
        path: '/send',
        agent: false,
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      },
      (response) => {
        let answer = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (answer += chunk));
        response.on('end', () => resolve(answer));
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

emit({ type: 'system', subtype: 'init', cwd: process.cwd(), tools: [], mcp_servers: [{ name: 'crew', status: 'connected' }], model: 'claude-sonnet-4-5', permissionMode: 'default' });
if (crew.VELMORA_AGENT.startsWith('sender')) {
  await Promise.all(Array.from({ length: 12 }, (_, i) => send(`${crew.VELMORA_AGENT} n=${String(i).padStart(2, '0')}`)));
}
emit({ type: 'result', subtype: 'success', is_error: false, duration_ms: 10, num_turns: 1, result: 'done', stop_reason: 'end_turn', total_cost_usd: 0, usage });
process.exit(0);
