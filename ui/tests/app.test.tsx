import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/components/App';
import { createStore } from '../src/store';
import { ev, fakeNative, settle, twoProjects } from './fake_native';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

async function mounted(state = structuredClone(twoProjects)) {
  const native = fakeNative(state);
  const root = document.createElement('div');
  document.body.append(root);
  render(<App store={native.store} />, root);
  await native.store.actions.boot();
  await settle();
  return { native, root, store: native.store };
}

function type(area: HTMLTextAreaElement, text: string) {
  area.value = text;
  area.dispatchEvent(new Event('input', { bubbles: true }));
}

function key(area: HTMLTextAreaElement, name: string) {
  area.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
}

describe('App', () => {
  it('shows only the boot screen until get_state answers, then the projects', async () => {
    const answer = deferred<unknown>();
    const store = createStore(<T,>() => answer.promise as Promise<T>);
    const root = document.createElement('div');
    render(<App store={store} />, root);
    const booting = store.actions.boot();
    expect(root.querySelector('[data-testid=boot]')?.textContent).toBe('VELMORA');
    answer.resolve(structuredClone(twoProjects));
    await booting;
    await settle();
    expect(root.querySelector('[data-testid=boot]')).toBeNull();
    expect([...root.querySelectorAll('[data-testid=project-entry]')].map((e) => e.textContent)).toEqual(['Shop', 'Blog']);
  });

  it('keeps the boot screen when the first get_state fails', async () => {
    const store = createStore(() => Promise.reject(new Error('Command get_state not found')));
    const root = document.createElement('div');
    render(<App store={store} />, root);
    await expect(store.actions.boot()).rejects.toThrow('Command get_state not found');
    await settle();
    expect(root.querySelector('[data-testid=boot]')).not.toBeNull();
  });

  it('sends to the member an @-prefix names, else the whole text to the target, and recalls sent texts', async () => {
    const { native, root, store } = await mounted();
    store.actions.open('p1', 'b1');
    await settle();
    const area = root.querySelector<HTMLTextAreaElement>('[data-testid=composer-text]')!;
    const cases = [
      { typed: '@Dev fix the login', to: 'd1', text: 'fix the login' },
      { typed: '@nobody hello', to: 'b1', text: '@nobody hello' },
    ];
    for (const c of cases) {
      type(area, c.typed);
      await settle();
      key(area, 'Enter');
      await settle();
      expect(native.calls.at(-1), c.typed).toEqual({ cmd: 'send_user', args: { team: 'p1', agent: c.to, text: c.text, attachments: [] } });
      expect(area.value).toBe('');
    }
    key(area, 'ArrowUp');
    await settle();
    expect(area.value).toBe('@nobody hello');
    type(area, '');
    key(area, 'ArrowUp');
    await settle();
    expect(area.value).toBe('@Dev fix the login');
  });

  it('shows an unsaved message above every view until the owner dismisses it', async () => {
    const { native, root, store } = await mounted();
    const notice = 'ข้อความส่งถึงสมาชิกแล้ว แต่บันทึกลงดิสก์ไม่ได้ (No space left on device)';
    native.answer('send_user', () => ({ saved: false, notice }));
    store.actions.open('p1', 'b1');
    await settle();
    const area = root.querySelector<HTMLTextAreaElement>('[data-testid=composer-text]')!;
    type(area, 'ทำต่อ');
    await settle();
    key(area, 'Enter');
    await settle();
    expect(root.querySelector('[data-testid=unsaved-message]')?.textContent).toContain(notice);
    store.actions.setView('home');
    await settle();
    const banner = root.querySelector('[data-testid=unsaved-banner]')!;
    expect(banner.textContent).toContain(notice);
    banner.querySelector('button')!.click();
    await settle();
    expect(root.querySelector('[data-testid=unsaved-banner]')).toBeNull();
  });

  it('stacks four approval cards with the rest counted, and answers through resolve_approval', async () => {
    const { native, root } = await mounted();
    const requests = [
      { id: 'r1', team: 'p1', agent: 'b1', tool: 'Bash', args: { command: 'npm test' } },
      { id: 'r2', team: 'p1', agent: 'b1', tool: 'Bash', args: { command: '$(rm -rf x)' } },
      { id: 'r3', team: 'p1', agent: 'd1', tool: 'db:main', args: {} },
      { id: 'r4', team: 'p2', agent: 'w2', tool: 'Write', args: { file_path: 'a.txt' } },
      { id: 'r5', team: 'p2', agent: 'w2', tool: 'Read', args: {} },
    ];
    native.emit('approvals', requests);
    await settle();
    const cards = [...root.querySelectorAll('[data-testid=approval-card]')];
    expect(cards).toHaveLength(4);
    expect(root.querySelector('[data-testid=approval-stack]')?.textContent).toContain('และอีก 1 รายการ');
    const buttons = (card: Element) => [...card.querySelectorAll('button')].map((b) => b.textContent);
    expect(buttons(cards[0])).toEqual(['อนุญาต', 'อนุญาต "npm …" เสมอ', 'อนุญาต Bash ทุกคำสั่งเสมอ', 'ปฏิเสธ']);
    expect(buttons(cards[1])).toEqual(['อนุญาต', 'อนุญาต Bash ทุกคำสั่งเสมอ', 'ปฏิเสธ']);
    expect(buttons(cards[2])).toEqual(['อนุญาต', 'อนุญาต db:main เสมอ', 'ปฏิเสธ']);
    (cards[0].querySelectorAll('button')[1] as HTMLButtonElement).click();
    expect(native.calls.at(-1)).toEqual({ cmd: 'resolve_approval', args: { id: 'r1', decision: 'always:Bash(npm:*)', note: '' } });
  });

  it('never turns member text into markup', async () => {
    const { native, root, store } = await mounted();
    store.actions.open('p1', 'b1');
    native.emit('event', ev('p1', 'b1', 'text', 'see <img src=x onerror="window.hacked=1"> and **bold**'));
    await settle();
    const turn = root.querySelector('[data-testid=turn]')!;
    expect(turn.querySelector('img')).toBeNull();
    expect(turn.querySelector('strong')?.textContent).toBe('bold');
    expect(turn.textContent).toContain('<img src=x');
  });
});
