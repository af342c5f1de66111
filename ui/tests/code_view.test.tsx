import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CodeView } from '../src/code/CodeView';
import type { EditorHandle } from '../src/code/editor_handle';
import type { Screen, ScreenHandlers } from '../src/code/screen';
import { TerminalView } from '../src/code/TerminalView';
import type { Store } from '../src/store';
import type { StateAnswer } from '../src/types';
import { ev, fakeNative, mountBooted, settle } from './fake_native';
import { fakeProjectFiles } from './fake_project_files';

// CodeMirror and xterm.js cannot run under happy-dom; they are replaced at their module
// boundary by an editor that holds a plain text and an emulator that records what it is given.
const widgets = vi.hoisted(() => ({
  editor: null as null | { path: string; text: string; selected: { text: string; fromLine: number; toLine: number } | null; type(text: string): void },
  screens: [] as { handlers: unknown; written: Uint8Array[]; disposed: boolean }[],
  owner: { yes: true, asked: [] as string[] },
}));
vi.mock('../src/code/code_editor', () => ({
  createEditor: (_parent: HTMLElement, onChange: (path: string, text: string) => void): EditorHandle => {
    const state = {
      path: '',
      text: '',
      selected: null as { text: string; fromLine: number; toLine: number } | null,
      type(text: string) {
        state.text = text;
        onChange(state.path, text);
      },
    };
    widgets.editor = state;
    return {
      show: (path, text) => Object.assign(state, { path, text }),
      retain: () => {},
      showing: () => state.path,
      lineCount: () => state.text.split('\n').length,
      selectLine: () => {},
      selection: () => state.selected,
      destroy: () => {},
    };
  },
}));
vi.mock('../src/code/terminal_screen', () => ({
  createScreen: (_parent: HTMLElement, handlers: ScreenHandlers): Screen => {
    const record = { handlers, written: [] as Uint8Array[], disposed: false };
    widgets.screens.push(record);
    return {
      size: () => ({ cols: 100, rows: 30 }),
      reset: () => {},
      write: (bytes) => void record.written.push(bytes),
      focus: () => {},
      selection: () => '',
      lastLines: () => [],
      dispose: () => void (record.disposed = true),
    };
  },
}));
vi.mock('../src/transport/framework', async (original) =>
  (await import('./owner_dialog')).answeredBy(await original<typeof import('../src/transport/framework')>(), widgets.owner),
);

const folder = '/code/shop';
const project: StateAnswer = {
  config: { teams: [{ id: 'p1', name: 'Shop', cwd: folder, boss_id: 'b1', agents: [{ id: 'b1', name: 'Boss' }] }] },
  status: {},
  ui_hint: 'view=code',
};

/** The views as the shell mounts them: on the shown project, keyed by its id, only while current. */
function Mounted({ store }: { store: Store }) {
  const team = store.shown.value;
  if (!team) return null;
  if (store.view.value === 'code') return <CodeView key={team.id} store={store} team={team} />;
  if (store.view.value === 'term') return <TerminalView key={team.id} store={store} team={team} />;
  return null;
}

async function mounted(state: StateAnswer = project) {
  const native = fakeNative(structuredClone(state));
  const files = fakeProjectFiles(native, folder, { 'README.md': '# shop\n', 'src/app/main.ts': 'let a = 1;\n' });
  const root = await mountBooted(native, <Mounted store={native.store} />);
  const $ = <T extends Element = HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`);
  const all = (id: string) => [...root.querySelectorAll<HTMLElement>(`[data-testid=${id}]`)];
  return { native, files, root, store: native.store, $, all };
}

const press = (el: Element, key: string, extra: KeyboardEventInit = {}) =>
  el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...extra }));
const type = (el: HTMLInputElement, text: string) => {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
};

beforeEach(() => {
  widgets.editor = null;
  widgets.screens = [];
  Object.assign(widgets.owner, { yes: true, asked: [] });
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('code view on the page', () => {
  it('opens a file from the tree, marks unsaved edits and saves them with ⌘S', async () => {
    const { $, all, native } = await mounted();
    expect(all('code-row').map((r) => r.textContent)).toEqual(['▸src', 'README.md']);
    all('code-row')[1].click();
    await settle();
    expect(widgets.editor).toMatchObject({ path: 'README.md', text: '# shop\n' });
    expect($<HTMLButtonElement>('code-save')!.disabled).toBe(true);
    expect($('code-status')!.textContent).toBe('README.md2 บรรทัด');

    widgets.editor!.type('# shop\nmore\n');
    await settle();
    expect(all('code-row')[1].textContent).toBe('README.md●');
    expect($<HTMLButtonElement>('code-save')!.disabled).toBe(false);
    expect($('code-status')!.textContent).toBe('README.md3 บรรทัดยังไม่บันทึก');

    press($('code-view')!, 's', { metaKey: true });
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'write_file').map((c) => c.args.content)).toEqual(['# shop\nmore\n']);
    expect($('code-status')!.textContent).toBe('บันทึก README.md แล้ว3 บรรทัด');
  });

  it('opens the command room’s hand-off once and clears it', async () => {
    const { store, all } = await mounted();
    store.actions.editFile(`${folder}/src/app/main.ts`);
    await settle();
    expect(store.openPath.value).toBe('');
    expect(widgets.editor).toMatchObject({ path: 'src/app/main.ts' });
    expect(all('code-row').map((r) => r.textContent)).toEqual(['▾src', '▾app', 'main.ts', 'README.md']);
  });

  it('shows the stale bar when a member saves over edits, and overwrites on request', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { $, all, files, native } = await mounted();
    all('code-row')[1].click();
    await settle();
    widgets.editor!.type('mine');
    files.touch('README.md', 'theirs');
    vi.advanceTimersByTime(2_500);
    await settle();
    expect($('code-stale')!.textContent).toBe(
      '⚠ README.md ถูกแก้จากที่อื่น (อาจเป็นสมาชิกในทีม) ขณะที่คุณมีการแก้ไขที่ยังไม่บันทึกใช้ของใหม่ (ทิ้งของฉัน)บันทึกทับด้วยของฉัน',
    );
    $<HTMLButtonElement>('code-keep-mine')!.click();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'write_file').map((c) => c.args.expectedMtime)).toEqual([null]);
    expect($('code-stale')).toBeNull();
    expect(files.disk.get('README.md')!.text).toBe('mine');
  });

  it('hands a selection to the command room’s composer for the target member', async () => {
    const { $, all, store } = await mounted();
    all('code-row')[1].click();
    await settle();
    expect($('code-ask')!.title).toBe('ส่งไฟล์/ส่วนที่เลือกให้ Boss');
    $<HTMLButtonElement>('code-ask')!.click();
    await settle();
    const field = $<HTMLInputElement>('code-ask-text')!;
    expect(field.placeholder).toBe('สั่ง Boss เกี่ยวกับ README.md (เลือกข้อความไว้ก่อนเพื่อส่งเฉพาะส่วนนั้น)');
    type(field, 'rename the heading');
    widgets.editor!.selected = { text: '# shop', fromLine: 1, toLine: 1 };
    press(field, 'Enter');
    await settle();
    expect(store.draft.value).toBe('rename the heading\n\nไฟล์: README.md (บรรทัด 1–1)\n```\n# shop\n```');
    expect(store.view.value).toBe('chat');
  });

  it('lists the unfolded folders again when a member’s turn ends', async () => {
    const { native } = await mounted();
    const before = native.count('list_dir');
    native.emit('event', ev('p1', 'b1', 'status', '', { running: true }));
    await settle();
    expect(native.count('list_dir')).toBe(before);
    native.emit('event', ev('p1', 'b1', 'status', '', { running: false }));
    await settle();
    expect(native.count('list_dir')).toBe(before + 1);
  });
});

describe('terminal view on the page', () => {
  it('starts a terminal for a project without one, and offers a new one after the last ends', async () => {
    const { $, all, native, store } = await mounted({ ...project, ui_hint: 'view=term' });
    native.answer('term_open', () => ({ id: 't1', title: 'zsh 1' }));
    native.answer('term_list', () => []);
    store.actions.setView('chat');
    await settle();
    store.actions.setView('term');
    await settle();
    expect(all('term-tab').map((t) => t.textContent)).toEqual(['❯ zsh 1✕']);
    expect($('term-open')).toBeNull();

    native.emit('term', { id: 't1', data: btoa('hello'), end: 5 });
    expect(new TextDecoder().decode(widgets.screens.at(-1)!.written.at(-1))).toBe('hello');

    $<HTMLButtonElement>('term-close')!.click();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'term_close').map((c) => c.args)).toEqual([{ id: 't1' }]);
    native.emit('term_exit', { id: 't1' });
    await settle();
    expect(all('term-tab')).toEqual([]);
    expect($('term-open')!.textContent).toBe('เปิด terminal');

    store.actions.setView('chat');
    await settle();
    expect(widgets.screens.at(-1)!.disposed).toBe(true);
  });
});
