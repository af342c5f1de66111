import { connect } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, launchChromium, PageClient, request, startApp, type RunningApp } from './harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  // The host ends like a closed window: through the exit event, with status 0.
  expect(await app?.stop()).toBe(0);
});

describe('the page in Chromium', () => {
  it('boots, reads get_state through the page host and shows it, with scripts only from the app', async () => {
    const browser = await launchChromium();
    try {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(app.address);

      await page.getByTestId('shell').waitFor();
      // An empty data folder has no projects.
      expect(await page.getByTestId('sidebar').textContent()).toContain('ยังไม่มีโปรเจกต์');
      // The token leaves the address bar as soon as the page has it.
      expect(page.url()).toBe(`${app.origin}/`);

      const inlineRan = await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true';
        document.head.append(script);
        return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
      });
      expect(inlineRan).toBe(false);
      expect(errors).toEqual([]);

      await keepScreenshot(page, 'page-host.png');
    } finally {
      await browser.close();
    }
  });
});

describe('the page channel', () => {
  it('carries replies and events down one stream in the order they were sent', async () => {
    const client = new PageClient(app);
    await client.open();
    try {
      await client.send({ id: 1, cmd: 'get_state', args: {} });
      const state = (await client.next((line) => (line as { id?: number }).id === 1)) as { ok: boolean; value: { config: unknown } };
      expect(state.ok).toBe(true);

      // Saving the configuration sends the saved configuration as the event "config" before
      // the command's own answer; the calls after it are answered after it.
      await client.send({ id: 2, cmd: 'save_config', args: { config: state.value.config } });
      await client.send({ id: 3, cmd: 'get_state', args: {} });
      await client.send({ id: 4, op: 'app.version' });
      await client.next((line) => (line as { id?: number }).id === 4);

      // Replies to calls of the page loaded by the test before may still come down the one
      // stream (the page ignores them as meant for an earlier load); only this client's count.
      const order = client
        .received()
        .map((line) => line as { id?: number; event?: string; ok?: boolean })
        .filter((line) => (line.id !== undefined && line.id <= 4) || line.event === 'config')
        .map((line) => (line.event ? `event ${line.event}` : `reply ${line.id} ${line.ok}`));
      expect(order).toEqual(['reply 1 true', 'event config', 'reply 2 true', 'reply 3 true', 'reply 4 true']);
      expect(client.received()).toContainEqual({ id: 4, ok: true, value: '0.6.0' });
    } finally {
      client.close();
    }
  });

  it('refuses framework operations outside the window allow-set', async () => {
    const client = new PageClient(app);
    await client.open();
    try {
      const cases: Array<[string, object, string]> = [
        ['window.set_size', {}, 'not allowed: window.set_size'],
        ['window.set_position', {}, 'not allowed: window.set_position'],
        ['updater.check', {}, 'not allowed: updater.check'],
        ['dialog.message', {}, 'not available without a window: dialog.message'],
        // The pickers' failures reach the owner: they say what to do instead.
        ['dialog.open', { directory: true }, 'เปิดหน้าต่างเลือกโฟลเดอร์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของโฟลเดอร์ลงในช่องแทน'],
        ['dialog.open', { directory: false }, 'เปิดหน้าต่างเลือกไฟล์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของไฟล์ลงในช่องแทน'],
      ];
      let id = 10;
      for (const [op, args] of cases) await client.send({ id: id++, op, args });
      id = 10;
      for (const [op, , error] of cases) {
        const answer = await client.next((line) => (line as { id?: number }).id === id);
        expect(answer, op).toEqual({ id: id++, ok: false, error });
      }
    } finally {
      client.close();
    }
  });

  it('refuses a wrong token, Origin or Host', async () => {
    const good = {
      Host: `127.0.0.1:${app.port}`,
      Origin: app.origin,
      'X-Velmora-Token': app.token,
    };
    const call = JSON.stringify({ id: 90, cmd: 'get_state', args: {} });
    const cases: Array<[string, Record<string, string>, number | 'accepted']> = [
      ['all right', good, 'accepted'],
      ['no token', { Host: good.Host, Origin: good.Origin }, 403],
      ['another token', { ...good, 'X-Velmora-Token': '0'.repeat(32) }, 403],
      ['the token with one digit changed', { ...good, 'X-Velmora-Token': app.token.slice(0, -1) + (app.token.endsWith('0') ? '1' : '0') }, 403],
      ['no Origin', { Host: good.Host, 'X-Velmora-Token': good['X-Velmora-Token'] }, 403],
      ['another site as Origin', { ...good, Origin: 'http://evil.example' }, 403],
      ['another port as Origin', { ...good, Origin: `http://127.0.0.1:${app.port + 1}` }, 403],
      ['a rebound host name', { ...good, Host: `evil.example:${app.port}`, Origin: `http://evil.example:${app.port}` }, 421],
    ];
    for (const [name, headers, status] of cases) {
      for (const path of ['/__velmora/call', '/__velmora/stream']) {
        const answer = await request(app.port, 'POST', path, headers, path.endsWith('call') ? call : '{}', true);
        // An accepted call answers 202; an accepted stream answers 200 and stays open.
        const accepted = answer.status === (path.endsWith('call') ? 202 : 200);
        expect(accepted ? 'accepted' : answer.status, `${name} ${path}`).toBe(status);
      }
    }
    const page = await request(app.port, 'GET', '/', { Host: `evil.example:${app.port}` });
    expect(page.status).toBe(421);
  });
});

describe('ending the application', () => {
  it('ends within about a second of TERM while a page is connected', async () => {
    const running = await startApp();
    const browser = await launchChromium();
    try {
      const page = await browser.context.newPage();
      await page.goto(running.address);
      await page.getByTestId('shell').waitFor();
      // A connection opened ahead and left idle, as browsers do, is the one that held the host
      // open longest.
      const idle = connect(running.port, '127.0.0.1');
      await new Promise((resolve) => idle.once('connect', resolve));
      const started = Date.now();
      expect(await running.stop()).toBe(0);
      expect(Date.now() - started).toBeLessThan(3000);
      idle.destroy();
    } finally {
      await browser.close();
    }
  });
});
