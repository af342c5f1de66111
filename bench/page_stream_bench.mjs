#!/usr/bin/env node
// Large answers on the page host's stream, each figure beside its anchor from the same run:
//
//     node bench/page_stream_bench.mjs [velmora binary]   (from the work tree, after `npm ci` in ui/)
//
// 1. The page's stream reader (`readLines` of ui/src/transport/page_host.ts, loaded through Vite)
//    on one answer line of 5, 10, 20 and 50 MB arriving in chunks of 64 KiB, beside the anchor:
//    the same bytes decoded and parsed in one piece (TextDecoder and JSON.parse alone).
// 2. With a binary: the same sizes as a `db_exec` answer of a SQLite connection through the real
//    application's page host, read by the page's own channel, beside the anchor: a bare Node.js
//    HTTP server in this process writing the same line to the same reader. Beside the time, the
//    application's peak resident memory over its resident memory before the first answer, and
//    the ratio of that growth to the largest answer.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const ui = fileURLToPath(new URL('../ui/', import.meta.url));
const { createServer } = createRequire(join(ui, 'package.json'))('vite');
const [binary] = process.argv.slice(2);

const vite = await createServer({ root: ui, logLevel: 'error', server: { middlewareMode: true }, appType: 'custom' });
const { readLines, pageHostBackend } = await vite.ssrLoadModule('/src/transport/page_host.ts');
const { Channel } = await vite.ssrLoadModule('/src/transport/channel.ts');

const sizesMB = [5, 10, 20, 50];
const chunkBytes = 64 * 1024;
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const show = (label, figure, anchor, unit = 'ms') =>
  console.log(`${label.padEnd(44)} ${figure.toFixed(1).padStart(9)} ${unit}   anchor ${anchor.toFixed(1).padStart(9)} ${unit}   ratio ${(figure / anchor).toFixed(2)}`);

// One answer line whose value is `mb` megabytes of UTF-8 (Thai letters, three bytes each).
function answerLine(mb) {
  const value = 'ก'.repeat(Math.floor((mb * 1024 * 1024) / 3));
  return new TextEncoder().encode(`{"id":1,"ok":true,"value":"${value}"}\n`);
}

function chunked(bytes) {
  return new ReadableStream({
    start(controller) {
      for (let at = 0; at < bytes.length; at += chunkBytes) controller.enqueue(bytes.subarray(at, at + chunkBytes));
      controller.close();
    },
  });
}

console.log('the page reader: one line in 64 KiB chunks, beside decoding and parsing it in one piece (median of 3)');
for (const mb of sizesMB) {
  const bytes = answerLine(mb);
  const reader = [];
  const anchor = [];
  for (let run = 0; run < 3; run++) {
    let start = process.hrtime.bigint();
    let got = 0;
    await readLines(chunked(bytes), () => got++);
    reader.push(ms(start));
    if (got !== 1) throw new Error('the line did not arrive');
    start = process.hrtime.bigint();
    JSON.parse(new TextDecoder().decode(bytes));
    anchor.push(ms(start));
  }
  show(`  ${mb} MB line`, median(reader), median(anchor));
}

if (binary) {
  console.log(`\nthrough the page host of ${binary}: db_exec of one value, beside a bare Node.js server (median of 3)`);
  const folder = mkdtempSync(join(tmpdir(), 'velmora-stream-bench-'));
  const project = join(folder, 'project');
  mkdirSync(project);
  execFileSync('python3', ['-c', 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute("SELECT 1")', join(project, 'big.db')]);
  const dataDir = join(folder, 'data');
  mkdirSync(dataDir);
  const team = {
    id: 'bench001', name: 'Bench', cwd: project, boss_id: 'b1', agents: [{ id: 'b1', name: 'Boss', color: '#7c8cff' }],
    dbs: [{ id: 'big00001', name: 'big', kind: 'sqlite', path: join(project, 'big.db'), ai: 'off' }],
  };
  writeFileSync(join(dataDir, 'config.json'), JSON.stringify({ teams: [team], mcp_servers: [], settings: {} }));
  const addressFile = join(folder, 'address');
  const env = { ...process.env, VELMORA_DATA_DIR: dataDir, VELMORA_PAGE_ADDRESS_FILE: addressFile };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  while (!existsSync(addressFile)) await new Promise((wait) => setTimeout(wait, 20));
  const [, port, token] = /:(\d+)\/#token=([0-9a-f]+)/.exec(readFileSync(addressFile, 'utf8'));
  const origin = `http://127.0.0.1:${port}`;
  const fetcher = (path, init) => fetch(origin + path, { ...init, headers: { ...init.headers, Origin: origin } });
  const channel = new Channel(pageHostBackend(token, () => {}, fetcher));
  await channel.invoke('get_state');
  const memory = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) / 1024;
  const residentBefore = memory('VmRSS');

  // The anchor: the same line down a bare streamed response, read by the same reader.
  let anchorLine = new Uint8Array();
  const bare = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
    response.end(anchorLine);
  });
  await new Promise((listening) => bare.listen(0, '127.0.0.1', listening));
  const bareAddress = `http://127.0.0.1:${bare.address().port}/`;

  for (const mb of sizesMB) {
    const letters = Math.floor((mb * 1024 * 1024) / 3);
    anchorLine = answerLine(mb);
    const host = [];
    const anchor = [];
    for (let run = 0; run < 3; run++) {
      let start = process.hrtime.bigint();
      const answer = await channel.invoke('db_exec', {
        team: 'bench001', conn: 'big', text: `SELECT replace(printf('%.*c', ${letters}, 'x'), 'x', 'ก')`,
      });
      host.push(ms(start));
      if (answer.rows[0][0].length !== letters) throw new Error('the answer did not arrive whole');
      start = process.hrtime.bigint();
      const response = await fetch(bareAddress);
      await readLines(response.body, () => {});
      anchor.push(ms(start));
    }
    show(`  ${mb} MB answer`, median(host), median(anchor));
  }
  const growth = memory('VmHWM') - residentBefore;
  console.log(`  application peak memory over its start ${growth.toFixed(0)} MiB, ${(growth / sizesMB.at(-1)).toFixed(2)} x the largest answer`);
  bare.close();
  child.kill('SIGTERM');
  await new Promise((ended) => child.on('exit', ended));
  rmSync(folder, { recursive: true, force: true });
}
await vite.close();
process.exit(0);
