import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, launchChromium, startApp, type RunningApp } from './harness';

let app: RunningApp;
let project: string;

beforeAll(async () => {
  project = mkdtempSync(join(tmpdir(), 'velmora-code-'));
  writeFileSync(join(project, 'notes.md'), '# บันทึก\n');
  app = await startApp((dataDir) => {
    mkdirSync(dataDir, { recursive: true });
    const team = { id: 'code0001', name: 'Code', cwd: project, boss_id: 'b1', agents: [{ id: 'b1', name: 'Boss', color: '#7c8cff' }] };
    writeFileSync(join(dataDir, 'config.json'), JSON.stringify({ teams: [team], mcp_servers: [], settings: {} }));
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('the code and terminal views against the real binary', () => {
  it('edits and saves a project file, and runs a command in a real terminal', async () => {
    const browser = await launchChromium();
    try {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(app.address);
      await page.getByTestId('room').waitFor();

      await page.getByRole('button', { name: '⌨ โค้ด', exact: true }).click();
      await page.getByTestId('code-tree').getByText('notes.md').click();
      const editor = page.getByTestId('code-editor').locator('.cm-content');
      await expect.poll(() => editor.textContent()).toContain('# บันทึก');
      await editor.click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('สวัสดี');
      await page.getByTestId('code-save').click();
      await expect.poll(() => readFileSync(join(project, 'notes.md'), 'utf8')).toBe('# บันทึก\nสวัสดี');

      await page.getByRole('button', { name: '❯ Terminal', exact: true }).click();
      const screen = page.getByTestId('term-screen');
      await screen.locator('.xterm').waitFor();
      await screen.click();
      await page.keyboard.type('echo velmora-$((6*7)) && pwd\n');
      await expect.poll(() => screen.textContent()).toContain('velmora-42');
      expect(await screen.textContent()).toContain(project);
      await keepScreenshot(page, 'terminal.png');
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }
  });
});
