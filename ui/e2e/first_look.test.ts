import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, launchChromium, startApp, type RunningApp } from './harness';

// What a new user sees in a window of the application's own size (1400 x 880): a project with
// one finished turn, a git repository, an installed claude that is not logged in.
const windowSize = { width: 1400, height: 880 };
let app: RunningApp;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const errors: string[] = [];

beforeAll(async () => {
  const project = mkdtempSync(join(tmpdir(), 'velmora-look-'));
  execFileSync('git', ['init', '-q', project]);
  const tools = mkdtempSync(join(tmpdir(), 'velmora-look-tools-'));
  const claude = join(tools, 'claude');
  writeFileSync(claude, '#!/bin/sh\n[ "$1" = --version ] && echo "2.1.0 (Claude Code)" && exit 0\necho \'{"loggedIn": false}\'\n');
  chmodSync(claude, 0o755);
  app = await startApp((dataDir) => {
    mkdirSync(join(dataDir, 'logs'), { recursive: true });
    const team = { id: 'look0001', name: 'Look', cwd: project, boss_id: 'b1', agents: [{ id: 'b1', name: 'Boss', color: '#ff4fa3' }] };
    const settings = { claude_path: claude, codex_path: join(tools, 'codex'), accounts: [] };
    writeFileSync(join(dataDir, 'config.json'), JSON.stringify({ teams: [team], mcp_servers: [], settings }));
    const at = Date.now() - 60_000;
    const event = (id: number, kind: string, text: string, data: object) =>
      JSON.stringify({ id, ts: at + id, team: 'look0001', agent: 'b1', kind, text, data });
    writeFileSync(
      join(dataDir, 'logs', 'look0001.jsonl'),
      [
        event(1, 'status', '', { running: true }),
        event(2, 'text', 'Wrote the plan: three steps, each with its test.', {}),
        event(3, 'status', '', { running: false }),
        '',
      ].join('\n'),
    );
  });
  browser = await launchChromium({ viewport: windowSize });
  page = await browser.context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(app.address);
  await page.getByTestId('room').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
});

/** How a text field is drawn: what the owner tells one field from another by. */
function fieldLook(field: Locator) {
  return field.evaluate((element) => {
    const style = getComputedStyle(element);
    const placeholder = getComputedStyle(element, '::placeholder');
    return {
      background: style.backgroundColor,
      border: `${style.borderTopWidth} ${style.borderTopStyle} ${style.borderTopColor}`,
      radius: style.borderTopLeftRadius,
      text: style.color,
      font: style.fontFamily,
      placeholderIsMuted: placeholder.color !== style.color,
    };
  });
}

describe('a first look at 1400 x 880', () => {
  it('shows the highlighted final step with its first letter clear of the accent bar', async () => {
    const step = page.locator('.final-step.marked');
    await step.waitFor();
    const gap = await step.evaluate((element) => {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT, (node) =>
        node.textContent?.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP,
      );
      const text = walker.nextNode()!;
      const letter = document.createRange();
      letter.setStart(text, 0);
      letter.setEnd(text, 1);
      const bar = parseFloat(getComputedStyle(element).boxShadow.match(/(\d+(?:\.\d+)?)px/)?.[1] ?? '0');
      return letter.getBoundingClientRect().left - (element.getBoundingClientRect().left + bar);
    });
    await keepScreenshot(page, 'look-final-step.png');
    expect(gap).toBeGreaterThanOrEqual(4);
  });

  it('draws the fields of the git view, the MCP dialog and the account name like every other field', async () => {
    await page.getByRole('button', { name: '+ ใหม่', exact: true }).click();
    // The dialog starts in this field; its look at rest is the reference.
    const name = page.getByTestId('project-name');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('project-name');
    await name.evaluate((field: HTMLElement) => field.blur());
    const reference = await fieldLook(name);
    expect(reference.placeholderIsMuted).toBe(true);
    await page.getByTestId('new-project').getByRole('button', { name: 'ยกเลิก', exact: true }).click();

    await page.getByRole('button', { name: '⇅ Git & ย้ายเครื่อง', exact: true }).click();
    const commit = page.getByTestId('git-commit-text');
    await commit.waitFor();
    const remote = page.getByPlaceholder('git@github.com:you/project.git หรือ https://github.com/you/project.git');
    await keepScreenshot(page, 'look-git.png');
    expect(await fieldLook(commit)).toEqual(reference);
    expect(await fieldLook(remote)).toEqual(reference);

    await page.getByRole('button', { name: '⧉ MCP servers', exact: true }).click();
    await page.getByRole('button', { name: '＋ เพิ่ม server', exact: true }).click();
    const editor = page.getByTestId('mcp-editor');
    // The dialog starts in its first field; the fields are compared at rest, once the dialog
    // has taken the focus (it may do so after its first paint).
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('mcp-name');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await keepScreenshot(page, 'look-mcp-editor.png');
    for (const field of [editor.getByTestId('mcp-name'), editor.locator('input:not([type=radio])').nth(1), editor.locator('textarea').first()]) {
      expect(await fieldLook(field)).toEqual(reference);
    }
    await editor.getByRole('button', { name: 'ยกเลิก', exact: true }).click();

    await page.getByRole('button', { name: '⚿ บัญชี AI & โมเดล', exact: true }).click();
    await page.getByTestId('provider-claude').getByRole('button', { name: '＋ เพิ่มบัญชีสำรอง', exact: true }).click();
    const account = page.getByPlaceholder('ตั้งชื่อบัญชี เช่น บัญชีสำรอง / บัญชีบริษัท');
    await keepScreenshot(page, 'look-accounts.png');
    expect(await fieldLook(account)).toEqual(reference);
  });

  it('gives the new-project dialog the keyboard: focus inside, Tab kept in, Escape closes and the focus comes back', async () => {
    const opener = page.getByRole('button', { name: '+ ใหม่', exact: true });
    await opener.click();
    const dialog = page.getByTestId('new-project');
    await expect.poll(() => dialog.getByTestId('project-name').evaluate((field) => field === document.activeElement)).toBe(true);
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      expect(await dialog.evaluate((box) => box.contains(document.activeElement))).toBe(true);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // The focus goes back as the dialog's last act, which may follow its removal by a frame.
    await expect.poll(() => opener.evaluate((button) => button === document.activeElement)).toBe(true);
  });

  it('keeps the create buttons of the new project brief on screen', async () => {
    await page.getByRole('button', { name: '+ ใหม่', exact: true }).click();
    const dialog = page.getByTestId('new-project');
    await dialog.getByTestId('project-name').fill('ร้านกาแฟ');
    await dialog.getByTestId('project-folder').fill('/home/owner/cafe');
    await dialog.getByTestId('next').click();
    await dialog.getByTestId('brief-what').fill('แอปสั่งกาแฟล่วงหน้า');
    await keepScreenshot(page, 'look-brief.png');
    for (const button of [dialog.getByTestId('skip-brief'), dialog.getByRole('button', { name: 'สร้างและเริ่มงาน ➤', exact: true })]) {
      // On screen and not cut off by the dialog's own edge: the button is what a click there hits.
      const hit = await button.evaluate((element) => {
        const box = element.getBoundingClientRect();
        return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === element;
      });
      expect(hit).toBe(true);
    }
    expect(errors).toEqual([]);
  });
});
