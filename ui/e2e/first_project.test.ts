import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, launchChromium, PageClient, startApp, type RunningApp } from './harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

describe('the first project', () => {
  it('is created from the welcome screen, saved natively and opened in its command room', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'velmora-first-'));
    const browser = await launchChromium();
    try {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(app.address);
      await page.getByRole('button', { name: 'สร้างโปรเจกต์แรก ➤' }).click();
      const dialog = page.getByTestId('new-project');
      await dialog.getByTestId('project-name').fill('ร้านค้า');
      await dialog.getByTestId('project-folder').fill(folder);
      await dialog.getByTestId('next').click();
      await dialog.getByTestId('skip-brief').click();

      await page.getByTestId('room').waitFor();
      expect(await page.getByTestId('project-entry').textContent()).toContain('ร้านค้า');
      expect(await page.getByTestId('member-row').count()).toBeGreaterThan(0);
      await keepScreenshot(page, 'first-project.png');
      expect(errors).toEqual([]);
    } finally {
      await browser.close();
    }

    // The native side has the project, with the page's members.
    const client = new PageClient(app);
    await client.open();
    try {
      await client.send({ id: 1, cmd: 'get_state', args: {} });
      const state = (await client.next((line) => (line as { id?: number }).id === 1)) as {
        value: { config: { teams: { name: string; cwd: string; agents: unknown[] }[] } };
      };
      const [team] = state.value.config.teams;
      expect(team.name).toBe('ร้านค้า');
      expect(team.cwd).toBe(folder);
      expect(team.agents.length).toBeGreaterThan(0);
    } finally {
      client.close();
    }
  });
});
