import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UpdateWidget } from '../src/home/UpdateWidget';
import { createStore } from '../src/store';
import { fakeNative } from './fake_native';

const unsupported = 'ยังไม่รองรับคำสั่งนี้ในรุ่นนี้';
const sixHours = 21_600_000;
const offer = { current: '0.6.0', available: true, version: '0.7.0', notes: 'Faster **turns**', date: Date.UTC(2025, 0, 15, 12) };
const roots: HTMLElement[] = [];

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  roots.splice(0).forEach((root) => render(null, root));
  vi.useRealTimers();
});

/** Lets timers up to `ms` fire and every answer and render after them settle. */
async function pass(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
}

async function widget(answer: () => unknown, running = 0) {
  const native = fakeNative({ config: { teams: [] } });
  native.answer('update_check', answer);
  native.store.actions.setVersion('0.6.0');
  const root = document.createElement('div');
  document.body.append(root);
  roots.push(root);
  // act() runs the widget's effects at once, so its timers start at time 0.
  act(() => render(<UpdateWidget store={native.store} running={running} />, root));
  await pass();
  return { native, root, storage: native.store.storage! };
}

const button = (root: HTMLElement, text: string) => [...root.querySelectorAll('button')].find((b) => b.textContent === text);
const dialog = (root: HTMLElement) => root.querySelector<HTMLElement>('[data-testid=update-dialog]');

describe('UpdateWidget', () => {
  it('checks silently 4 seconds after start and then every 6 hours', async () => {
    const { native } = await widget(() => ({ current: '0.6.0', available: false }));
    await pass(3999);
    expect(native.count('update_check')).toBe(0);
    await pass(1);
    expect(native.count('update_check')).toBe(1);
    await pass(sixHours);
    expect(native.count('update_check')).toBe(2);
  });

  it('opens the dialog for an unseen version once; a seen one shows only the button until asked', async () => {
    let answer: unknown = { current: '0.6.0', available: false };
    const { native, root, storage } = await widget(() => answer);
    answer = offer;
    await pass(4000);
    expect(dialog(root)?.querySelector('h3')?.textContent).toBe('Velmora 0.7.0 พร้อมให้อัปเดต');
    expect(storage.getItem('update_seen')).toBe('0.7.0');
    button(root, 'ไว้ทีหลัง')!.click();
    await pass(sixHours);
    expect(native.count('update_check')).toBe(2);
    expect(dialog(root)).toBeNull();
    const offered = button(root, '⬆ มีรุ่นใหม่ 0.7.0')!;
    expect(offered.title).toBe('รุ่นที่ใช้อยู่ 0.6.0');
    offered.click();
    await pass();
    expect(dialog(root)).not.toBeNull();

    // An asked-for check opens the dialog even for the version already seen.
    answer = { current: '0.6.0', available: false };
    const fresh = await widget(() => answer);
    fresh.storage.setItem('update_seen', '0.7.0');
    answer = offer;
    button(fresh.root, 'ตรวจหาอัปเดต')!.click();
    await pass();
    expect(dialog(fresh.root)).not.toBeNull();
  });

  it('shows the version and no check link when updates are switched off', async () => {
    const { root } = await widget(() => ({ current: '0.6.1', available: false, disabled: true }));
    expect(root.textContent).toBe('รุ่น 0.6.0ตรวจหาอัปเดต');
    await pass(4000);
    expect(root.textContent).toBe('รุ่น 0.6.1');
  });

  it('notes the outcome only of an asked-for check, short, with the whole text as tooltip', async () => {
    const failure = 'ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่ (error sending request)';
    let reply: () => unknown = () => {
      throw new Error(failure);
    };
    const { root } = await widget(() => reply());
    await pass(4000);
    expect(root.querySelector('[data-testid=update-note]')).toBeNull();
    const cases = [
      { reply, shown: 'ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่', title: failure },
      {
        reply: () => {
          throw new Error(unsupported);
        },
        shown: unsupported,
        title: unsupported,
      },
      { reply: () => ({ current: '0.6.0', available: false }), shown: 'เป็นรุ่นล่าสุดแล้ว', title: 'เป็นรุ่นล่าสุดแล้ว' },
    ];
    for (const c of cases) {
      reply = c.reply;
      button(root, 'ตรวจหาอัปเดต')!.click();
      await pass();
      const note = root.querySelector<HTMLElement>('[data-testid=update-note]')!;
      expect([note.textContent, note.title]).toEqual([c.shown, c.title]);
      expect(dialog(root)).toBeNull();
    }
  });

  it('reads "กำลังตรวจ…" and is disabled while checking', async () => {
    const { native, root } = await widget(() => null);
    native.answer('update_check', () => new Promise(() => {}));
    button(root, 'ตรวจหาอัปเดต')!.click();
    await pass();
    expect(button(root, 'กำลังตรวจ…')?.disabled).toBe(true);
  });

  it('shows the release and warns of running members until the installation starts', async () => {
    const { native, root } = await widget(() => offer, 2);
    native.answer('update_install', () => new Promise(() => {}));
    await pass(4000);
    const d = dialog(root)!;
    expect(d.textContent).toContain('คุณใช้รุ่น 0.6.0 อยู่ · ออกเมื่อ 15 ม.ค. 2568');
    expect(d.querySelector('.markdown strong')?.textContent).toBe('turns');
    expect(d.textContent).toContain('มีสมาชิก 2 คนกำลังทำงานอยู่ ถ้าอัปเดตตอนนี้งานจะถูกขัดจังหวะ แล้วทำต่อให้เองหลังแอปเปิดใหม่');
    button(root, 'อัปเดตและเปิดใหม่')!.click();
    await pass();
    expect(d.textContent).not.toContain('มีสมาชิก 2 คน');
    expect(d.querySelector('[data-testid=update-progress]')?.textContent).toBe('กำลังดาวน์โหลด 0.0 MB');
    expect([button(root, 'ไว้ทีหลัง')!.disabled, button(root, 'อัปเดตและเปิดใหม่')!.disabled]).toEqual([true, true]);

    native.emit('update', { state: 'download', done: 1_048_576, total: 4_194_304 });
    await pass();
    expect(d.querySelector('[data-testid=update-progress]')?.textContent).toBe('กำลังดาวน์โหลด 1.0 / 4.0 MB');
    expect(d.querySelector<HTMLElement>('.update-bar-fill')!.style.width).toBe('25%');
    native.emit('update', { state: 'install' });
    await pass();
    expect(d.querySelector('[data-testid=update-progress]')?.textContent).toBe('ตรวจลายเซ็นและติดตั้ง…');

    // Once installing, a click outside keeps the dialog and silent checks wait.
    root.querySelector<HTMLElement>('[data-testid=update-backdrop]')!.click();
    await pass(sixHours);
    expect(dialog(root)).not.toBeNull();
    expect(native.count('update_check')).toBe(1);
  });

  it('shows a failed installation in the dialog and lets the owner try again', async () => {
    const { native, root } = await widget(() => offer);
    native.answer('update_install', () => {
      throw new Error(unsupported);
    });
    await pass(4000);
    button(root, 'อัปเดตและเปิดใหม่')!.click();
    await pass();
    const d = dialog(root)!;
    expect(d.querySelector('.error')?.textContent).toBe(unsupported);
    expect(d.querySelector('[data-testid=update-progress]')).toBeNull();
    expect(button(root, 'อัปเดตและเปิดใหม่')!.disabled).toBe(false);
    await pass(sixHours);
    expect(native.count('update_check')).toBe(2);
    root.querySelector<HTMLElement>('[data-testid=update-backdrop]')!.click();
    await pass();
    expect(dialog(root)).toBeNull();
  });

  it('stops listening and checking when it goes away', async () => {
    const subscribed = new Set<string>();
    let checks = 0;
    const store = createStore({
      invoke: <T,>(cmd: string) => {
        if (cmd === 'update_check') checks++;
        return Promise.resolve(offer as T);
      },
      listen: (event) => {
        subscribed.add(event);
        return () => subscribed.delete(event);
      },
    });
    const root = document.createElement('div');
    act(() => render(<UpdateWidget store={store} running={0} />, root));
    expect([...subscribed]).toEqual(['update']);
    act(() => render(null, root));
    await pass(sixHours);
    expect([...subscribed, checks]).toEqual([0]);
  });
});
