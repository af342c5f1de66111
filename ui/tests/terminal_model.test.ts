import { describe, expect, it } from 'vitest';
import { terminalAskText } from '../src/code/ask_text';
import type { Screen } from '../src/code/screen';
import { createTerminalModel, decodeBase64 } from '../src/code/terminal_model';
import { texts } from '../src/texts';
import { fakeNative, settle } from './fake_native';

const encoder = new TextEncoder();
const b64 = (bytes: Uint8Array | string) => btoa(String.fromCharCode(...(typeof bytes === 'string' ? encoder.encode(bytes) : bytes)));

/** The emulator's side: every byte written since the last reset, decoded the way a terminal does. */
function fakeScreen(lines: string[] = [], selected = '') {
  let bytes: number[] = [];
  const screen: Screen & { shown(): string; resets: number } = {
    resets: 0,
    size: () => ({ cols: 120, rows: 40 }),
    reset() {
      bytes = [];
      screen.resets++;
    },
    write: (chunk) => void bytes.push(...chunk),
    focus: () => {},
    selection: () => selected,
    lastLines: (count) => lines.slice(-count),
    dispose: () => {},
    shown: () => new TextDecoder().decode(new Uint8Array(bytes)),
  };
  return screen;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

function setup(listed: { id: string; title: string }[], screen = fakeScreen()) {
  const native = fakeNative({ config: { teams: [{ id: 'p1', name: 'Shop' }] } });
  const listeners = new Map<string, (payload: unknown) => void>();
  const drafts: string[] = [];
  native.answer('term_list', () => listed);
  let opened = 0;
  native.answer('term_open', () => ({ id: `new${++opened}`, title: `zsh ${opened}` }));
  const model = createTerminalModel({
    api: native.store.api,
    team: 'p1',
    listen: (event, callback) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
    askAi: (text) => drafts.push(text),
  });
  const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload);
  const args = (cmd: string) => native.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { native, model, screen, emit, drafts, args, listeners };
}

describe('terminal view: tabs', () => {
  it('opens a terminal at once for a project without any, at the emulator size', async () => {
    const { model, screen, args } = setup([]);
    model.attach(screen);
    await settle();
    expect(args('term_open')).toEqual([{ team: 'p1', cols: 120, rows: 40 }]);
    expect(model.terminals.value).toEqual([{ id: 'new1', title: 'zsh 1' }]);
    expect(model.active.value).toBe('new1');
    expect(args('term_buffer')).toEqual([{ id: 'new1' }]);
    expect(args('term_resize')).toEqual([{ id: 'new1', cols: 120, rows: 40 }]);
  });

  it('falls back to 100 by 30 while the emulator has no size', async () => {
    const screen = fakeScreen();
    screen.size = () => ({ cols: 0, rows: 0 });
    const { model, args } = setup([], screen);
    model.attach(screen);
    await settle();
    expect(args('term_open')).toEqual([{ team: 'p1', cols: 100, rows: 30 }]);
    expect(args('term_resize')).toEqual([]);
  });

  it('shows listed terminals, makes the last one active when the active one ends, and empties at the end', async () => {
    const { model, screen, emit, args } = setup([
      { id: 'a', title: 'zsh 1' },
      { id: 'b', title: 'zsh 2' },
      { id: 'c', title: 'zsh 3' },
    ]);
    model.attach(screen);
    await settle();
    expect(model.active.value).toBe('a');
    expect(args('term_open')).toEqual([]);
    emit('term_exit', { id: 'b' });
    expect(model.active.value).toBe('a');
    emit('term_exit', { id: 'a' });
    expect(model.terminals.value.map((t) => t.id)).toEqual(['c']);
    expect(model.active.value).toBe('c');
    emit('term_exit', { id: 'c' });
    expect(model.terminals.value).toEqual([]);
    expect(model.active.value).toBe('');
    await settle();
    expect(args('term_open')).toEqual([]);
  });

  it('shows an opening failure in the error line and clears it on the next try', async () => {
    const { model, screen, native } = setup([{ id: 'a', title: 'zsh 1' }]);
    model.attach(screen);
    await settle();
    native.answer('term_open', () => {
      throw new Error('เปิด /bin/zsh ไม่ได้: No such file or directory (os error 2)');
    });
    model.openNew();
    await settle();
    expect(model.error.value).toBe('เปิด /bin/zsh ไม่ได้: No such file or directory (os error 2)');
    native.answer('term_open', () => ({ id: 'z', title: 'zsh 2' }));
    model.openNew();
    expect(model.error.value).toBe('');
  });

  it('sends keystrokes and sizes to the active terminal only', async () => {
    const { model, screen, args } = setup([{ id: 'a', title: 'zsh 1' }]);
    model.handlers.onData('ls\r');
    model.attach(screen);
    await settle();
    model.handlers.onData('ls\r');
    model.handlers.onResize(90, 20);
    expect(args('term_write')).toEqual([{ id: 'a', data: 'ls\r' }]);
    expect(args('term_resize').at(-1)).toEqual({ id: 'a', cols: 90, rows: 20 });
  });

  it('says when a keystroke could not be written, until one is', async () => {
    const { model, screen, native } = setup([{ id: 'a', title: 'zsh 1' }]);
    model.attach(screen);
    await settle();
    native.answer('term_write', () => {
      throw new Error('Velmora รับคำสั่งนี้ไม่ได้ในขณะนี้ ลองอีกครั้งในอีกสักครู่');
    });
    model.handlers.onData('x');
    await settle();
    expect(model.error.value).toBe(`${texts.termWriteFailed}Velmora รับคำสั่งนี้ไม่ได้ในขณะนี้ ลองอีกครั้งในอีกสักครู่`);
    native.answer('term_write', () => null);
    model.handlers.onData('y');
    await settle();
    expect(model.error.value).toBe('');
  });

  it('follows the listed terminals again after events were dropped on their way', async () => {
    let listed = [
      { id: 'a', title: 'zsh 1' },
      { id: 'b', title: 'zsh 2' },
    ];
    const { model, screen, native, emit } = setup(listed);
    native.answer('term_list', () => listed);
    native.answer('term_buffer', () => ({ data: '', end: 0 }));
    model.attach(screen);
    await settle();
    expect(model.active.value).toBe('a');
    // The end of "a" was among what the page never received.
    listed = [{ id: 'b', title: 'zsh 2' }];
    emit('events_dropped', {});
    await settle();
    expect(model.terminals.value.map((t) => t.id)).toEqual(['b']);
    expect(model.active.value).toBe('b');
  });
});

describe('terminal view: replay and live output', () => {
  it('shows output produced while the buffer is fetched once, not twice', async () => {
    const { model, screen, native, emit } = setup([{ id: 'a', title: 'zsh 1' }]);
    const buffer = deferred<unknown>();
    native.answer('term_buffer', () => buffer.promise);
    model.attach(screen);
    await settle();
    // "two" was read by the shell before the buffer was taken, "three" after it.
    emit('term', { id: 'a', data: b64('two '), end: 8 });
    emit('term', { id: 'b', data: b64('other '), end: 6 });
    emit('term', { id: 'a', data: b64('three '), end: 14 });
    expect(screen.shown()).toBe('');
    buffer.resolve({ data: b64('one two '), end: 8 });
    await settle();
    expect(screen.shown()).toBe('one two three ');
    emit('term', { id: 'a', data: b64('four'), end: 18 });
    emit('term', { id: 'a', data: b64('three '), end: 14 });
    expect(screen.shown()).toBe('one two three four');
  });

  it('draws held output when the buffer cannot be fetched', async () => {
    const { model, screen, native, emit } = setup([{ id: 'a', title: 'zsh 1' }]);
    const buffer = deferred<unknown>();
    native.answer('term_buffer', () => buffer.promise);
    model.attach(screen);
    await settle();
    emit('term', { id: 'a', data: b64('late'), end: 104 });
    buffer.reject(new Error('ยังไม่รองรับคำสั่งนี้ในรุ่นนี้'));
    await settle();
    expect(screen.shown()).toBe('late');
  });

  it('writes bytes, so a Thai character split across two chunks arrives whole', async () => {
    const { model, screen, emit } = setup([{ id: 'a', title: 'zsh 1' }]);
    model.attach(screen);
    await settle();
    const bytes = encoder.encode('สวัสดี');
    emit('term', { id: 'a', data: b64(bytes.slice(0, 4)), end: 4 });
    emit('term', { id: 'a', data: b64(bytes.slice(4)), end: bytes.length });
    expect(screen.shown()).toBe('สวัสดี');
    expect(decodeBase64(b64(bytes))).toEqual(bytes);
  });

  it('drops a buffer that arrives for an earlier showing of the same terminal', async () => {
    const { model, screen, native } = setup([
      { id: 'a', title: 'zsh 1' },
      { id: 'b', title: 'zsh 2' },
    ]);
    const answers: ReturnType<typeof deferred<unknown>>[] = [];
    native.answer('term_buffer', () => {
      const next = deferred<unknown>();
      answers.push(next);
      return next.promise;
    });
    model.attach(screen);
    await settle();
    model.activate('b');
    model.activate('a');
    answers[0].resolve({ data: b64('old '), end: 4 });
    answers[2].resolve({ data: b64('old new'), end: 7 });
    answers[1].resolve({ data: b64('bbb'), end: 3 });
    await settle();
    expect(screen.shown()).toBe('old new');
  });
});

describe('terminal view: output dropped on its way', () => {
  it('draws the active terminal again from its buffer with the marker, and skips what the buffer holds', async () => {
    const { model, screen, native, emit } = setup([
      { id: 'a', title: 'zsh 1' },
      { id: 'b', title: 'zsh 2' },
    ]);
    let buffer = { data: b64('one '), end: 4 };
    native.answer('term_buffer', () => buffer);
    model.attach(screen);
    await settle();
    emit('term', { id: 'a', data: b64('two '), end: 8 });
    expect(screen.shown()).toBe('one two ');

    // Output of another terminal, or of runs only, leaves the screen as it is.
    for (const payload of [{ term: ['b'] }, { runlog: ['a'] }, {}, null]) emit('output_dropped', payload);
    expect(screen.resets).toBe(1);

    buffer = { data: b64('one two three four '), end: 19 };
    emit('output_dropped', { term: ['b', 'a'], runlog: ['p1'] });
    // Chunks still on their way from before the marker are in the buffer already.
    emit('term', { id: 'a', data: b64('four '), end: 19 });
    await settle();
    emit('term', { id: 'a', data: b64('five'), end: 23 });
    expect(screen.resets).toBe(2);
    expect(screen.shown()).toBe(`one two three four \r\n\x1b[2m${texts.outputDropped}\x1b[0m\r\nfive`);
  });
});

describe('terminal view: ask AI', () => {
  it('hands the selection, else the last screen lines, fenced and capped', async () => {
    const cases = [
      { name: 'selection', selected: 'npm ERR! missing', lines: ['ignored'], excerpt: 'npm ERR! missing' },
      { name: 'screen', selected: '', lines: ['$ make   ', '', '', '', 'error: x  ', '', ''], excerpt: '$ make\n\nerror: x' },
    ];
    for (const c of cases) {
      const screen = fakeScreen(c.lines, c.selected);
      const { model, drafts } = setup([{ id: 'a', title: 'zsh 1' }], screen);
      model.attach(screen);
      await settle();
      model.ask();
      expect(drafts, c.name).toEqual([`ช่วยดูผลลัพธ์จาก terminal นี้ให้หน่อย\n\n\`\`\`\n${c.excerpt}\n\`\`\``]);
    }
  });

  it('takes the last 60 screen lines and the last 6,000 characters', async () => {
    const screen = fakeScreen(Array.from({ length: 80 }, (_, i) => `line ${i}`));
    const { model, drafts } = setup([{ id: 'a', title: 'zsh 1' }], screen);
    model.attach(screen);
    await settle();
    model.ask();
    expect(drafts[0].split('\n')[3]).toBe('line 20');
    const long = `${'a'.repeat(100)}${'b'.repeat(6_000)}`;
    expect(terminalAskText(long)).toBe(`ช่วยดูผลลัพธ์จาก terminal นี้ให้หน่อย\n\n\`\`\`\n${'b'.repeat(6_000)}\n\`\`\``);
  });
});
