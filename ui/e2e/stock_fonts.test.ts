import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, launchChromium, startApp, type RunningApp } from './harness';

// The fonts every stock Debian desktop has: DejaVu (fontconfig's own) and Symbola (recommended
// by every desktop task). Thai, CJK and emoji fonts come only with other languages or on request.
const stockFontFolders = ['/usr/share/fonts/truetype/dejavu', '/usr/share/fonts/truetype/ancient-scripts'];
const source = join(import.meta.dirname, '..', 'src');

let app: RunningApp;
let fontFolder: string;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const errors: string[] = [];

/** Every non-ASCII character written in the page's sources: its texts, marks and icons. */
function pageCharacters(): string[] {
  const found = new Set<string>();
  for (const name of readdirSync(source, { recursive: true, encoding: 'utf8' })) {
    if (!/\.(ts|tsx|css)$/.test(name) || name.endsWith('fonts.css')) continue;
    for (const character of readFileSync(join(source, name), 'utf8')) if (character.codePointAt(0)! > 0x7f) found.add(character);
  }
  return [...found].sort();
}

/** The characters the page's own faces cover, as fonts.css declares them, as a pattern. */
function carriedPattern(): string {
  const css = readFileSync(join(source, 'fonts.css'), 'utf8');
  const ranges = [...css.matchAll(/unicode-range: ([^;]+);/g)].flatMap((match) => match[1].split(/,\s*/));
  return `[${ranges.map((range) => range.replace(/U\+([0-9A-F]+)/gi, '\\u{$1}').replace(/-([0-9A-F]+)$/i, '-\\u{$1}')).join('')}]`;
}

beforeAll(async () => {
  expect(existsSync(join(stockFontFolders[1], 'Symbola_hint.ttf')), 'fonts-symbola (scripts/install-deps.sh)').toBe(true);
  fontFolder = mkdtempSync(join(tmpdir(), 'velmora-fonts-'));
  writeFileSync(
    join(fontFolder, 'fonts.conf'),
    [
      '<?xml version="1.0"?>',
      '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">',
      '<fontconfig>',
      ...stockFontFolders.map((dir) => `  <dir>${dir}</dir>`),
      `  <cachedir>${join(fontFolder, 'cache')}</cachedir>`,
      '  <include ignore_missing="yes">/etc/fonts/conf.d</include>',
      '</fontconfig>',
    ].join('\n'),
  );
  app = await startApp();
  browser = await launchChromium({ fontconfig: join(fontFolder, 'fonts.conf'), viewport: { width: 1280, height: 720 } });
  page = await browser.context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(app.address);
  await page.getByTestId('shell').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  if (fontFolder) rmSync(fontFolder, { recursive: true, force: true });
});

describe('the page on a stock Debian desktop', () => {
  it('draws its Thai texts and the fullwidth plus with the faces it carries', async () => {
    // Only the carried faces have these characters here, so every element showing one must
    // have been drawn with a page font, not left with the installed font's empty boxes.
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const undrawn: string[] = [];
    // The welcome rows read "กำลังตรวจ…" until the tool checks answer; an element probed then and
    // changed to the version text meanwhile would count as drawn without a carried face.
    await page.getByRole('button', { name: '↻ ตรวจอีกครั้ง', exact: true }).waitFor();
    for (const [view, name] of [['welcome', ''], ['MCP view', '⧉ MCP servers']]) {
      if (name) await page.getByRole('button', { name, exact: true }).click();
      await page.evaluate(() => document.fonts.ready);
      const count = await page.evaluate((pattern) => {
        const carried = new RegExp(pattern, 'u');
        const elements = [...document.querySelectorAll('body *')].filter((element) =>
          [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && carried.test(node.textContent ?? '')),
        );
        elements.forEach((element, index) => element.setAttribute('data-font-probe', String(index)));
        return elements.length;
      }, carriedPattern());
      expect(count).toBeGreaterThan(5);
      const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
      for (let index = 0; index < count; index++) {
        const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: `[data-font-probe="${index}"]` });
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        if (!fonts.some((font) => font.isCustomFont)) {
          undrawn.push(`${view}: ${await page.locator(`[data-font-probe="${index}"]`).evaluate((element) => element.textContent)}`);
        }
      }
      await keepScreenshot(page, `stock-desktop-${view.replace(' ', '-')}.png`);
    }
    expect(undrawn).toEqual([]);
  });

  it('draws every character of its sources in each of its font stacks', async () => {
    const characters = pageCharacters();
    expect(characters).toContain('＋');
    const stacks = await page.evaluate(() => {
      const familyOf = (tag: string, className = '') => {
        const element = document.body.appendChild(document.createElement(tag));
        element.className = className;
        const family = getComputedStyle(element).fontFamily;
        element.remove();
        return family;
      };
      return [...new Set([familyOf('div'), familyOf('code'), familyOf('div', 'dashboard')])];
    });

    // Each character in a cell of its own, as the page draws text; a character no font has
    // looks exactly like the unassigned U+0378 in the first cell. The screenshot is read back
    // through the page's own image decoder.
    const undrawn: string[] = [];
    for (const stack of stacks) {
      for (const weight of ['400', '700']) {
        const grid = await page.evaluate(
          async ({ characters, stack, weight }) => {
            document.getElementById('glyph-grid')?.remove();
            const grid = document.body.appendChild(document.createElement('div'));
            grid.id = 'glyph-grid';
            grid.style.cssText = `position:fixed;left:0;top:0;z-index:99;width:1280px;display:flex;flex-wrap:wrap;background:#000;color:#fff;font-family:${stack};font-weight:${weight};font-size:24px`;
            for (const character of ['\u0378', ...characters]) {
              const cell = grid.appendChild(document.createElement('span'));
              cell.style.cssText = 'width:40px;height:40px;line-height:40px;text-align:center;overflow:hidden;white-space:pre';
              cell.textContent = character;
            }
            await document.fonts.ready;
            await new Promise(requestAnimationFrame);
            const box = grid.getBoundingClientRect();
            return { width: box.width, height: box.height };
          },
          { characters, stack, weight },
        );
        const shot = await page.screenshot({ clip: { x: 0, y: 0, ...grid } });
        const missing = await page.evaluate(
          async ({ png, characters }) => {
            const image = new Image();
            image.src = `data:image/png;base64,${png}`;
            await image.decode();
            const canvas = document.createElement('canvas');
            canvas.width = image.width;
            canvas.height = image.height;
            const context = canvas.getContext('2d', { willReadFrequently: true })!;
            context.drawImage(image, 0, 0);
            const side = (40 * image.width) / 1280;
            const perRow = 1280 / 40;
            const cell = (index: number) =>
              context.getImageData(Math.round((index % perRow) * side), Math.round(Math.floor(index / perRow) * side), Math.round(side), Math.round(side)).data.join();
            const box = cell(0);
            return characters.filter((_, index) => cell(index + 1) === box);
          },
          { png: shot.toString('base64'), characters },
        );
        undrawn.push(...missing.map((character) => `${character} U+${character.codePointAt(0)!.toString(16).toUpperCase()} at ${weight} in ${stack}`));
        if (stack === stacks[0] && weight === '400') await keepScreenshot(page, 'stock-desktop-characters.png');
      }
    }
    expect(undrawn).toEqual([]);
    expect(errors).toEqual([]);
  });
});
