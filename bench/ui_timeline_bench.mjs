#!/usr/bin/env node
// Figures for the page, each beside its anchor from the same run: timeline render time for 1,500
// and 10,000 events (beside the browser alone writing the same events as plain rows), the p95
// main-thread task while 100 deltas a second stream (beside the same deltas written into one
// plain element), the JS heap with 20 projects of 3,000 events (beside the same events held as
// plain parsed objects), and the gzip size of the JavaScript loaded at start (beside Preact and
// its signals alone). The page is built once and driven in headless Debian Chromium, with a
// scripted native side in place of the window's channel; the anchors run in a blank page.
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
  if (request.url === '/__anchor.html') {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>');
    return;
  }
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

// A project's history as the native side answers it, defined in the page before its own code.
function defineHistory() {
  const kinds = ['status', 'prompt', 'thinking', 'text', 'tool', 'tool_result', 'tool', 'tool_result', 'text', 'usage', 'status'];
  window.__history = (teamId, eventsPerProject) => {
    const list = [];
    for (let i = 0; i < eventsPerProject; i++) {
      const kind = kinds[i % kinds.length];
      const agent = Math.floor(i / kinds.length) % 2 ? 'dev' : 'boss';
      const data = kind === 'status' ? { running: i % kinds.length === 0 } : kind === 'tool' ? { id: `t${i}`, input: 'npm test -- --watch=false' } : {};
      const text = kind === 'text' ? `Step ${i}: **done** with \`code\` and a [link](https://example.org)\n\n- one\n- two` : kind === 'tool' ? 'Bash' : 'ok';
      list.push({ id: i + 1, ts: 1_700_000_000_000 + i * 1000, team: teamId, agent, kind, text, data });
    }
    return list;
  };
}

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
  const history = (teamId) => window.__history(teamId, eventsPerProject);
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
  await page.addInitScript(defineHistory);
  await page.addInitScript(nativeSide, { deltasPerSecond: 100, streamMs: 5000, ...options });
  await page.goto(origin);
  await page.waitForFunction(() => window.__bench.renderedAt > 0, null, { timeout: 120_000 });
  return page;
}

async function blankPage() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(defineHistory);
  await page.goto(`${origin}/__anchor.html`);
  return page;
}

// The p95 of the tasks the renderer's main thread ran while `work` went on, from the trace.
async function p95Task(page, work) {
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await page.evaluate(work);
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  const events = trace.traceEvents ?? trace;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const durations = events
    .filter((e) => e.name === 'RunTask' && e.ph === 'X' && (!main || (e.pid === main.pid && e.tid === main.tid)))
    .map((e) => e.dur / 1000)
    .sort((a, b) => a - b);
  return durations[Math.floor(durations.length * 0.95)] ?? 0;
}

async function heapMiB(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / 1048576;
}

const figures = [];
for (const events of [1500, 10000]) {
  const page = await run({ projects: 1, eventsPerProject: events });
  const ms = await page.evaluate(() => window.__bench.renderedAt - window.__bench.loadedAt);
  const blank = await blankPage();
  const plain = await blank.evaluate(async (count) => {
    const list = window.__history('p0', count);
    const started = performance.now();
    const rows = document.createDocumentFragment();
    for (const e of list) {
      const row = document.createElement('div');
      row.textContent = `${e.agent} ${e.kind} ${e.text}`;
      rows.appendChild(row);
    }
    document.body.appendChild(rows);
    await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
    return performance.now() - started;
  }, events);
  figures.push([`render ${events} events (ms)`, ms, `the same events as plain rows`, plain]);
  if (events === 1500) {
    const p95 = await p95Task(page, () => window.__stream());
    const plainP95 = await p95Task(blank, () =>
      new Promise((done) => {
        const target = document.body.appendChild(document.createElement('div'));
        let text = '';
        const started = performance.now();
        const timer = setInterval(() => {
          text += 'word ';
          target.textContent = text;
          if (performance.now() - started > 5000) {
            clearInterval(timer);
            done();
          }
        }, 10);
      }),
    );
    figures.push(['p95 main-thread task at 100 deltas/s (ms)', p95, 'the same deltas into one plain element', plainP95]);
  }
  await blank.close();
  await page.close();
}
{
  const page = await run({ projects: 20, eventsPerProject: 3000 });
  const used = await heapMiB(page);
  const blank = await blankPage();
  await blank.evaluate(() => {
    window.__held = Array.from({ length: 20 }, (_, p) => window.__history(`p${p}`, 3000));
  });
  figures.push(['JS heap, 20 projects x 3,000 events (MiB)', used, 'the same events held as plain objects', await heapMiB(blank)]);
  await blank.close();
  await page.close();
}
{
  // Preact and its signals, minified, as the smallest start any page of this kind has.
  const modules = join(ui, 'node_modules');
  const bare = ['preact/dist/preact.mjs', '@preact/signals-core/dist/signals-core.min.js', '@preact/signals/dist/signals.min.js']
    .map((file) => gzipSync(readFileSync(join(modules, file))).length)
    .reduce((sum, bytes) => sum + bytes, 0);
  figures.push(['initial JavaScript, gzip (KiB)', gzipBytes / 1024, 'Preact and its signals alone', bare / 1024]);
}

await browser.close();
server.close();
rmSync(dist, { recursive: true, force: true });
console.log('figure beside its anchor (same run; ratio = figure / anchor)');
for (const [name, value, anchorName, anchor] of figures)
  console.log(`  ${name}: ${value.toFixed(2)} | ${anchorName}: ${anchor.toFixed(2)} | ratio ${(value / anchor).toFixed(2)}`);
