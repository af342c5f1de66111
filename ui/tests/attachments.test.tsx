import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/components/App';
import { chipName, storedName } from '../src/room/attachments';
import { fakeNative, settle, twoProjects } from './fake_native';

async function room() {
  const native = fakeNative(structuredClone(twoProjects));
  const root = document.createElement('div');
  document.body.append(root);
  render(<App store={native.store} />, root);
  await native.store.actions.boot();
  native.store.actions.open('p1', 'b1');
  await settle();
  return { native, root, area: root.querySelector<HTMLTextAreaElement>('[data-testid=composer-text]')! };
}

function paste(area: HTMLTextAreaElement, files: File[]) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { files } });
  area.dispatchEvent(event);
}

async function until(check: () => boolean) {
  for (let i = 0; i < 50 && !check(); i++) await settle();
}

describe('attachments', () => {
  it('names stored files: unnamed pastes by time and type, named files as they are', () => {
    const cases = [
      { file: { name: '', type: 'image/png' }, want: 'pasted-1700000000123.png' },
      { file: { name: 'image.png', type: 'image/png' }, want: 'pasted-1700000000123.png' },
      { file: { name: '', type: 'image/jpeg' }, want: 'pasted-1700000000123.jpg' },
      { file: { name: '', type: '' }, want: 'pasted-1700000000123.png' },
      { file: { name: 'รายงาน.pdf', type: 'application/pdf' }, want: 'รายงาน.pdf' },
    ];
    for (const c of cases) expect(storedName(c.file, 1700000000123), JSON.stringify(c.file)).toBe(c.want);
  });

  it('shows stored names without their time prefix', () => {
    const cases = [
      ['.velmora/attachments/12345678-shot.png', 'shot.png'],
      ['.velmora/attachments/123456-a-b.txt', 'a-b.txt'],
      ['src/12345-x.ts', '12345-x.ts'],
      ['README.md', 'README.md'],
    ];
    for (const [path, want] of cases) expect(chipName(path), path).toBe(want);
  });

  it('saves a pasted screenshot and sends it alone as "ดูไฟล์แนบ"', async () => {
    const { native, root, area } = await room();
    native.answer('save_attachment', (args) => `.velmora/attachments/42-${args.name}`);
    paste(area, [new File([new Uint8Array([137, 80, 78, 71])], '', { type: 'image/png' })]);
    await until(() => root.querySelector('[data-testid=attachment-chip]') !== null);
    const saved = native.calls.find((c) => c.cmd === 'save_attachment')!;
    expect(saved.args.team).toBe('p1');
    expect(String(saved.args.name)).toMatch(/^pasted-\d+\.png$/);
    expect(saved.args.data).toBe('iVBORw==');
    const send = root.querySelector<HTMLButtonElement>('[data-testid=send]')!;
    expect(send.disabled).toBe(false);
    send.click();
    await settle();
    expect(native.calls.at(-1)).toEqual({
      cmd: 'send_user',
      args: { team: 'p1', agent: 'b1', text: 'ดูไฟล์แนบ', attachments: [`.velmora/attachments/42-${saved.args.name}`] },
    });
    expect(root.querySelector('[data-testid=attachment-chip]')).toBeNull();
  });

  it('keeps none of a batch when one file of it fails, and shows the failure', async () => {
    const { native, root, area } = await room();
    native.answer('save_attachment', (args) => {
      if (args.name === 'big.bin') throw new Error('ไฟล์ใหญ่เกิน 40 MB');
      return `.velmora/attachments/1-${args.name}`;
    });
    paste(area, [new File(['a'], 'a.txt'), new File(['b'], 'big.bin')]);
    await until(() => root.querySelector('[data-testid=attach-error]') !== null);
    expect(root.querySelector('[data-testid=attach-error]')?.textContent).toBe('ไฟล์ใหญ่เกิน 40 MB');
    expect(root.querySelector('[data-testid=attachment-chip]')).toBeNull();
    expect(root.querySelector<HTMLButtonElement>('[data-testid=send]')!.disabled).toBe(true);
  });
});
