#!/usr/bin/env node
// Stands in for the claude CLI, whose turns need the network: it replays one recorded-style
// stream-json turn (streamed text, a Bash call, its result, a final answer) and, between the call
// and its result, asks the owner through the real crew server exactly as the CLI does with
// --permission-prompt-tool. A denial ends the turn with the denial as the tool's error.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const argv = process.argv.slice(2);
const crew = JSON.parse(readFileSync(argv[argv.indexOf('--mcp-config') + 1], 'utf8')).mcpServers.crew;
const session = '3f1c2a90-5d2e-4b7a-9c61-0e8f4a7b2d15';
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const emit = (line) => process.stdout.write(`${JSON.stringify({ ...line, session_id: session })}\n`);
const usage = { input_tokens: 120, cache_read_input_tokens: 0, cache_creation_input_tokens: 0, output_tokens: 40 };

process.stdin.resume();
process.stdin.on('data', () => {});

async function streamText(index, chunks) {
  emit({ type: 'stream_event', event: { type: 'content_block_start', index, content_block: { type: 'text', text: '' } } });
  for (const text of chunks) {
    emit({ type: 'stream_event', event: { type: 'content_block_delta', index, delta: { type: 'text_delta', text } } });
    await pause(150);
  }
  emit({ type: 'assistant', message: { id: 'msg_e2e', type: 'message', role: 'assistant', model: 'claude-sonnet-4-5', content: [{ type: 'text', text: chunks.join('') }], usage } });
  emit({ type: 'stream_event', event: { type: 'content_block_stop', index } });
}

/** Calls the crew server's approve tool and waits for the owner's answer. */
function askOwner(input) {
  const child = spawn(crew.command, crew.args ?? [], { env: { ...process.env, ...(crew.env ?? {}) }, stdio: ['pipe', 'pipe', 'inherit'] });
  const send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  return new Promise((resolve, reject) => {
    let buffered = '';
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\n')) >= 0) {
        const line = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if (line.id === 1) {
          send({ method: 'notifications/initialized' });
          send({ id: 2, method: 'tools/call', params: { name: 'approve', arguments: { tool_name: 'Bash', input } } });
        } else if (line.id === 2) {
          child.stdin.end();
          resolve(JSON.parse(line.result.content[0].text));
        }
      }
    });
    child.on('error', reject);
    send({ id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'claude-code', version: '2' } } });
  });
}

emit({ type: 'system', subtype: 'init', cwd: process.cwd(), tools: ['Bash'], mcp_servers: [{ name: 'crew', status: 'connected' }], model: 'claude-sonnet-4-5', permissionMode: 'default' });
emit({ type: 'stream_event', event: { type: 'message_start', message: { id: 'msg_e2e', role: 'assistant', content: [], usage } } });
await streamText(0, ['กำลัง', 'ตรวจ', 'ชุด', 'ทดสอบ', ' ก่อนนะ']);
const input = { command: 'npm test', description: 'run the tests' };
emit({ type: 'stream_event', event: { type: 'content_block_start', index: 1, content_block: { type: 'tool_use', id: 'toolu_e2e_1', name: 'Bash', input: {} } } });
emit({ type: 'assistant', message: { id: 'msg_e2e', type: 'message', role: 'assistant', model: 'claude-sonnet-4-5', content: [{ type: 'tool_use', id: 'toolu_e2e_1', name: 'Bash', input }], usage } });
emit({ type: 'stream_event', event: { type: 'content_block_stop', index: 1 } });
const answer = await askOwner(input);
const allowed = answer.behavior === 'allow';
emit({ type: 'user', message: { role: 'user', content: [{ tool_use_id: 'toolu_e2e_1', type: 'tool_result', content: allowed ? '12 passed' : answer.message, is_error: !allowed }] } });
emit({ type: 'stream_event', event: { type: 'message_start', message: { id: 'msg_e2e2', role: 'assistant', content: [], usage } } });
await streamText(0, allowed ? ['ทดสอบ', 'ผ่านครบ', ' 12 ข้อ'] : ['ไม่ได้รับอนุญาต']);
emit({ type: 'result', subtype: 'success', is_error: false, duration_ms: 900, num_turns: 2, result: 'done', stop_reason: 'end_turn', total_cost_usd: 0.0125, usage });
process.exit(0);
