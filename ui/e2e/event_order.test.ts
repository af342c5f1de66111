import { chmodSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { keepScreenshot, launchChromium, startApp, type RunningApp } from './harness';

const fakeSender = fileURLToPath(new URL('./fake_sender.mjs', import.meta.url));
const team = 'ord00001';
const messages = 24; // twelve from each of the two senders
let app: RunningApp;
let dataDir: string;

beforeAll(async () => {
  chmodSync(fakeSender, 0o755);
  const project = mkdtempSync(join(tmpdir(), 'velmora-order-'));
  app = await startApp((folder) => {
    dataDir = folder;
    mkdirSync(folder, { recursive: true });
    const member = (id: string, name: string) => ({ id, name, provider: 'claude', permission: 'default', color: '#7c8cff' });
    const config = {
      teams: [
        {
          id: team,
          name: 'Order',
          cwd: project,
          boss_id: 'sender',
          cc_mode: 'off',
          agents: [member('sender', 'Sender'), member('sender2', 'Sender 2'), member('bob', 'Bob')],
        },
      ],
      mcp_servers: [],
      settings: { claude_path: fakeSender, codex_path: '', accounts: [], ask_permission: true },
    };
    writeFileSync(join(folder, 'config.json'), JSON.stringify(config));
  });
});

afterAll(async () => {
  await app?.stop();
});

/** The messages to bob as the project's log holds them, in its order; every id above the one before. */
function loggedOrder(): string[] {
  const lines = readFileSync(join(dataDir, 'logs', `${team}.jsonl`), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  lines.forEach((entry, i) => {
    if (i > 0) expect(entry.id, `line ${i + 1}`).toBeGreaterThan(lines[i - 1].id);
  });
  return lines.filter((entry) => entry.kind === 'msg' && entry.data?.to === 'bob').map((entry) => entry.text);
}

/** The messages to bob the command room shows, top to bottom. */
async function shownOrder(page: Page): Promise<string[]> {
  const texts = await page.locator('.incoming-item').allTextContents();
  return texts.map((text) => /sender2? n=\d+/.exec(text)?.[0] ?? text);
}

describe('the order of a project\'s events against the real binary', () => {
  it('shows messages members send at once in the order the log holds them, and again after a reload', async () => {
    const browser = await launchChromium({ viewport: { width: 1280, height: 3200 } });
    try {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      const [origin, fragment] = app.address.split('#');
      await page.goto(`${origin}?view=chat&team=${team}&agent=sender#${fragment}`);
      await page.getByTestId('room').waitFor();
      // Both senders' turns run at once, each sending its messages at once.
      for (const sender of ['sender', 'sender2']) {
        await page.locator('.room-head select').selectOption(sender);
        await page.getByTestId('composer-text').fill('ส่งงานให้ Bob ทีเดียวหลายชิ้น');
        await page.getByTestId('composer-text').press('Enter');
      }
      await page.locator('.room-head select').selectOption('bob');

      await expect.poll(() => loggedOrder().length).toBe(messages);
      const logged = loggedOrder();
      expect(new Set(logged).size).toBe(messages);
      await expect.poll(() => shownOrder(page)).toEqual(logged);
      await keepScreenshot(page, 'event-order.png');

      await page.reload();
      await page.getByTestId('room').waitFor();
      await page.locator('.room-head select').selectOption('bob');
      await expect.poll(() => shownOrder(page)).toEqual(loggedOrder());
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }
  });
});
