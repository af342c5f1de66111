// Start-up of the real application's page host, measured in headless Chromium, beside the same
// page files served by a bare Node.js HTTP server (the anchor):
//
//     node bench/desktop_page_host_startup.mjs build/release/src/velmora [runs]
//
// For each run (the browser already running) it prints, for the application: the time from
// process start until the page address is written, until the page's first contentful paint (the
// boot screen) and until the page shows the state (the welcome screen); for the anchor: the time
// from process start until it listens and until the same page's first contentful paint; then,
// after three idle seconds, each server process's proportional set size. Medians close the
// output, each figure beside its anchor with the ratio.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '../ui/package.json'));
const { chromium } = require('playwright-core');

const [binary, runsText] = process.argv.slice(2);
if (!binary) {
  console.error('usage: node bench/desktop_page_host_startup.mjs <velmora binary> [runs]');
  process.exit(2);
}
const runs = Number(runsText ?? 5);
// The page the build embeds, as files.
const dist = join(dirname(binary), 'desktop/assets/ui-dist');

function pssMiB(pid) {
  const match = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
  return match ? Number(match[1]) / 1024 : 0;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (ms) => new Promise((wait) => setTimeout(wait, ms));

async function until(check) {
  while (!check()) await pause(2);
}

// The anchor: a plain static file server for the same folder, in a process of its own.
const bareServer = `
const http = require('node:http'), fs = require('node:fs'), path = require('node:path');
const root = process.argv[1];
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
http.createServer((request, response) => {
  const name = request.url === '/' ? 'index.html' : decodeURIComponent(request.url.split('?')[0].slice(1));
  fs.readFile(path.join(root, name), (error, body) => {
    if (error) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] ?? 'application/octet-stream' }).end(body);
  });
}).listen(0, '127.0.0.1', function () { console.log('http://127.0.0.1:' + this.address().port + '/'); });
`;

async function firstPaint(browser, address, started) {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  const paint = await page.evaluate(() => performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime);
  return { page, firstPaint: paint - started };
}

async function measureApplication(browser) {
  const folder = mkdtempSync(join(tmpdir(), 'velmora-bench-'));
  const addressFile = join(folder, 'address');
  const env = { ...process.env, VELMORA_DATA_DIR: join(folder, 'data'), VELMORA_PAGE_ADDRESS_FILE: addressFile, HOME: folder };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const started = Date.now();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  await until(() => existsSync(addressFile) && readFileSync(addressFile, 'utf8').trim() !== '');
  const listening = Date.now() - started;
  const { page, firstPaint: paint } = await firstPaint(browser, readFileSync(addressFile, 'utf8').trim(), started);
  await page.locator('[data-testid="welcome"], [data-testid="shell"], [data-testid="overview"]').first().waitFor();
  const stateShown = Date.now() - started;
  await page.close();
  await pause(3000);
  const pss = pssMiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((done) => child.on('exit', done));
  rmSync(folder, { recursive: true, force: true });
  return { listening, firstPaint: paint, stateShown, pss };
}

async function measureBare(browser) {
  const started = Date.now();
  const child = spawn(process.execPath, ['-e', bareServer, dist], { stdio: ['ignore', 'pipe', 'ignore'] });
  let address = '';
  child.stdout.on('data', (chunk) => (address += chunk));
  await until(() => address.endsWith('\n'));
  const listening = Date.now() - started;
  const { page, firstPaint: paint } = await firstPaint(browser, address.trim(), started);
  await page.close();
  await pause(3000);
  const pss = pssMiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((done) => child.on('exit', done));
  return { listening, firstPaint: paint, pss };
}

const profile = mkdtempSync(join(tmpdir(), 'velmora-bench-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

const ours = [];
const bare = [];
for (let run = 1; run <= runs; run += 1) {
  const anchor = await measureBare(browser);
  const application = await measureApplication(browser);
  ours.push(application);
  bare.push(anchor);
  console.log(
    `run ${run}: velmora address written ${application.listening} ms, first contentful paint ${application.firstPaint.toFixed(0)} ms, ` +
      `state shown ${application.stateShown} ms, PSS ${application.pss.toFixed(1)} MiB | bare server listening ${anchor.listening} ms, ` +
      `first contentful paint ${anchor.firstPaint.toFixed(0)} ms, PSS ${anchor.pss.toFixed(1)} MiB`,
  );
}
await browser.close();
rmSync(profile, { recursive: true, force: true });

const pick = (list, key) => median(list.map((result) => result[key]));
const line = (what, figure, anchorWhat, anchor, unit) =>
  console.log(`  ${what}: ${figure.toFixed(1)} ${unit} | ${anchorWhat}: ${anchor.toFixed(1)} ${unit} | ratio ${(figure / anchor).toFixed(2)}`);
console.log(`median of ${runs}, figure beside its anchor (a bare Node.js server of the same page files)`);
line('address written', pick(ours, 'listening'), 'bare server listening', pick(bare, 'listening'), 'ms');
line('first contentful paint', pick(ours, 'firstPaint'), 'bare server, same page', pick(bare, 'firstPaint'), 'ms');
line('state shown', pick(ours, 'stateShown'), 'bare server, first contentful paint', pick(bare, 'firstPaint'), 'ms');
line('server PSS after 3 s idle', pick(ours, 'pss'), 'bare server PSS', pick(bare, 'pss'), 'MiB');
