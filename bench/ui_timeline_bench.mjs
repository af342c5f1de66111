#!/usr/bin/env node
// Figures for the page: timeline render time for 1,500 and 10,000 events, the p95 main-thread
// task while 100 deltas a second stream, the JS heap with 20 projects of 3,000 events, and the
// gzip size of the JavaScript loaded at start. The page is built once and driven in headless
// Debian Chromium, with a scripted native side in place of the window's channel.
//
// Usage: node bench/ui_timeline_bench.mjs   (from the work tree, after `npm ci` in ui/)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const ui = fileURLToPath(new URL('../ui/', import.meta.url));
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');

const dist = mkdtempSync(join(tmpdir(), 'velmora-ui-bench-'));
execFileSync('npx', ['vite', 'build', '--logLevel', 'error'], { cwd: ui, env: { ...process.env, VELMORA_UI_OUT_DIR: dist }, stdio: 'inherit' });

const html = readFileSync(join(dist, 'index.html'), 'utf8');
const initialScripts = [...html.matchAll(/<script[^>]+src="\/([^"]+)"/g)].map((m) => m[1]);
const gzipBytes = initialScripts.reduce((sum, file) => sum + gzipSync(readFileSync(join(dist, file))).length, 0);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = http.createServer((request, response) => {
  const path = request.url === '/' ? 'index.html' : decodeURIComponent(request.url.split('?')[0].slice(1));
  try {
    const body = readFileSync(join(dist, path));
    response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
const origin = `http://127.0.0.1:${server.address().port}`;

// The scripted native side, run inside the page before its own code.
function nativeSide({ projects, eventsPerProject, deltasPerSecond, streamMs }) {
  const team = (p) => `p${p}`;
  const teams = Array.from({ length: projects }, (_, p) => ({
    id: team(p),
    name: `Project ${p}`,
    boss_id: 'boss',
    agents: [
      { id: 'boss', name: 'Boss', provider: 'claude', color: '#7c8cff' },
      { id: 'dev', name: 'Dev', provider: 'codex', color: '#b7f04a' },
    ],
  }));
  const kinds = ['status', 'prompt', 'thinking', 'text', 'tool', 'tool_result', 'tool', 'tool_result', 'text', 'usage', 'status'];
  function history(teamId) {
    const list = [];
    for (let i = 0; i < eventsPerProject; i++) {
      const kind = kinds[i % kinds.length];
      const agent = Math.floor(i / kinds.length) % 2 ? 'dev' : 'boss';
      const data = kind === 'status' ? { running: i % kinds.length === 0 } : kind === 'tool' ? { id: `t${i}`, input: 'npm test -- --watch=false' } : {};
      const text = kind === 'text' ? `Step ${i}: **done** with \`code\` and a [link](https://example.org)\n\n- one\n- two` : kind === 'tool' ? 'Bash' : 'ok';
      list.push({ id: i + 1, ts: 1_700_000_000_000 + i * 1000, team: teamId, agent, kind, text, data });
    }
    return list;
  }
  const raf = window.requestAnimationFrame.bind(window);
  let receive = () => {};
  window.__bench = { loadedAt: 0, renderedAt: 0 };
  let pending = projects;
  window.__VELMORA_IPC__ = {
    attach(callback) {
      receive = callback;
    },
    post(message) {
      setTimeout(() => {
        let value = null;
        if (message.cmd === 'get_state') value = { config: { teams }, status: { [`${team(0)}/boss`]: { running: true } }, paused: [], approvals: [], limits: [], runs: {}, ui_hint: `view=chat&team=${team(0)}&agent=boss` };
        if (message.cmd === 'get_events') value = history(message.args.team);
        if (message.cmd === 'list_models') value = { claude: [], codex: [], codex_default: {} };
        if (message.op === 'app.version') value = '0.0.0';
        if (message.cmd === 'get_events' && --pending === 0) window.__bench.loadedAt = performance.now();
        receive({ id: message.id, ok: true, value });
        if (message.cmd === 'get_events' && pending === 0) {
          const seen = () => (document.querySelector('[data-testid=turn]') ? raf(() => (window.__bench.renderedAt = performance.now())) : raf(seen));
          raf(seen);
        }
      }, 0);
    },
  };
  window.__stream = () =>
    new Promise((done) => {
      let text = '';
      const started = performance.now();
      const timer = setInterval(() => {
        text += 'word ';
        receive({ event: 'delta', payload: { team: team(0), agent: 'boss', kind: 'text', text } });
        if (performance.now() - started > streamMs) {
          clearInterval(timer);
          done();
        }
      }, 1000 / deltasPerSecond);
    });
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--js-flags=--expose-gc'] });

async function run(options) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(nativeSide, { deltasPerSecond: 100, streamMs: 5000, ...options });
  await page.goto(origin);
  await page.waitForFunction(() => window.__bench.renderedAt > 0, null, { timeout: 120_000 });
  return page;
}

const figures = [];
for (const events of [1500, 10000]) {
  const page = await run({ projects: 1, eventsPerProject: events });
  const ms = await page.evaluate(() => window.__bench.renderedAt - window.__bench.loadedAt);
  figures.push([`render ${events} events (ms)`, ms.toFixed(1)]);
  if (events === 1500) {
    // Every task the renderer's main thread ran while the deltas streamed, from the trace.
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
    await page.evaluate(() => window.__stream());
    const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
    const events = trace.traceEvents ?? trace;
    const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
    const durations = events
      .filter((e) => e.name === 'RunTask' && e.ph === 'X' && (!main || (e.pid === main.pid && e.tid === main.tid)))
      .map((e) => e.dur / 1000)
      .sort((a, b) => a - b);
    const p95 = durations[Math.floor(durations.length * 0.95)] ?? 0;
    figures.push(['p95 main-thread task at 100 deltas/s (ms)', p95.toFixed(2)]);
  }
  await page.close();
}
{
  const page = await run({ projects: 20, eventsPerProject: 3000 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  figures.push(['JS heap, 20 projects x 3,000 events (MiB)', (usedSize / 1048576).toFixed(1)]);
  await page.close();
}
figures.push(['initial JavaScript, gzip (KiB)', (gzipBytes / 1024).toFixed(1)]);

await browser.close();
server.close();
rmSync(dist, { recursive: true, force: true });
for (const [name, value] of figures) console.log(`${name.padEnd(46)} ${value}`);
