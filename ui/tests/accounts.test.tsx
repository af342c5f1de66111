import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AccountsView } from '../src/accounts/AccountsView';
import { accountDetail, tokenText, type AccountAuth } from '../src/accounts/auth_display';
import { applyPreset, isStrong } from '../src/accounts/presets';
import { projectFromTemplate } from '../src/editors/templates';
import type { Config, Member, StateAnswer, Team } from '../src/types';
import { fakeNative, mountBooted, settle, twoProjects } from './fake_native';

// The native message box stands in for the owner: what is asked and what is answered.
const owner = vi.hoisted(() => ({ yes: true, asked: [] as string[] }));
vi.mock('../src/transport/framework', async (original) =>
  (await import('./owner_dialog')).answeredBy(await original<typeof import('../src/transport/framework')>(), owner),
);

const authAnswer = () => ({
  claude: {
    installed: true,
    version: '2.1.0 (Claude Code)',
    path: '/usr/bin/claude',
    accounts: [
      { id: '', name: 'บัญชีหลักของเครื่อง', active: true, logged_in: true, account: 'me@x.th', plan: 'max', method: 'claude.ai', limit: null },
      {
        id: 'acc-2',
        name: 'สำรอง',
        active: false,
        logged_in: false,
        account: null,
        plan: null,
        method: null,
        limit: { provider: 'claude', account: 'acc-2', message: 'limit', resets_at: Date.UTC(2030, 0, 1, 5, 7) },
      },
    ],
  },
  codex: { installed: false, accounts: [] },
});

async function mounted(state: StateAnswer = structuredClone(twoProjects)) {
  const native = fakeNative(state);
  native.answer('auth_status', authAnswer);
  const root = await mountBooted(native, <AccountsView store={native.store} />);
  const $ = <T extends Element = HTMLElement>(selector: string) => root.querySelector<T>(selector)!;
  return { native, root, store: native.store, $ };
}

const buttons = (el: Element) => [...el.querySelectorAll('button')];
const button = (el: Element, text: string) => buttons(el).find((b) => b.textContent === text)!;
const savedConfigs = (native: ReturnType<typeof fakeNative>) =>
  native.calls.filter((c) => c.cmd === 'save_config').map((c) => c.args.config as Config);

function type(el: HTMLInputElement, text: string) {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

beforeEach(() => Object.assign(owner, { yes: true, asked: [] }));
afterEach(() => {
  document.body.innerHTML = '';
});

describe('model presets', () => {
  it('gives the boss and the coders the strong half and never changes a codex model', () => {
    const team = projectFromTemplate('app', 'Shop', '/tmp/shop');
    team.agents = team.agents!.map((m) => (m.provider === 'codex' ? { ...m, model: 'gpt-5-codex' } : m));
    const byName = Object.fromEntries(applyPreset(team, 'balanced').agents!.map((m) => [m.name, [m.provider, m.model, m.effort]]));
    expect(byName).toEqual({
      boss: ['claude', 'opus', 'medium'],
      dev: ['claude', 'opus', 'medium'],
      reviewer: ['codex', 'gpt-5-codex', 'medium'],
      qa: ['codex', 'gpt-5-codex', 'medium'],
      designer: ['claude', 'sonnet', 'low'],
    });
  });

  it('counts a member as strong by name and role as listed', () => {
    const team: Team = { id: 't', name: 'T', boss_id: 'b' };
    const cases: [Partial<Member>, boolean][] = [
      [{ id: 'b', name: 'lead' }, true],
      [{ name: 'developer2' }, true],
      [{ name: 'DevOps' }, true],
      [{ name: 'vy_dev' }, true],
      [{ name: 'frontend-coder' }, true],
      [{ name: 'นักเขียนโค้ดหลัก' }, true],
      [{ name: 'writer', role: 'ช่วยเขียนโค้ดส่วนหน้า' }, true],
      [{ name: 'writer', role: 'Senior DEVELOPER' }, true],
      // "coder" counts in a name only, and "dev" only at its start.
      [{ name: 'writer', role: 'coder' }, false],
      [{ name: 'webdev' }, false],
    ];
    for (const [fields, strong] of cases) {
      expect(isStrong({ id: 'x', ...fields } as Member, team), JSON.stringify(fields)).toBe(strong);
    }
  });
});

describe('account display', () => {
  it('describes each login as its provider reports it', () => {
    const cases: [string, 'claude' | 'codex', Partial<AccountAuth>, string][] = [
      ['claude plan label', 'claude', { logged_in: true, account: 'a@b.c', plan: 'pro', method: 'claude.ai' }, 'a@b.c · Pro'],
      ['claude console', 'claude', { logged_in: true, account: 'a@b.c', plan: 'team', method: 'console' }, 'a@b.c · Team · API'],
      ['claude unknown plan', 'claude', { logged_in: true, account: 'a@b.c', plan: 'ultra' }, 'a@b.c · ultra'],
      ['claude without address', 'claude', { logged_in: true, account: null, plan: 'max' }, 'Max'],
      ['codex chatgpt', 'codex', { logged_in: true, method: 'chatgpt', detail: 'Logged in using ChatGPT' }, 'บัญชี ChatGPT'],
      ['codex key', 'codex', { logged_in: true, method: 'api_key' }, 'OpenAI API key'],
      ['codex other', 'codex', { logged_in: true, method: '', detail: 'Logged in somehow' }, 'Logged in somehow'],
      ['not logged in', 'claude', { logged_in: false, account: 'a@b.c' }, 'ยังไม่ได้เข้าสู่ระบบ'],
    ];
    for (const [name, provider, account, line] of cases) {
      expect(accountDetail(provider, { id: '', ...account }), name).toBe(line);
    }
  });

  it('writes token use with K or M and the cost only above zero', () => {
    const cases: [Record<string, unknown> | undefined, string][] = [
      [undefined, '–'],
      [{ input_tokens: 0, output_tokens: 0, cost_usd: 0 }, '–'],
      [{ input_tokens: 900, output_tokens: 50, cost_usd: 0 }, '950'],
      [{ input_tokens: 1200, output_tokens: 300, cost_usd: 0.456 }, '1.5K · $0.46'],
      [{ input_tokens: 2_000_000, output_tokens: 500_000, cost_usd: 12 }, '2.5M · $12.00'],
    ];
    for (const [usage, text] of cases) expect(tokenText(usage), JSON.stringify(usage)).toBe(text);
  });
});

describe('accounts view', () => {
  it('shows each tool and its logins with the actions their state allows', async () => {
    const { native, $ } = await mounted();
    const claude = $('[data-testid=provider-claude]');
    expect(claude.querySelector('[data-testid=provider-state]')!.textContent).toBe('พร้อมใช้');
    expect(claude.textContent).toContain('2.1.0 (Claude Code) · /usr/bin/claude');
    const [main, backup] = [...claude.querySelectorAll('[data-testid=account-row]')];
    expect(main.textContent).toContain('ใช้อยู่');
    expect(main.textContent).toContain('me@x.th · Max');
    expect(buttons(main).map((b) => b.textContent)).toEqual(['เปลี่ยนบัญชี', 'ออก']);
    expect(backup.textContent).toMatch(/โควต้าหมด · รีเซ็ต \d\d:\d\d/);
    expect(buttons(backup).map((b) => b.textContent)).toEqual(['เข้าสู่ระบบ', 'ใช้ Anthropic Console (API)', '✕']);
    // A login that is not logged in cannot become the active one.
    const radio = backup.querySelector<HTMLInputElement>('input[type=radio]')!;
    expect(radio.disabled).toBe(true);
    expect(main.querySelector<HTMLInputElement>('input[type=radio]')!.checked).toBe(true);

    const codex = $('[data-testid=provider-codex]');
    expect(codex.querySelector('[data-testid=provider-state]')!.textContent).toBe('ยังไม่ได้ติดตั้ง');
    expect(codex.querySelectorAll('[data-testid=account-row]')).toHaveLength(0);
    native.answer('auth_action', () => 'เปิดหน้าต่าง Terminal แล้ว');
    button(codex, 'ติดตั้ง').click();
    await settle();
    expect(native.calls.at(-1)).toEqual({ cmd: 'auth_action', args: { provider: 'codex', action: 'install', account: '' } });
    expect($('[data-testid=account-message]').textContent).toBe('เปิดหน้าต่าง Terminal แล้ว');
  });

  it('asks before logging out, says what else is logged out for the main login, and refreshes after', async () => {
    const { native, $ } = await mounted();
    const ready = {
      ...authAnswer(),
      codex: {
        installed: true,
        version: '0.40',
        path: '/usr/bin/codex',
        accounts: [
          { id: '', name: 'บัญชีหลักของเครื่อง', active: false, logged_in: true, method: 'chatgpt' },
          { id: 'c2', name: 'งาน', active: true, logged_in: true, method: 'api_key' },
        ],
      },
    };
    native.answer('auth_status', () => ready);
    $('[data-testid=refresh]').click();
    await settle();
    const rows = [...$('[data-testid=provider-codex]').querySelectorAll('[data-testid=account-row]')];
    const cases = [
      { row: rows[0], yes: false, question: 'ออกจากระบบ ChatGPT บัญชีหลักของเครื่อง?\n\nโปรแกรมอื่นในเครื่องที่ใช้ Codex จะออกจากระบบด้วย', call: null },
      { row: rows[1], yes: true, question: 'ออกจากระบบบัญชีนี้ของ ChatGPT?', call: { provider: 'codex', action: 'logout', account: 'c2' } },
    ];
    native.answer('auth_action', () => {
      throw 'รันไม่ได้';
    });
    for (const c of cases) {
      owner.yes = c.yes;
      const before = native.count('auth_status');
      button(c.row, 'ออก').click();
      await settle();
      expect(owner.asked.at(-1)).toBe(c.question);
      const logout = native.calls.filter((call) => call.cmd === 'auth_action');
      if (c.call === null) {
        expect(logout).toHaveLength(0);
        expect(native.count('auth_status')).toBe(before);
      } else {
        expect(logout.at(-1)!.args).toEqual(c.call);
        expect($('[data-testid=account-message]').textContent).toBe('รันไม่ได้');
        expect(native.count('auth_status')).toBe(before + 1);
      }
    }
  });

  it('adds a backup account by its trimmed name and logs it in, keeping the name when adding fails', async () => {
    const { native, $ } = await mounted();
    const claude = $('[data-testid=provider-claude]');
    native.answer('add_account', () => {
      throw 'บันทึกไม่ได้';
    });
    button(claude, '＋ เพิ่มบัญชีสำรอง').click();
    await settle();
    const field = claude.querySelector<HTMLInputElement>('.ac-add input')!;
    expect(field.placeholder).toBe('ตั้งชื่อบัญชี เช่น บัญชีสำรอง / บัญชีบริษัท');
    type(field, '   ');
    await settle();
    expect(button(claude, 'เพิ่มและเข้าสู่ระบบ').disabled).toBe(true);
    type(field, '  บัญชีบริษัท ');
    await settle();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'add_account').map((c) => c.args)).toEqual([{ provider: 'claude', name: 'บัญชีบริษัท' }]);
    expect(native.count('auth_action')).toBe(0);
    expect(claude.querySelector<HTMLInputElement>('.ac-add input')!.value).toBe('  บัญชีบริษัท ');

    native.answer('add_account', (args) => ({ id: 'new-1', provider: args.provider, name: args.name, home: '/d/accounts/new-1' }));
    native.answer('auth_action', () => 'เปิดหน้าต่าง Terminal แล้ว');
    button(claude, 'เพิ่มและเข้าสู่ระบบ').click();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'auth_action').map((c) => c.args)).toEqual([
      { provider: 'claude', action: 'login', account: 'new-1' },
    ]);
    expect(claude.querySelector('.ac-add')).toBeNull();
  });

  it('removes a backup account after asking, and chooses the active account, refreshing after each', async () => {
    const state = structuredClone(twoProjects);
    const { native, $ } = await mounted(state);
    const claude = $('[data-testid=provider-claude]');
    const backup = claude.querySelectorAll('[data-testid=account-row]')[1];
    const before = native.count('auth_status');
    button(backup, '✕').click();
    await settle();
    expect(owner.asked.at(-1)).toBe('ลบบัญชี "สำรอง" ออกจาก Velmora?');
    expect(native.calls.filter((c) => c.cmd === 'remove_account').map((c) => c.args)).toEqual([{ id: 'acc-2' }]);
    expect(native.count('auth_status')).toBe(before + 1);

    native.answer('auth_status', () => {
      const answer = authAnswer();
      answer.claude.accounts[1].logged_in = true;
      return answer;
    });
    $('[data-testid=refresh]').click();
    await settle();
    const radio = claude.querySelectorAll<HTMLInputElement>('input[type=radio]')[1];
    expect(radio.disabled).toBe(false);
    radio.click();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'set_active_account').map((c) => c.args)).toEqual([{ provider: 'claude', account: 'acc-2' }]);
    expect(native.calls.at(-2)?.cmd).toBe('auth_status');
  });

  it('refreshes when the limits, the active accounts or the accounts change, and keeps the last answer on failure', async () => {
    const state = structuredClone(twoProjects);
    state.config!.settings = { active_claude: '', accounts: [] };
    const { native, store, $ } = await mounted(state);
    expect(native.count('auth_status')).toBe(1);
    const steps: [string, () => void, number][] = [
      ['a usage limit arrives', () => native.emit('limits', [{ provider: 'claude', account: '', message: 'x' }]), 2],
      ['the same number of limits', () => native.emit('limits', [{ provider: 'claude', account: '', message: 'y' }]), 2],
      ['an account is added', () => native.emit('config', { ...store.config.value, settings: { active_claude: '', accounts: [{ id: 'a' }] } }), 3],
      ['the active account changes', () => native.emit('config', { ...store.config.value, settings: { active_claude: 'a', accounts: [{ id: 'a' }] } }), 4],
      ['an unrelated setting changes', () => native.emit('config', { ...store.config.value, settings: { active_claude: 'a', accounts: [{ id: 'a' }], ask_permission: false } }), 4],
    ];
    for (const [name, step, count] of steps) {
      step();
      await settle();
      expect(native.count('auth_status'), name).toBe(count);
    }
    let answer!: (value: unknown) => void;
    native.answer('auth_status', () => new Promise((resolve) => (answer = resolve)));
    $('[data-testid=refresh]').click();
    await settle();
    expect($('[data-testid=refresh]').textContent).toBe('กำลังตรวจ…');
    expect($<HTMLButtonElement>('[data-testid=refresh]').disabled).toBe(true);
    answer(authAnswer());
    await settle();
    native.answer('auth_status', () => {
      throw 'ตรวจไม่ได้';
    });
    $('[data-testid=refresh]').click();
    await settle();
    expect($('[data-testid=refresh]').textContent).toBe('↻ ตรวจสอบอีกครั้ง');
    expect($('[data-testid=provider-claude] [data-testid=provider-state]').textContent).toBe('พร้อมใช้');
  });

  it('switches failover, and saves a member\'s AI, model and preset at once', async () => {
    const state = structuredClone(twoProjects);
    state.status = { 'p1/b1': { running: false, usage: { input_tokens: 1000, output_tokens: 500, cost_usd: 0.5 } } };
    const { native, store, $ } = await mounted(state);
    store.actions.open('p1', 'b1', 'accounts');
    await settle();
    const failover = $<HTMLInputElement>('.ac-failover input');
    expect(failover.checked).toBe(true);
    failover.click();
    await settle();
    expect(savedConfigs(native).at(-1)!.settings).toEqual({ auto_failover: false });

    expect($('[data-testid=member-models] h2').textContent).toBe('โมเดลและ effort ของแต่ละบทบาท — Shop');
    const rows = [...document.querySelectorAll('[data-testid=member-model-row]')];
    expect(rows.map((r) => r.querySelector('.ac-tokens')!.textContent)).toEqual(['1.5K · $0.50', '–']);
    const ai = rows[0].querySelector<HTMLSelectElement>('select')!;
    expect(ai.title).toBe('ย้ายไปใช้ AI อีกตัว: งานเดิมจะถูกสรุปส่งต่อให้');
    ai.value = 'codex';
    ai.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    const boss = savedConfigs(native).at(-1)!.teams![0].agents![0];
    expect(boss).toMatchObject({ id: 'b1', provider: 'codex', model: '', effort: '', permission: 'workspace-write' });

    $('[data-testid=preset-max]').click();
    await settle();
    const agents = savedConfigs(native).at(-1)!.teams![0].agents!;
    expect(agents.map((m) => [m.provider, m.model, m.effort])).toEqual([
      ['codex', '', 'xhigh'],
      ['codex', undefined, 'xhigh'],
    ]);
  });
});
