import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { McpView } from '../src/accounts/McpView';
import { cleanName, nameUsable, serverOf, type McpForm } from '../src/accounts/mcp_form';
import type { McpRecord } from '../src/accounts/mcp_servers';
import type { Config, StateAnswer } from '../src/types';
import { fakeNative, mountBooted, settle, twoProjects } from './fake_native';

const owner = vi.hoisted(() => ({ yes: true, asked: [] as string[] }));
vi.mock('../src/transport/framework', async (original) =>
  (await import('./owner_dialog')).answeredBy(await original<typeof import('../src/transport/framework')>(), owner),
);

const github: McpRecord = { id: 'gh', name: 'github', command: 'npx', args: ['-y', 'gh-mcp'], env: { TOKEN: 'x' }, url: '' };
const playwright: McpRecord = { id: 'pw', name: 'playwright', command: 'npx', args: ['-y', '@playwright/mcp@latest'], env: {}, url: '' };

/** Two projects whose members already use the github server. */
function withServers(): StateAnswer {
  const state = structuredClone(twoProjects);
  state.config!.mcp_servers = [structuredClone(github), structuredClone(playwright)];
  state.config!.teams![0].agents![0].mcp = ['gh', 'pw'];
  state.config!.teams![1].agents![0].mcp = ['gh'];
  return state;
}

async function mounted(state: StateAnswer = withServers()) {
  const native = fakeNative(state);
  const root = await mountBooted(native, <McpView store={native.store} />);
  const $ = <T extends Element = HTMLElement>(selector: string) => root.querySelector<T>(selector)!;
  return { native, root, store: native.store, $ };
}

const button = (el: Element, text: string) => [...el.querySelectorAll('button')].find((b) => b.textContent === text)!;
const savedConfigs = (native: ReturnType<typeof fakeNative>) =>
  native.calls.filter((c) => c.cmd === 'save_config').map((c) => c.args.config as Config);

function type(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

beforeEach(() => Object.assign(owner, { yes: true, asked: [] }));
afterEach(() => {
  document.body.innerHTML = '';
});

describe('MCP server form', () => {
  it('saves a cleaned name and refuses empty, reserved and taken ones', () => {
    const servers = [github, playwright];
    const cases: [string, string, boolean][] = [
      ['my server', 'my_server', true],
      ['  linear-2_x  ', 'linear-2_x', true],
      ['ไทย', '___', true],
      ['crew', 'crew', false],
      ['   ', '', false],
      ['playwright', 'playwright', false],
      // The server being edited may keep its own name.
      ['github', 'github', true],
    ];
    for (const [typed, saved, usable] of cases) {
      expect(cleanName(typed), typed).toBe(saved);
      expect(nameUsable(cleanName(typed), 'gh', servers), typed).toBe(usable);
    }
  });

  it('reads arguments and variables one a line', () => {
    const form: McpForm = {
      name: 'x',
      mode: 'stdio',
      command: ' npx ',
      args: ' -y \n\n pkg@latest\r\n',
      env: 'A=b=c\nNOVALUE\n=orphan\n TOKEN = t \n',
      url: 'https://ignored',
    };
    expect(serverOf('id1', form)).toEqual({
      id: 'id1',
      name: 'x',
      command: 'npx',
      args: ['-y', 'pkg@latest'],
      env: { A: 'b=c', 'TOKEN ': ' t' },
      url: '',
    });
    expect(serverOf('id1', { ...form, mode: 'http', url: ' https://mcp.example.com/mcp ' })).toEqual({
      id: 'id1',
      name: 'x',
      command: '',
      args: [],
      env: {},
      url: 'https://mcp.example.com/mcp',
    });
  });
});

describe('MCP servers view', () => {
  it('imports the servers whose names are new, and says what it found', async () => {
    const { native, $ } = await mounted();
    const cases: { found: unknown; message: string; saved: string[] | null }[] = [
      { found: [{ ...github, id: 'u1' }, { id: 'u2', name: 'linear', command: 'npx', args: [], env: {}, url: '' }], message: 'นำเข้า 1 รายการ (ข้ามที่ชื่อซ้ำ 1)', saved: ['github', 'playwright', 'linear'] },
      // "linear" is configured by now: the first case imported it.
      { found: [{ ...github, id: 'u3' }, { ...playwright, id: 'u4' }, { id: 'u5', name: 'linear' }], message: 'นำเข้า 0 รายการ (ข้ามที่ชื่อซ้ำ 3)', saved: null },
      { found: [], message: 'ไม่พบ MCP server ใน ~/.claude.json', saved: null },
    ];
    for (const c of cases) {
      native.answer('import_claude_mcp', () => c.found);
      const saves = savedConfigs(native).length;
      button($('[data-testid=mcp-view]'), 'นำเข้าจาก Claude Code').click();
      await settle();
      expect($('[data-testid=mcp-message]').textContent, c.message).toBe(c.message);
      if (c.saved) expect(savedConfigs(native).at(-1)!.mcp_servers!.map((s) => s.name)).toEqual(c.saved);
      else expect(savedConfigs(native)).toHaveLength(saves);
    }
  });

  it('keeps everything as it was when the import fails', async () => {
    const { native, $, store } = await mounted();
    native.answer('import_claude_mcp', () => {
      throw 'อ่านไม่ได้';
    });
    button($('[data-testid=mcp-view]'), 'นำเข้าจาก Claude Code').click();
    await settle();
    expect(document.body.querySelector('[data-testid=mcp-message]')).toBeNull();
    expect(native.count('save_config')).toBe(0);
    expect(store.config.value.mcp_servers).toHaveLength(2);
  });

  it('offers the ready-made servers not yet configured and adds one at a click', async () => {
    const { native, $ } = await mounted();
    const cards = () => [...document.querySelectorAll('[data-testid=mcp-catalog]')];
    expect(cards().map((c) => c.querySelector('strong')!.textContent)).toEqual(['＋ chrome-devtools', '＋ context7']);
    expect(cards()[1].textContent).toContain('npx -y @upstash/context7-mcp@latest');
    (cards()[0] as HTMLButtonElement).click();
    await settle();
    const added = savedConfigs(native).at(-1)!.mcp_servers!.at(-1) as McpRecord;
    expect(added).toMatchObject({ name: 'chrome-devtools', command: 'npx', args: ['-y', 'chrome-devtools-mcp@latest'], env: {}, url: '' });
    expect(added.id).toMatch(/^[0-9a-f]{8}$/);
    expect(cards()).toHaveLength(1);
    expect($('[data-testid=mcp-view]').textContent).not.toContain('＋ chrome-devtools');
  });

  it('lets each member of the shown project use a server, and deletes a server from every project', async () => {
    const { native, $ } = await mounted();
    const rows = [...document.querySelectorAll('[data-testid=mcp-row]')];
    expect(rows.map((r) => r.children[1].textContent)).toEqual(['npx -y gh-mcp', 'npx -y @playwright/mcp@latest']);
    const devUses = rows[0].querySelector<HTMLInputElement>('[data-testid=mcp-use-d1]')!;
    expect(devUses.checked).toBe(false);
    devUses.click();
    await settle();
    expect(savedConfigs(native).at(-1)!.teams![0].agents!.map((m) => m.mcp)).toEqual([['gh', 'pw'], ['gh']]);

    owner.yes = false;
    button(rows[0], 'ลบ').click();
    await settle();
    expect(owner.asked.at(-1)).toBe('ลบ github?');
    expect(native.count('save_config')).toBe(1);
    owner.yes = true;
    button(rows[0], 'ลบ').click();
    await settle();
    const saved = savedConfigs(native).at(-1)!;
    expect(native.count('save_config')).toBe(2);
    expect(saved.mcp_servers!.map((s) => s.id)).toEqual(['pw']);
    expect(saved.teams!.map((t) => t.agents!.map((m) => m.mcp ?? []))).toEqual([[['pw'], []], [[]]]);
    expect([...document.querySelectorAll('[data-testid=mcp-row]')]).toHaveLength(1);
  });

  it('shows that no server is configured yet', async () => {
    const state = structuredClone(twoProjects);
    await mounted(state);
    expect(document.body.querySelector('[data-testid=mcp-view] tbody')!.textContent).toBe('ยังไม่มี');
  });

  it('saves a new server from the editor only with a usable name and what its mode needs', async () => {
    const { native, $ } = await mounted();
    button($('[data-testid=mcp-view]'), '＋ เพิ่ม server').click();
    await settle();
    const editor = $('[data-testid=mcp-editor]');
    expect(editor.querySelector('h2')!.textContent).toBe('เพิ่ม MCP server');
    const save = button(editor, 'บันทึก');
    const name = editor.querySelector<HTMLInputElement>('[data-testid=mcp-name]')!;
    type(name, 'crew');
    await settle();
    expect(editor.textContent).toContain('ชื่อซ้ำหรือใช้ไม่ได้');
    type(name, 'my server');
    await settle();
    expect(editor.textContent).not.toContain('ชื่อซ้ำหรือใช้ไม่ได้');
    expect(save.disabled).toBe(true); // no command yet
    const [command] = [...editor.querySelectorAll<HTMLInputElement>('input:not([type])')].slice(1);
    type(command, 'uvx');
    const [args, env] = [...editor.querySelectorAll('textarea')];
    type(args, 'mcp-server-x\n--verbose');
    type(env, 'KEY=value');
    await settle();
    expect(save.disabled).toBe(false);
    save.click();
    await settle();
    const added = savedConfigs(native).at(-1)!.mcp_servers!.at(-1) as McpRecord;
    expect(added).toMatchObject({ name: 'my_server', command: 'uvx', args: ['mcp-server-x', '--verbose'], env: { KEY: 'value' }, url: '' });
    expect(document.body.querySelector('[data-testid=mcp-editor]')).toBeNull();
  });

  it('edits a server in place and switches it to an address', async () => {
    const { native } = await mounted();
    const row = document.querySelectorAll('[data-testid=mcp-row]')[0];
    button(row, 'แก้').click();
    await settle();
    const editor = document.body.querySelector<HTMLElement>('[data-testid=mcp-editor]')!;
    expect(editor.querySelector('h2')!.textContent).toBe('แก้ github');
    expect([...editor.querySelectorAll('textarea')].map((t) => t.value)).toEqual(['-y\ngh-mcp', 'TOKEN=x']);
    const http = editor.querySelectorAll<HTMLInputElement>('input[type=radio]')[1];
    http.click();
    await settle();
    const url = [...editor.querySelectorAll<HTMLInputElement>('input:not([type])')][1];
    expect(url.placeholder).toBe('https://example.com/mcp');
    expect(button(editor, 'บันทึก').disabled).toBe(true);
    type(url, ' https://mcp.example.com/mcp ');
    await settle();
    button(editor, 'บันทึก').click();
    await settle();
    expect(savedConfigs(native).at(-1)!.mcp_servers).toEqual([
      { id: 'gh', name: 'github', command: '', args: [], env: {}, url: 'https://mcp.example.com/mcp' },
      playwright,
    ]);
  });
});
