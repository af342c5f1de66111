import { render } from 'preact';
import { afterEach, describe, expect, it } from 'vitest';
import { Overview } from '../src/home/Overview';
import { Welcome } from '../src/home/Welcome';
import type { StateAnswer } from '../src/types';
import { fakeNative, settle, twoProjects } from './fake_native';

const unsupported = 'ยังไม่รองรับคำสั่งนี้ในรุ่นนี้';
const roots: HTMLElement[] = [];
afterEach(() => roots.splice(0).forEach((root) => render(null, root)));

async function mount(view: (native: ReturnType<typeof fakeNative>) => preact.JSX.Element, state: StateAnswer, script?: (native: ReturnType<typeof fakeNative>) => void) {
  const native = fakeNative(state);
  script?.(native);
  await native.store.actions.boot();
  const root = document.createElement('div');
  document.body.append(root);
  roots.push(root);
  render(view(native), root);
  await settle();
  return { native, root, store: native.store };
}

const texts = (root: HTMLElement, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

function enter(input: HTMLInputElement, text: string, composing = false) {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, isComposing: composing }));
}

describe('Overview', () => {
  function busyState(): StateAnswer {
    const state = structuredClone(twoProjects);
    state.status = { 'p1/d1': { running: true, queued: 1 } };
    state.limits = [{ provider: 'claude', message: 'limit' }];
    return state;
  }

  it('counts projects and running ones, and tags a card limited by any of its members', async () => {
    const { root } = await mount((n) => <Overview store={n.store} />, busyState());
    expect(root.querySelector('h2')?.textContent).toBe('โปรเจกต์ทั้งหมด 2 โปรเจกต์ · กำลังทำงาน 1');
    const [shop, blog] = [...root.querySelectorAll<HTMLElement>('[data-testid=project-card]')];
    expect(shop.classList.contains('active')).toBe(true);
    expect(shop.querySelector('[data-testid=card-head]')?.textContent).toBe('Shopโควต้าหมด');
    expect(blog.querySelector('[data-testid=card-head]')?.textContent).toBe('Blogโควต้าหมด');
    expect(shop.querySelector('[data-testid=happening]')?.textContent).toBe('dev กำลังทำงาน…');
    expect(texts(shop, '[data-testid=crew-chip]')).toEqual(['Boss', 'dev1']);
    expect(blog.querySelector('[data-testid=happening]')?.textContent).toBe('ยังไม่มีงาน');
  });

  it('opens the command room, a member, the dashboard and the new-project dialog from the cards', async () => {
    const { root, store } = await mount((n) => <Overview store={n.store} />, busyState());
    const blog = root.querySelectorAll<HTMLElement>('[data-testid=project-card]')[1];
    const shop = root.querySelectorAll<HTMLElement>('[data-testid=project-card]')[0];
    const cases: { click: () => void; want: [string, string, string] }[] = [
      { click: () => blog.querySelector<HTMLElement>('[data-testid=card-head]')!.click(), want: ['p2', 'w2', 'chat'] },
      { click: () => shop.querySelectorAll<HTMLElement>('[data-testid=crew-chip]')[1].click(), want: ['p1', 'd1', 'chat'] },
      { click: () => [...blog.querySelectorAll('button')].find((b) => b.textContent === 'Dashboard')!.click(), want: ['p2', 'w2', 'orbit'] },
    ];
    for (const c of cases) {
      store.actions.setView('home');
      c.click();
      await settle();
      expect([store.shown.value?.id, store.selectedMember.value, store.view.value]).toEqual(c.want);
    }
    root.querySelector<HTMLElement>('[data-testid=add-card]')!.click();
    expect(store.newProjectOpen.value).toBe(true);
  });

  it('quick-sends the trimmed text to the boss and empties the field, but not while composing', async () => {
    const { root, native } = await mount((n) => <Overview store={n.store} />, structuredClone(twoProjects));
    const input = root.querySelector<HTMLInputElement>('[data-testid=quick-send]')!;
    expect(input.placeholder).toBe('สั่ง Boss…');
    enter(input, '  ship it  ', true);
    await settle();
    expect(native.count('send_user')).toBe(0);
    enter(input, '   ');
    await settle();
    expect(native.count('send_user')).toBe(0);
    enter(input, '  ship it  ');
    await settle();
    expect(native.calls.at(-1)).toEqual({ cmd: 'send_user', args: { team: 'p1', agent: 'b1', text: 'ship it', attachments: [] } });
    expect(input.value).toBe('');
  });

  it('gives a failed quick send back with its failure text instead of losing it', async () => {
    const { root } = await mount((n) => <Overview store={n.store} />, structuredClone(twoProjects), (n) =>
      n.answer('send_user', () => {
        throw new Error(unsupported);
      }),
    );
    const card = root.querySelector<HTMLElement>('[data-testid=project-card]')!;
    const input = card.querySelector<HTMLInputElement>('[data-testid=quick-send]')!;
    enter(input, 'ship it');
    await settle();
    expect(input.value).toBe('ship it');
    expect(card.querySelector('.error')?.textContent).toBe(unsupported);
  });

  it('disables the quick send of a project without members', async () => {
    const state = structuredClone(twoProjects);
    state.config!.teams![1].agents = [];
    const { root } = await mount((n) => <Overview store={n.store} />, state);
    const input = root.querySelectorAll<HTMLInputElement>('[data-testid=quick-send]')[1];
    expect([input.disabled, input.placeholder]).toEqual([true, 'เพิ่มสมาชิกก่อน']);
    expect(root.querySelectorAll('[data-testid=project-card]')[1].textContent).toContain('ยังไม่มีสมาชิก');
  });
});

describe('Welcome', () => {
  const empty: StateAnswer = { config: { teams: [] }, status: {}, ui_hint: null };
  const claudeReady = { claude: { installed: true, version: '2.1.0', accounts: [{ logged_in: true }] }, codex: { installed: false, accounts: [] } };
  const noneReady = { claude: { installed: true, version: '2.1.0', accounts: [{ logged_in: false }] }, codex: { installed: false, accounts: [] } };

  it('asks auth_status and check_tools together and shows a row per provider and git', async () => {
    const { root, native } = await mount((n) => <Welcome store={n.store} />, empty, (n) => {
      n.answer('auth_status', () => claudeReady);
      n.answer('check_tools', () => ({ claude: '2.1.0', codex: null, git: null }));
    });
    expect([native.count('auth_status'), native.count('check_tools')]).toEqual([1, 1]);
    expect(texts(root, '[data-testid=setup-row]')).toEqual([
      '✓Claude (Claude Code)พร้อมใช้ · 2.1.0',
      '○ChatGPT (Codex)ยังไม่ได้ติดตั้ง · ใช้กับแพ็กเกจ ChatGPT Plus / Pro / Businessติดตั้ง',
      '○Git (ไม่บังคับ)ยังไม่มี · ใช้เก็บประวัติงาน แยกพื้นที่งานของแต่ละคน และส่งขึ้น GitHubติดตั้ง',
    ]);
    expect(root.textContent).not.toContain('ยังไม่มี AI ที่พร้อมใช้');
  });

  it('warns when no provider is ready and sends install and login actions with their notes', async () => {
    let fail = false;
    const { root, native } = await mount((n) => <Welcome store={n.store} />, empty, (n) => {
      n.answer('auth_status', () => noneReady);
      n.answer('check_tools', () => ({ git: 'git version 2.39.5' }));
      n.answer('auth_action', () => {
        if (fail) throw new Error('ไม่พบบัญชีนี้');
        return 'ok';
      });
    });
    expect(root.textContent).toContain('ยังไม่มี AI ที่พร้อมใช้ สร้างโปรเจกต์ไว้ก่อนได้ แต่ยังสั่งงานไม่ได้');
    const rows = [...root.querySelectorAll<HTMLElement>('[data-testid=setup-row]')];
    expect(rows[2].textContent).toBe('✓Git (ไม่บังคับ)git version 2.39.5');
    const cases = [
      { row: 0, args: { provider: 'claude', action: 'login', account: '' }, note: 'เปิดหน้าต่าง Terminal ให้แล้ว ทำตามขั้นตอนในนั้น เสร็จแล้วกลับมากด “ตรวจอีกครั้ง”', fail: false },
      { row: 1, args: { provider: 'codex', action: 'install', account: '' }, note: 'ไม่พบบัญชีนี้', fail: true },
    ];
    for (const c of cases) {
      fail = c.fail;
      rows[c.row].querySelector('button')!.click();
      await settle();
      expect(native.calls.at(-1)).toEqual({ cmd: 'auth_action', args: c.args });
      expect(root.querySelector('[data-testid=welcome-note]')?.textContent).toBe(c.note);
    }
  });

  it('keeps the rows and ends the busy state when the checks fail', async () => {
    const { root, native } = await mount((n) => <Welcome store={n.store} />, empty, (n) => {
      n.answer('auth_status', () => {
        throw new Error(unsupported);
      });
      n.answer('check_tools', () => ({ git: 'git version 2.39.5' }));
    });
    const recheck = [...root.querySelectorAll('button')].find((b) => b.textContent === '↻ ตรวจอีกครั้ง')!;
    expect(recheck.disabled).toBe(false);
    expect(texts(root, '[data-testid=setup-row]')[0]).toBe('…Claude (Claude Code)กำลังตรวจ…');
    native.answer('auth_status', () => claudeReady);
    native.answer('check_tools', () => {
      throw new Error(unsupported);
    });
    recheck.click();
    await settle();
    expect(texts(root, '[data-testid=setup-row]')[0]).toBe('✓Claude (Claude Code)พร้อมใช้ · 2.1.0');
    expect(texts(root, '[data-testid=setup-row]')[2]).toBe('✓Git (ไม่บังคับ)git version 2.39.5');
  });

  it('shows "กำลังตรวจ…" on the disabled button while checking', async () => {
    const { root, native } = await mount((n) => <Welcome store={n.store} />, empty, (n) => n.hold('auth_status', 'check_tools'));
    const busy = [...root.querySelectorAll('button')].find((b) => b.textContent === 'กำลังตรวจ…')!;
    expect(busy.disabled).toBe(true);
    native.held.splice(0).forEach((h) => h.release());
    await settle();
    expect(busy.textContent).toBe('↻ ตรวจอีกครั้ง');
    expect(busy.disabled).toBe(false);
  });

  it('opens the accounts view and the new-project dialog, and shows the version', async () => {
    const { root, store } = await mount((n) => <Welcome store={n.store} />, empty);
    expect(root.textContent).toContain('รุ่น … · Linux');
    store.actions.setVersion('0.6.0');
    await settle();
    expect(root.textContent).toContain('รุ่น 0.6.0 · Linux');
    [...root.querySelectorAll('button')].find((b) => b.textContent === 'สร้างโปรเจกต์แรก ➤')!.click();
    expect(store.newProjectOpen.value).toBe(true);
    [...root.querySelectorAll('button')].find((b) => b.textContent === 'บัญชี AI ทั้งหมด')!.click();
    expect(store.view.value).toBe('accounts');
  });
});
