import { describe, expect, it } from 'vitest';
import { codeAskText } from '../src/code/ask_text';
import { createCodeModel, hitsHeader, type JumpTarget } from '../src/code/code_model';
import { fakeNative, settle } from './fake_native';
import { fakeProjectFiles } from './fake_project_files';

const folder = '/code/shop';

function setup(files: Record<string, string> = { 'README.md': '# shop\n', 'src/app/main.ts': 'let a = 1;\nlet b = 2;\n', 'src/app/util.ts': 'x\n', 'src2/keep.ts': 'k\n' }) {
  const native = fakeNative({ config: { teams: [{ id: 'p1', name: 'Shop', cwd: folder }] } });
  const disk = fakeProjectFiles(native, folder, files);
  const owner = { yes: true, asked: [] as string[], drafts: [] as string[] };
  const model = createCodeModel({
    api: native.store.api,
    team: 'p1',
    folder,
    confirm: (text) => {
      owner.asked.push(text);
      return Promise.resolve(owner.yes);
    },
    askAi: (text) => owner.drafts.push(text),
  });
  const writes = () => native.calls.filter((c) => c.cmd === 'write_file').map((c) => c.args);
  const tab = (path: string) => model.tabs.value.find((t) => t.path === path);
  return { native, disk, owner, model, writes, tab };
}

async function opened(path: string, files?: Record<string, string>) {
  const s = setup(files);
  await s.model.openFile(path);
  return s;
}

describe('code view: opening files', () => {
  it('opens a hand-off path given absolutely as the same tab as its relative form, with its folders unfolded', async () => {
    const { model, native } = setup();
    model.handOff(`${folder}/src/app/main.ts`);
    await settle();
    model.handOff('src/app/main.ts');
    await settle();
    expect(model.tabs.value.map((t) => t.path)).toEqual(['src/app/main.ts']);
    expect(model.active.value).toBe('src/app/main.ts');
    expect([...model.expanded.value].sort()).toEqual(['', 'src', 'src/app']);
    expect(Object.keys(model.listings.value).sort()).toEqual(['', 'src', 'src/app']);
    // The second hand-off finds every folder listed already and reads nothing again.
    expect(native.count('read_file')).toBe(1);
    expect(native.count('list_dir')).toBe(3);
  });

  it('keeps binary and cut-off files out of the editor and says why', async () => {
    const cases = [
      { path: 'logo.png', text: 'PNG\0'.repeat(300), status: 'logo.png ไม่ใช่ไฟล์ข้อความ (1,200 bytes)' },
      { path: 'dump.sql', text: 'x'.repeat(600_001), status: 'dump.sql ใหญ่เกินไปสำหรับตัวแก้ไขนี้' },
      { path: 'gone.ts', text: null, status: 'ไม่พบไฟล์ gone.ts' },
    ];
    for (const c of cases) {
      const { model } = await opened(c.path, c.text === null ? {} : { [c.path]: c.text });
      expect(model.tabs.value, c.path).toEqual([]);
      expect(model.active.value, c.path).toBe('');
      expect(model.status.value, c.path).toBe(c.status);
    }
  });

  it('opens a file clicked twice before the first read answers only once', async () => {
    const { model } = setup();
    model.clickRow('README.md', false);
    model.clickRow('README.md', false);
    await settle();
    expect(model.tabs.value.map((t) => t.path)).toEqual(['README.md']);
  });
});

describe('code view: saving and changes on disk', () => {
  it('marks the tab stale when a member changed the file, and overwrites without expectedMtime on request', async () => {
    const { model, disk, writes, tab } = await opened('src/app/main.ts');
    const openedAt = tab('src/app/main.ts')!.mtime;
    model.edit('src/app/main.ts', 'mine\n');
    disk.touch('src/app/main.ts', 'theirs\n');
    await model.save();
    expect(writes()[0]).toEqual({ team: 'p1', path: 'src/app/main.ts', content: 'mine\n', expectedMtime: openedAt });
    expect(tab('src/app/main.ts')).toMatchObject({ text: 'mine\n', stale: true });
    expect(disk.disk.get('src/app/main.ts')!.text).toBe('theirs\n');
    expect(model.status.value).toBe('');

    await model.save(true);
    expect(writes()[1]).toEqual({ team: 'p1', path: 'src/app/main.ts', content: 'mine\n', expectedMtime: null });
    expect(tab('src/app/main.ts')).toMatchObject({ text: 'mine\n', saved: 'mine\n', stale: false, mtime: disk.disk.get('src/app/main.ts')!.mtime });
    expect(disk.disk.get('src/app/main.ts')!.text).toBe('mine\n');
    expect(model.status.value).toBe('บันทึก src/app/main.ts แล้ว');
  });

  it('takes the new content from disk when the owner gives up their edits', async () => {
    const { model, disk, tab } = await opened('README.md');
    model.edit('README.md', 'mine');
    disk.touch('README.md', 'theirs');
    await model.save();
    await model.takeTheirs();
    expect(tab('README.md')).toMatchObject({ text: 'theirs', saved: 'theirs', stale: false, mtime: disk.disk.get('README.md')!.mtime });
  });

  it('shows other write failures and keeps the edits', async () => {
    const { model, native, tab } = await opened('README.md');
    native.answer('write_file', () => {
      throw new Error('Permission denied (os error 13)');
    });
    model.edit('README.md', 'mine');
    await model.save();
    expect(model.status.value).toBe('Permission denied (os error 13)');
    expect(tab('README.md')).toMatchObject({ text: 'mine', stale: false });
  });

  it('does not take a second ⌘S for a change from elsewhere', async () => {
    const { model, writes, tab } = await opened('README.md');
    model.edit('README.md', 'one');
    const first = model.save();
    model.edit('README.md', 'two');
    const second = model.save();
    await Promise.all([first, second]);
    expect(writes().map((w) => w.content)).toEqual(['one', 'two']);
    expect(tab('README.md')).toMatchObject({ text: 'two', saved: 'two', stale: false });
  });

  it('writes nothing when the active tab has no edits', async () => {
    const { model, writes } = await opened('README.md');
    await model.save();
    expect(writes()).toEqual([]);
  });

  it('follows the disk while the tab is unedited and guards it while edited', async () => {
    const cases: { name: string; edit?: string; disk?: string | null; expected: object }[] = [
      { name: 'a member changed the unedited file', disk: 'theirs\n', expected: { text: 'theirs\n', saved: 'theirs\n', stale: false } },
      { name: 'a member changed the edited file', edit: 'mine\n', disk: 'theirs\n', expected: { text: 'mine\n', saved: '# shop\n', stale: true } },
      { name: 'the file was deleted', disk: null, expected: { text: '# shop\n', stale: false } },
      { name: 'the file grew past the read limit', disk: 'y'.repeat(600_001), expected: { text: '# shop\n', saved: '# shop\n', stale: false } },
      { name: 'nothing changed', expected: { text: '# shop\n', stale: false } },
    ];
    for (const c of cases) {
      const { model, disk, tab } = await opened('README.md');
      if (c.edit !== undefined) model.edit('README.md', c.edit);
      if (c.disk === null) disk.disk.delete('README.md');
      else if (c.disk !== undefined) disk.touch('README.md', c.disk);
      await model.watchTick();
      expect(tab('README.md'), c.name).toMatchObject(c.expected);
    }
  });

  it('lets a later save of a file that grew too large be refused into the stale bar', async () => {
    const { model, disk, tab } = await opened('README.md');
    disk.touch('README.md', 'y'.repeat(600_001));
    await model.watchTick();
    model.edit('README.md', 'mine');
    await model.save();
    expect(tab('README.md')).toMatchObject({ text: 'mine', stale: true });
    expect(disk.disk.get('README.md')!.text.length).toBe(600_001);
  });

  it('never replaces what the owner typed while the watch was reading the file', async () => {
    const { model, native, disk, tab } = await opened('README.md');
    disk.touch('README.md', 'theirs');
    let release!: () => void;
    const reading = new Promise<void>((done) => (release = done));
    native.answer('read_file', () =>
      reading.then(() => ({ path: `${folder}/README.md`, content: 'theirs', truncated: false, size: 6, mtime: disk.disk.get('README.md')!.mtime })),
    );
    const tick = model.watchTick();
    await settle();
    model.edit('README.md', 'typed meanwhile');
    release();
    await tick;
    expect(tab('README.md')).toMatchObject({ text: 'typed meanwhile', saved: '# shop\n', stale: true });
  });
});

describe('code view: tabs and tree actions', () => {
  it('asks before closing a dirty tab and moves to the last remaining tab', async () => {
    const { model, owner } = setup();
    await model.openFile('README.md');
    await model.openFile('src/app/util.ts');
    await model.openFile('src/app/main.ts');
    model.edit('src/app/main.ts', 'changed');
    owner.yes = false;
    await model.closeTab('src/app/main.ts');
    expect(owner.asked).toEqual(['src/app/main.ts ยังไม่ได้บันทึก ปิดโดยทิ้งการแก้ไข?']);
    expect(model.tabs.value).toHaveLength(3);
    owner.yes = true;
    await model.closeTab('src/app/main.ts');
    expect(model.active.value).toBe('src/app/util.ts');
    await model.closeTab('README.md');
    expect(owner.asked).toHaveLength(2);
    expect(model.active.value).toBe('src/app/util.ts');
  });

  it('closes the tabs of every file under a folder moved to the Trash, dirty or not, and no others', async () => {
    const { model, owner, native } = setup();
    for (const path of ['src/app/main.ts', 'src/app/util.ts', 'src2/keep.ts']) await model.openFile(path);
    model.edit('src/app/util.ts', 'unsaved');
    model.activate('src/app/util.ts');
    model.clickRow('src', true);
    await settle();
    await model.trash();
    expect(owner.asked).toEqual(['ย้าย src ไปถังขยะ?']);
    expect(native.calls.filter((c) => c.cmd === 'trash_path').map((c) => c.args)).toEqual([{ team: 'p1', path: 'src' }]);
    expect(model.tabs.value.map((t) => t.path)).toEqual(['src2/keep.ts']);
    expect(model.active.value).toBe('');
    expect(model.selection.value).toEqual({ path: '', dir: true });
    expect(model.expanded.value.has('src')).toBe(false);
  });

  it('renames the selected file and carries its tab along', async () => {
    const { model, disk } = setup();
    await model.openFile('src/app/util.ts');
    model.clickRow('src/app/util.ts', false);
    model.openNameBox('rename');
    expect(model.nameBox.value).toEqual({ mode: 'rename', value: 'util.ts' });
    model.setNameValue('helpers.ts');
    await model.commitNameBox();
    await settle();
    expect(disk.disk.has('src/app/helpers.ts')).toBe(true);
    expect(model.tabs.value.map((t) => t.path)).toEqual(['src/app/helpers.ts']);
    expect(model.active.value).toBe('src/app/helpers.ts');
    expect(model.selection.value).toEqual({ path: 'src/app/helpers.ts', dir: false });
    expect(model.listings.value['src/app']?.map((i) => i.name)).toEqual(['helpers.ts', 'main.ts']);
    expect(model.nameBox.value).toBeNull();
  });

  it('creates files and folders next to the selection, and shows a refusal', async () => {
    const { model, disk } = setup();
    model.clickRow('src/app/main.ts', false);
    model.openNameBox('file');
    expect(model.targetFolder()).toBe('src/app');
    model.setNameValue('new.ts');
    await model.commitNameBox();
    expect(disk.disk.has('src/app/new.ts')).toBe(true);
    expect(model.active.value).toBe('src/app/new.ts');
    expect(model.expanded.value.has('src/app')).toBe(true);

    model.openNameBox('dir');
    model.setNameValue('  ');
    await model.commitNameBox();
    expect(model.nameBox.value).toBeNull();

    model.openNameBox('file');
    model.setNameValue('main.ts');
    await model.commitNameBox();
    expect(model.status.value).toBe('มีชื่อนี้อยู่แล้ว');
    expect(model.nameBox.value).toBeNull();
  });
});

describe('code view: search and jumps', () => {
  it('heads the results with the count, a "+" at the cap, or "ไม่พบ"', () => {
    const cases: [number, string][] = [
      [0, 'ไม่พบ'],
      [1, 'พบ 1 จุด'],
      [399, 'พบ 399 จุด'],
      [400, 'พบ 400+ จุด'],
    ];
    for (const [count, header] of cases) expect(hitsHeader(count), String(count)).toBe(header);
  });

  it('searches the trimmed query, keeps old results on failure and goes back to the tree', async () => {
    const { model, native } = setup();
    const hit = { path: 'README.md', line: 1, text: '# shop' };
    native.answer('search_project', () => [hit]);
    model.query.value = '  shop ';
    await model.search();
    expect(native.calls.find((c) => c.cmd === 'search_project')?.args).toEqual({ team: 'p1', query: 'shop' });
    expect(model.results.value).toEqual([hit]);
    native.answer('search_project', () => {
      throw new Error('fatal: bad pattern');
    });
    await model.search();
    expect(model.results.value).toEqual([hit]);
    expect(model.status.value).toBe('fatal: bad pattern');
    model.query.value = '   ';
    await model.search();
    expect(model.results.value).toBeNull();
    expect(native.count('search_project')).toBe(2);
  });

  it('drops a search answer that arrives after the owner went back to the tree', async () => {
    const { model, native } = setup();
    let answer!: (hits: unknown) => void;
    native.answer('search_project', () => new Promise((done) => (answer = done)));
    model.query.value = 'shop';
    const searching = model.search();
    model.clearSearch();
    answer([{ path: 'README.md', line: 1, text: '# shop' }]);
    await searching;
    expect(model.results.value).toBeNull();
    expect(model.query.value).toBe('');
  });

  it('selects the last line for a hit past the end, once the editor shows the file', async () => {
    const { model } = setup();
    const selected: number[] = [];
    let showing = '';
    const editor: JumpTarget = { showing: () => showing, lineCount: () => 3, selectLine: (n) => selected.push(n) };
    model.jumpTo({ path: 'src/app/main.ts', line: 99 });
    await settle();
    model.tryJump(null);
    model.tryJump(editor);
    expect(selected).toEqual([]);
    showing = 'src/app/main.ts';
    model.tryJump(editor);
    expect(selected).toEqual([3]);
    expect(model.pendingJump.value).toBeNull();
  });

  it('gives a jump up after 31 checks without its file in the editor', () => {
    const { model } = setup();
    model.jumpTo({ path: 'README.md', line: 1 });
    for (let i = 0; i < 30; i++) model.tryJump(null);
    expect(model.pendingJump.value).not.toBeNull();
    model.tryJump(null);
    expect(model.pendingJump.value).toBeNull();
  });
});

describe('code view: ask AI', () => {
  it('builds the draft from the instruction, the path and the selected lines', () => {
    const long = 'ก'.repeat(6_100);
    const cases = [
      { name: 'nothing selected', args: ['  explain  ', 'src/a.ts', null], text: 'explain\n\nไฟล์: src/a.ts' },
      { name: 'blank instruction', args: ['', 'src/a.ts', null], text: 'ช่วยดูไฟล์นี้ให้หน่อย\n\nไฟล์: src/a.ts' },
      {
        name: 'a selection',
        args: ['fix', 'src/a.ts', { text: 'let a;\nlet b;', fromLine: 4, toLine: 5 }],
        text: 'fix\n\nไฟล์: src/a.ts (บรรทัด 4–5)\n```\nlet a;\nlet b;\n```',
      },
      {
        name: 'a long selection',
        args: ['fix', 'a', { text: long, fromLine: 1, toLine: 1 }],
        text: `fix\n\nไฟล์: a (บรรทัด 1–1)\n\`\`\`\n${'ก'.repeat(6_000)}\n\`\`\``,
      },
    ] as const;
    for (const c of cases) expect(codeAskText(...(c.args as Parameters<typeof codeAskText>)), c.name).toBe(c.text);
  });

  it('hands the draft over and closes the box', async () => {
    const { model, owner } = await opened('README.md');
    model.openAskBox();
    model.setAskText('tidy up');
    model.sendAsk(null);
    expect(owner.drafts).toEqual(['tidy up\n\nไฟล์: README.md']);
    expect(model.askBox.value).toBeNull();
  });
});
