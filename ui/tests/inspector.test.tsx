import nodeConsole from 'node:console';
import { render } from 'preact';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createApi } from '../src/api';
import { chooseInspected } from '../src/room/inspector/choose';
import { Inspector, type InspectorProps, type InspectorTab } from '../src/room/inspector/Inspector';
import { buildTimeline, type Turn } from '../src/room/timeline';
import type { Team, TeamEvent } from '../src/types';
import { ev, settle } from './fake_native';

const unsupported = 'ยังไม่รองรับคำสั่งนี้ในรุ่นนี้';
const folder = '/Users/me/shop';
const team: Team = {
  id: 'p1',
  name: 'Shop',
  cwd: folder,
  run_cmd: 'npm run dev',
  agents: [
    { id: 'a', name: 'Ann', color: '#ff0000' },
    { id: 'b', name: 'Ben', color: '#00ff00' },
  ],
};

/**
 * A native side that answers the commands a test scripts and fails every other one the way the
 * present native build does; records calls and lets the test emit page events.
 */
function fakeSide(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const api = createApi(<T,>(cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const answer = answers[cmd];
    if (!answer) return Promise.reject(new Error(unsupported));
    try {
      return Promise.resolve(answer(args) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  });
  const listen = (event: string, callback: (payload: unknown) => void) => {
    const set = listeners.get(event) ?? new Set();
    set.add(callback);
    listeners.set(event, set);
    return () => set.delete(callback);
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((callback) => callback(payload));
  const count = (cmd: string) => calls.filter((c) => c.cmd === cmd).length;
  return { api, listen, emit, calls, count, listeners };
}

// The test DOM does not load frames and says so, through the process's own console, for every
// preview frame; nothing else is hidden.
beforeAll(() => {
  const error = nodeConsole.error.bind(nodeConsole);
  vi.spyOn(nodeConsole, 'error').mockImplementation((...args: unknown[]) => {
    if (!String(args[0]).includes('Iframe page loading is disabled')) error(...args);
  });
});
afterAll(() => vi.restoreAllMocks());

const roots: HTMLElement[] = [];
afterEach(() => {
  for (const root of roots.splice(0)) {
    render(null, root);
    root.remove();
  }
});

/** Mounts the panel as the room would, and lets a test change its props afterwards. */
function mount(side: ReturnType<typeof fakeSide>, events: TeamEvent[], tab: InspectorTab, extra: Partial<InspectorProps> = {}) {
  const root = document.createElement('div');
  document.body.append(root);
  roots.push(root);
  const record = { tab, following: true, closed: 0, cleared: 0, saved: [] as Team[], edited: [] as string[], previews: [] as string[] };
  let current: InspectorProps;
  // The room's setters are state updates that redraw later, never inside the panel's own render.
  const later = (change: Partial<InspectorProps>) => queueMicrotask(() => draw(change));
  const draw = (change: Partial<InspectorProps> = {}) => {
    const props = { ...current, ...change };
    const turns = buildTimeline(props.events, { 'p1/a': { running: true } }, team.id, null).filter((i): i is Turn => i.type === 'turn');
    const chosen = chooseInspected(turns, props.following, null, null);
    current = { ...props, shown: chosen.step, planTurn: chosen.planTurn, promptTurn: chosen.promptTurn };
    render(<Inspector {...current} />, root);
  };
  current = {
    api: side.api,
    listen: side.listen,
    team,
    events,
    turns: [],
    tab,
    setTab: (next) => ((record.tab = next), later({ tab: next })),
    shown: null,
    planTurn: null,
    promptTurn: null,
    following: true,
    setFollowing: (on) => ((record.following = on), later({ following: on })),
    fsBase: 'http://127.0.0.1:4100/fs/tok',
    run: undefined,
    saveProject: async (change) => {
      record.saved.push(change(current.team));
      later({ team: change(current.team) });
    },
    fileToOpen: null,
    clearFileToOpen: () => (record.cleared++, later({ fileToOpen: null })),
    openFile: (path) => later({ fileToOpen: path, tab: 'files' }),
    previewAddress: '',
    setPreviewAddress: (address) => (record.previews.push(address), later({ previewAddress: address })),
    editFile: (path) => record.edited.push(path),
    close: () => record.closed++,
    ...extra,
  };
  draw();
  return { root, record, draw, q: (id: string) => [...root.querySelectorAll<HTMLElement>(`[data-testid=${id}]`)] };
}

const click = (element: Element | undefined) => element?.dispatchEvent(new MouseEvent('click', { bubbles: true }));
const byText = (root: HTMLElement, text: string) => [...root.querySelectorAll('button')].find((b) => b.textContent === text);

describe('Inspector', () => {
  it('lists touched and changed files with git letters, dots and counts, and asks git again after each finished turn', async () => {
    const side = fakeSide({
      project_changes: () => ({ repo: true, files: [{ status: '??', path: 'notes.txt' }, { status: 'M', path: 'src/app.ts' }], branch: 'main' }),
    });
    const events = [
      ev('p1', 'a', 'tool', 'Edit', { args: { file_path: `${folder}/src/app.ts`, old_string: 'a', new_string: 'b' } }),
      ev('p1', 'b', 'tool', 'Write', { args: { file_path: `${folder}/src/app.ts`, content: 'x' } }),
      ev('p1', 'a', 'tool', 'Edit', { args: { file_path: `${folder}/src/app.ts`, old_string: 'b', new_string: 'c' } }),
    ];
    const { root, q, draw } = mount(side, events, 'files');
    await settle();
    expect(q('files-head')[0].textContent).toBe('git: main · ยังไม่ commit 2 ไฟล์');
    const rows = q('file-row');
    expect(rows.map((r) => r.querySelector('.insp-letter')?.textContent)).toEqual(['M', 'U']);
    expect(rows[0].querySelectorAll('[data-testid=toucher]')).toHaveLength(2);
    expect(rows[0].textContent).toContain('×3');
    expect(rows[1].textContent).not.toContain('×');

    draw({ events: [...events, ev('p1', 'a', 'status', '', { running: true })] });
    await settle();
    expect(side.count('project_changes')).toBe(1);
    draw({ events: [...events, ev('p1', 'a', 'status', '', { running: false })] });
    await settle();
    expect(side.count('project_changes')).toBe(2);

    click(rows[1]);
    await settle();
    expect(side.calls.slice(-2)).toEqual([
      { cmd: 'read_file', args: { team: 'p1', path: 'notes.txt' } },
      { cmd: 'file_diff', args: { team: 'p1', path: 'notes.txt' } },
    ]);
    expect(q('file-error')[0].textContent).toBe(unsupported);
    expect(q('file-content')).toHaveLength(0);
    click(byText(root, '← ไฟล์ทั้งหมด'));
    await settle();
    expect(q('file-row')).toHaveLength(2);
  });

  it('opens a file the room hands over, with its diff, and sends text files to the editor', async () => {
    const side = fakeSide({
      project_changes: () => ({ repo: true, files: [], branch: 'main' }),
      read_file: () => ({ path: `${folder}/src/app.ts`, content: 'const a = 1;\n', truncated: true, size: 700000, mtime: 1 }),
      file_diff: () => 'diff --git a/src/app.ts b/src/app.ts\n--- a/src/app.ts\n+++ b/src/app.ts\n@@ -1 +1 @@\n-const a = 0;\n+const a = 1;',
    });
    const { root, record, q } = mount(side, [], 'files', { fileToOpen: 'src/app.ts' });
    await settle();
    expect(record.cleared).toBe(1);
    expect(q('file-content')[0].textContent).toBe('const a = 1;\n');
    expect(root.textContent).toContain('แสดงเฉพาะส่วนต้นของไฟล์');
    click(q('diff-switch')[0]);
    await settle();
    const lines = [...q('file-diff')[0].children].map((line) => `${line.className}|${line.textContent?.slice(0, 3)}`);
    expect(lines).toEqual(['|dif', '|---', '|+++', 'hunk|@@ ', 'removed|-co', 'added|+co']);
    click(byText(root, '✎ แก้ไข'));
    expect(record.edited).toEqual(['src/app.ts']);
  });

  it('keeps the run log growing by one line per runlog event of its project, never past 401 lines, with a marker where lines were dropped', async () => {
    const side = fakeSide({ run_log: () => ['$ npm run dev'], project_changes: () => ({ repo: false, files: [] }) });
    const { root, q } = mount(side, [], 'preview', { run: 'npm run dev' });
    await settle();
    const logLines = () => q('run-log')[0].textContent!.split('\n');
    expect(logLines()).toEqual(['$ npm run dev']);
    side.emit('runlog', { team: 'other', line: 'not ours' });
    for (let i = 1; i <= 450; i++) side.emit('runlog', { team: 'p1', line: `line ${i}` });
    await settle();
    expect(logLines()).toHaveLength(401);
    expect(logLines().at(-1)).toBe('line 450');
    expect(logLines()[0]).toBe('line 50');
    expect(root.textContent).not.toContain('not ours');

    // Lines dropped on their way leave a marker line in this project's log only.
    side.emit('output_dropped', { runlog: ['other'], term: ['p1'] });
    side.emit('output_dropped', { runlog: ['other', 'p1'] });
    side.emit('runlog', { team: 'p1', line: 'line 451' });
    await settle();
    expect(logLines().slice(-3)).toEqual(['line 450', '… ข้อความบางส่วนถูกตัดทิ้งระหว่างที่หน้าต่างไม่ได้เปิดอ่าน …', 'line 451']);

    // Stopping fails quietly; the panel leaves the listener when it goes.
    click(byText(root, '■ หยุด'));
    await settle();
    expect(side.count('run_stop')).toBe(1);
    expect(q('run-error')).toHaveLength(0);
    render(null, root);
    await settle();
    expect(side.listeners.get('runlog')?.size).toBe(0);
    expect(side.listeners.get('output_dropped')?.size).toBe(0);
  });

  it('saves a changed run command before starting it and shows a failed start', async () => {
    const side = fakeSide({ run_log: () => [] });
    const { record, q } = mount(side, [], 'preview');
    await settle();
    const field = q('run-command')[0] as HTMLInputElement;
    field.value = '  npm start  ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    click(q('run-start')[0]);
    // The start goes out after the save has answered; wait for the failure it shows.
    await vi.waitFor(() => expect(q('run-error')[0]?.textContent).toBe(unsupported), { timeout: 60_000 });
    expect(record.saved.map((t) => t.run_cmd)).toEqual(['npm start']);
    expect(side.count('run_start')).toBe(1);
  });

  it('commits a preview address into the frame and marks the chosen suggestion', async () => {
    const side = fakeSide({ run_log: () => [] });
    const events = [ev('p1', 'a', 'tool_result', 'ready on http://0.0.0.0:8080.')];
    const { root, q, record } = mount(side, events, 'preview');
    await settle();
    expect(q('preview-frame')).toHaveLength(0);
    expect(root.textContent).toContain('ดูผลงานได้ที่นี่');
    const field = q('preview-address')[0] as HTMLInputElement;
    field.value = ' :5173 ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    field.closest('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await settle();
    expect(record.previews).toEqual([':5173']);
    expect(q('preview-frame')[0].getAttribute('src')).toBe('http://localhost:5173');
    click(q('suggestion')[0]);
    await settle();
    expect(q('preview-frame')[0].getAttribute('src')).toBe('http://localhost:8080');
    expect(q('suggestion')[0].className).toContain('on');
  });

  it('shows the newest step in full and lets the owner stop following', async () => {
    const side = fakeSide();
    const events = [
      ev('p1', 'a', 'status', '', { running: true }),
      ev('p1', 'a', 'todo', '', { items: [{ text: 'one', status: 'completed' }, { text: 'two', status: 'in_progress' }] }),
      ev('p1', 'a', 'tool', 'Edit', { id: 't1', args: { file_path: `${folder}/web/index.html`, old_string: 'a\nb', new_string: 'a\nc' } }),
      ev('p1', 'a', 'tool_result', 'ok', { id: 't1', error: false }),
    ];
    const { root, q, record } = mount(side, events, 'activity', { run: 'npm run dev' });
    expect(q('insp-tab-plan')[0].textContent).toBe('แผน1/2');
    expect(q('insp-tab-preview')[0].textContent).toBe('Preview●');
    const detail = q('step-detail')[0];
    expect(detail.textContent).toContain('แก้ไข web/index.html');
    expect(q('tool-state')[0].textContent).toBe('สำเร็จ');
    expect([...q('line-diff')[0].children].map((l) => l.textContent)).toEqual(['  a', '- b', '+ c']);
    expect(detail.textContent).toContain('ผลลัพธ์');

    click(byText(root, '▶ Preview'));
    expect(record.previews).toEqual(['web/index.html']);
    expect(record.tab).toBe('preview');

    const { root: second, record: secondRecord } = mount(side, events, 'activity');
    const box = second.querySelector<HTMLInputElement>('input[type=checkbox]')!;
    expect(box.checked).toBe(true);
    box.checked = false;
    box.dispatchEvent(new Event('change', { bubbles: true }));
    expect(secondRecord.following).toBe(false);
    click(byText(second, '✕'));
    expect(secondRecord.closed).toBe(1);
  });
});
