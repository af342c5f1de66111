// Start-up of the real application's page host, measured in headless Chromium:
//
//     node bench/desktop_page_host_startup.mjs build/release/src/velmora [runs]
//
// For each run (the browser already running) it prints the time from process start until the
// page address is written, until the page's first contentful paint (the boot screen) and until
// the page shows the state; then, after three idle seconds, the native process's resident
// memory. Medians close the output.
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

function residentMiB(pid) {
  const match = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) / 1024 : 0;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const profile = mkdtempSync(join(tmpdir(), 'velmora-bench-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

const results = [];
for (let run = 1; run <= runs; run += 1) {
  const folder = mkdtempSync(join(tmpdir(), 'velmora-bench-'));
  const addressFile = join(folder, 'address');
  const env = { ...process.env, VELMORA_DATA_DIR: join(folder, 'data'), VELMORA_PAGE_ADDRESS_FILE: addressFile };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const started = Date.now();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  while (!existsSync(addressFile)) await new Promise((wait) => setTimeout(wait, 2));
  const listening = Date.now() - started;

  const page = await browser.newPage();
  await page.goto(readFileSync(addressFile, 'utf8').trim());
  await page.getByTestId('state').waitFor();
  const stateShown = Date.now() - started;
  const firstPaint = await page.evaluate(() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return paint ? performance.timeOrigin + paint.startTime : NaN;
  });
  await page.close();
  await new Promise((wait) => setTimeout(wait, 3000));
  const native = residentMiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((done) => child.on('exit', done));
  rmSync(folder, { recursive: true, force: true });

  const result = { listening, firstPaint: firstPaint - started, stateShown, native };
  results.push(result);
  console.log(
    `run ${run}: address written ${listening} ms, first contentful paint ${result.firstPaint.toFixed(0)} ms, ` +
      `state shown ${stateShown} ms; resident native ${native.toFixed(1)} MiB`,
  );
}
await browser.close();
rmSync(profile, { recursive: true, force: true });

const pick = (key) => median(results.map((result) => result[key]));
console.log(
  `median of ${runs}: address written ${pick('listening')} ms, first contentful paint ${pick('firstPaint').toFixed(0)} ms, ` +
    `state shown ${pick('stateShown')} ms; resident native ${pick('native').toFixed(1)} MiB`,
);
