import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, launchChromium, startApp, type RunningApp } from './harness';

const fakeClaude = fileURLToPath(new URL('./fake_claude.mjs', import.meta.url));
let app: RunningApp;
let project: string;

beforeAll(async () => {
  chmodSync(fakeClaude, 0o755);
  project = mkdtempSync(join(tmpdir(), 'velmora-room-'));
  app = await startApp((dataDir) => {
    mkdirSync(dataDir, { recursive: true });
    const config = {
      teams: [
        {
          id: 'shop0001',
          name: 'Shop',
          cwd: project,
          boss_id: 'boss0001',
          max_hops: 6,
          agents: [{ id: 'boss0001', name: 'Boss', provider: 'claude', permission: 'default', color: '#7c8cff' }],
        },
      ],
      mcp_servers: [],
      settings: { claude_path: fakeClaude, codex_path: '', accounts: [], ask_permission: true },
    };
    writeFileSync(join(dataDir, 'config.json'), JSON.stringify(config));
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('the command room against the real binary', () => {
  it('streams an owner message into the timeline, asks for approval, finishes once allowed, and carries a pasted file', async () => {
    const browser = await launchChromium();
    try {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(app.address);
      await page.getByTestId('room').waitFor();

      // Remembers whether the streamed text ever showed before the logged text replaced it.
      await page.evaluate(() => {
        const seen = window as unknown as { sawLive?: string };
        new MutationObserver(() => {
          const live = document.querySelector('[data-testid=live-text]');
          if (live?.textContent) seen.sawLive = live.textContent;
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.getByTestId('composer-text').fill('รันเทสต์ให้หน่อย');
      await page.getByTestId('composer-text').press('Enter');
      await expect.poll(() => page.getByTestId('user-item').textContent()).toContain('รันเทสต์ให้หน่อย');
      await expect.poll(() => page.evaluate(() => (window as unknown as { sawLive?: string }).sawLive ?? '')).toMatch(/^กำลัง/);

      const card = page.getByTestId('approval-card');
      await card.waitFor();
      expect(await card.textContent()).toContain('npm test');
      expect(await page.getByTestId('approval-step').textContent()).toContain('ขออนุญาต');
      await keepScreenshot(page, 'command-room-approval.png');

      await card.getByRole('button', { name: 'อนุญาต', exact: true }).click();
      await expect.poll(() => page.getByTestId('turn-state').last().textContent()).toMatch(/^เสร็จใน/);
      await expect.poll(() => page.getByTestId('turn').last().textContent()).toContain('ทดสอบผ่านครบ 12 ข้อ');
      expect(await page.getByTestId('approval-card').count()).toBe(0);
      // A finished turn folds its work; opened again, the step shows the answer, not buttons.
      await page.getByTestId('turn').last().getByText('ขั้นตอน').click();
      expect(await page.getByTestId('approval-step').textContent()).toContain('อนุญาต');
      expect(await page.getByTestId('approval-step').locator('button').count()).toBe(0);
      await keepScreenshot(page, 'command-room-finished.png');

      // The turn's prompt chip opens the inspector on what was sent to the CLI.
      await page.getByTestId('turn').last().getByRole('button', { name: 'prompt', exact: true }).click();
      await expect.poll(() => page.getByTestId('inspector').textContent()).toContain('รันเทสต์ให้หน่อย');

      // A pasted file is stored in the project and travels with the next message.
      await page.evaluate(() => {
        const files = new DataTransfer();
        files.items.add(new File(['ผลทดสอบ\n'], 'notes.txt', { type: 'text/plain' }));
        const area = document.querySelector('[data-testid=composer-text]')!;
        area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: files, bubbles: true, cancelable: true }));
      });
      const chip = page.getByTestId('composer-attachments').getByTestId('attachment-chip');
      await expect.poll(() => chip.textContent()).toContain('notes.txt');
      const folder = join(project, '.velmora', 'attachments');
      const stored = readdirSync(folder).filter((name) => name.endsWith('-notes.txt'));
      expect(stored).toHaveLength(1);
      expect(readFileSync(join(folder, stored[0]), 'utf8')).toBe('ผลทดสอบ\n');
      expect(readFileSync(join(folder, '.gitignore'), 'utf8')).toBe('*\n');
      await page.getByTestId('composer-text').press('Enter');
      const sent = page.getByTestId('user-item').last();
      await expect.poll(() => sent.textContent()).toContain('ดูไฟล์แนบ');
      expect(await sent.getByTestId('attachment-chip').textContent()).toContain('notes.txt');
      // The chip opens the stored file in the inspector.
      await sent.getByTestId('attachment-chip').click();
      await expect.poll(() => page.getByTestId('file-content').textContent()).toBe('ผลทดสอบ\n');
      await keepScreenshot(page, 'command-room-attachment.png');
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }
  });
});
