// Starts the real application without a display (so it serves its page host) and talks to it
// the way a page does.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { LineSplitter } from '../src/transport/page_host';

/**
 * How long one wait (a page element, a message, the application's address) may take before the
 * test fails: room for a sanitizer build on a busy two-core machine. Locator actions and
 * expect.poll (vitest.e2e.config.ts) use the same figure.
 */
export const patience = 60_000;

export interface RunningApp {
  /** The address the application printed: http://127.0.0.1:<port>/#token=<token>. */
  address: string;
  port: number;
  token: string;
  origin: string;
  /** Ends the application the way the owner does in a terminal (SIGTERM); its exit code. */
  stop(): Promise<number | null>;
}

async function until<T>(what: string, probe: () => T | undefined, timeoutMs: number): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((wait) => setTimeout(wait, 50));
  }
}

/** Starts the application; `prepare` may write files into its data folder first. */
export async function startApp(prepare?: (dataDir: string) => void): Promise<RunningApp> {
  const binary = process.env.VELMORA_BINARY;
  if (!binary) throw new Error('VELMORA_BINARY names the application to test');
  const folder = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const addressFile = join(folder, 'address');
  const env: NodeJS.ProcessEnv = { ...process.env, VELMORA_DATA_DIR: join(folder, 'data'), VELMORA_PAGE_ADDRESS_FILE: addressFile };
  prepare?.(join(folder, 'data'));
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child: ChildProcess = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr?.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));

  const address = await until(
    'the page address',
    () => {
      if (child.exitCode !== null) throw new Error(`the application ended early:\n${stderr}`);
      return existsSync(addressFile) ? readFileSync(addressFile, 'utf8').trim() : undefined;
    },
    patience,
  );
  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+)$/.exec(address);
  if (!match) throw new Error(`unexpected address ${address}`);
  if (!stderr.includes(address)) throw new Error(`the address is not on standard error:\n${stderr}`);
  const port = Number(match[1]);
  return {
    address,
    port,
    token: match[2],
    origin: `http://127.0.0.1:${port}`,
    async stop() {
      child.kill('SIGTERM');
      const code = await exited;
      rmSync(folder, { recursive: true, force: true });
      return code;
    },
  };
}

export interface BrowserOptions {
  /** Window size; Playwright's 1280 x 720 when absent. */
  viewport?: { width: number; height: number };
  /** A fontconfig file, so the browser sees only the fonts it names. */
  fontconfig?: string;
}

/** Headless Debian Chromium with a fresh profile, kept off the network. */
export async function launchChromium(options: BrowserOptions = {}): Promise<{ context: BrowserContext; close(): Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), 'velmora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: options.viewport,
    env: options.fontconfig ? { ...process.env, FONTCONFIG_FILE: options.fontconfig } : process.env,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  context.setDefaultTimeout(patience);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface HttpAnswer {
  status: number;
  body: string;
}

/** One request with exactly the headers given (Host included); with `headersOnly` it ends at
 * the status, for responses that stay open. */
export function request(
  port: number,
  method: string,
  path: string,
  headers: Record<string, string>,
  body = '',
  headersOnly = false,
): Promise<HttpAnswer> {
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host: '127.0.0.1', port, method, path, headers, setHost: false }, (response) => {
      if (headersOnly) {
        resolve({ status: response.statusCode ?? 0, body: '' });
        response.destroy();
        return;
      }
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => resolve({ status: response.statusCode ?? 0, body: text }));
    });
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}

/** The page's side of the channel, as a page would use it: one stream, calls by POST. */
export class PageClient {
  private readonly lines: unknown[] = [];
  private waiters: Array<() => void> = [];
  private response?: http.IncomingMessage;

  constructor(private readonly app: RunningApp) {}

  get headers(): Record<string, string> {
    return {
      Host: `127.0.0.1:${this.app.port}`,
      Origin: this.app.origin,
      'X-Velmora-Token': this.app.token,
      'Content-Type': 'application/json',
    };
  }

  /** Opens the stream; resolves once the host says it is open. */
  async open(): Promise<void> {
    await new Promise<void>((resolve, reject) => {
      const outgoing = http.request(
        { host: '127.0.0.1', port: this.app.port, method: 'POST', path: '/__velmora/stream', headers: this.headers, setHost: false },
        (response) => {
          this.response = response;
          if (response.statusCode !== 200) return reject(new Error(`stream: ${response.statusCode}`));
          // The page's own line reader, so a large answer costs the test what it costs the page.
          const lines = new LineSplitter((text) => {
            if (text.trim()) this.lines.push(JSON.parse(text));
          });
          response.on('data', (chunk: Buffer) => {
            lines.push(chunk);
            for (const wake of this.waiters.splice(0)) wake();
          });
        },
      );
      outgoing.on('error', reject);
      outgoing.end('{}');
      void this.next((line) => (line as { stream?: string }).stream === 'open').then(() => resolve(), reject);
    });
  }

  /** Sends one message; the host answers 202 and the reply comes down the stream. */
  async send(message: Record<string, unknown>): Promise<void> {
    const answer = await request(this.app.port, 'POST', '/__velmora/call', this.headers, JSON.stringify(message));
    if (answer.status !== 202) throw new Error(`call: ${answer.status} ${answer.body}`);
  }

  /** Every message received so far, in order. */
  received(): unknown[] {
    return [...this.lines];
  }

  /** Waits for the first message (from the start) that matches. */
  async next(match: (line: unknown) => boolean, timeoutMs = patience): Promise<unknown> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.lines.find(match);
      if (found !== undefined) return found;
      if (Date.now() > deadline) throw new Error(`no matching message; got ${JSON.stringify(this.lines)}`);
      await new Promise<void>((wake) => {
        this.waiters.push(wake);
        setTimeout(wake, 200);
      });
    }
  }

  close(): void {
    this.response?.destroy();
  }
}

/** Waits until the page has drawn two more frames: what a change started has been laid out and measured. */
export async function drawn(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/** Saves a screenshot under VELMORA_ARTIFACT_DIR (kept by CI); nothing when it is unset. */
export async function keepScreenshot(page: Page, name: string): Promise<void> {
  const artifacts = process.env.VELMORA_ARTIFACT_DIR;
  if (!artifacts) return;
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, name) });
}
