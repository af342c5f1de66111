import { describe, expect, it } from 'vitest';
import { effectiveAddress, fileList, previewSuggestions, projectRelative, statusLetter, touchedFiles } from '../src/room/inspector/paths';
import { ev } from './fake_native';

const folder = '/Users/me/shop';

describe('inspector paths', () => {
  it('drops the project folder, also behind /private, and leaves other paths alone', () => {
    const cases = [
      { path: '/Users/me/shop/src/a.ts', want: 'src/a.ts' },
      { path: '/private/Users/me/shop/src/a.ts', want: 'src/a.ts' },
      { path: '/Users/me/shopping/a.ts', want: '/Users/me/shopping/a.ts' },
      { path: '/Users/me/shop', want: '/Users/me/shop' },
      { path: 'src/a.ts', want: 'src/a.ts' },
    ];
    for (const c of cases) expect(projectRelative(c.path, folder), c.path).toBe(c.want);
    expect(projectRelative('/Users/me/shop/a', `${folder}/`)).toBe('a');
  });

  it('reads the written files from the arguments of the writing tools only', () => {
    const cases = [
      { tool: 'Edit', args: { file_path: '/x/a.ts' }, want: ['/x/a.ts'] },
      { tool: 'Write', args: { file_path: 'b.md', content: '' }, want: ['b.md'] },
      { tool: 'MultiEdit', args: { file_path: 'c.ts', edits: [] }, want: ['c.ts'] },
      { tool: 'NotebookEdit', args: { notebook_path: 'n.ipynb' }, want: ['n.ipynb'] },
      { tool: 'edit', args: { changes: [{ kind: 'add', path: 'x.ts' }, { kind: 'update', path: '' }, null, { path: 'y.ts' }] }, want: ['x.ts', 'y.ts'] },
      { tool: 'edit', args: { changes: null }, want: [] },
      { tool: 'Read', args: { file_path: 'r.ts' }, want: [] },
      { tool: 'Edit', args: { file_path: 7 }, want: [] },
      { tool: 'Edit', args: undefined, want: [] },
    ];
    for (const c of cases) expect(touchedFiles(ev('p', 'a', 'tool', c.tool, { args: c.args })), c.tool).toEqual(c.want);
  });

  it('merges touches with git changes: who, how often, newest first, git-only files last', () => {
    const events = [
      ev('p', 'a', 'tool', 'Edit', { args: { file_path: `${folder}/src/app.ts` } }, 1000),
      ev('p', 'b', 'tool', 'Write', { args: { file_path: `/private${folder}/src/app.ts` } }, 2000),
      ev('p', 'a', 'tool', 'Edit', { args: { file_path: 'src/app.ts' } }, 3000),
      ev('p', 'b', 'tool', 'Write', { args: { file_path: `${folder}/README.md` } }, 2500),
      ev('p', 'a', 'tool', 'Read', { args: { file_path: `${folder}/other.ts` } }, 4000),
    ];
    const changes = [
      { status: '??', path: 'notes.txt' },
      { status: 'M', path: 'src/app.ts' },
      { status: 'D', path: 'gone.ts' },
    ];
    const list = fileList(events, changes, folder);
    expect(list.map((f) => [f.path, statusLetter(f.status), f.members.join(','), f.touches, f.last])).toEqual([
      ['src/app.ts', 'M', 'a,b', 3, 3000],
      ['README.md', '·', 'b', 1, 2500],
      ['gone.ts', 'D', '', 0, 0],
      ['notes.txt', 'U', '', 0, 0],
    ]);
  });

  it('turns a committed preview text into the address the frame loads', () => {
    const fs = 'http://127.0.0.1:4100/fs/tok';
    const cases = [
      { text: ':5173', want: 'http://localhost:5173' },
      { text: 'localhost:3000/x', want: 'http://localhost:3000/x' },
      { text: '  127.0.0.1  ', want: 'http://127.0.0.1' },
      { text: 'index.html', want: `${fs}/p1/index.html` },
      { text: '/index.html', want: `${fs}/p1/index.html` },
      { text: `${folder}/site/index.html`, want: `${fs}/p1/site/index.html` },
      { text: 'localhost3000', want: `${fs}/p1/localhost3000` },
      { text: 'https://example.com/a?b', want: 'https://example.com/a?b' },
      { text: 'HTTP://Example.com', want: 'HTTP://Example.com' },
      { text: '   ', want: '' },
    ];
    for (const c of cases) expect(effectiveAddress(c.text, fs, 'p1', folder), c.text).toBe(c.want);
  });

  it('suggests the set address, then local addresses the team mentioned, then its HTML files', () => {
    const events = [
      ev('p', 'a', 'tool', 'Write', { args: { file_path: `${folder}/old.html` } }),
      ev('p', 'a', 'tool', 'Write', { args: { file_path: `${folder}/site/Index.HTM` } }),
      ev('p', 'a', 'thinking', 'maybe http://localhost:9999'),
      ev('p', 'a', 'msg', 'see "http://127.0.0.1:4000/app", or (http://localhost:5000/x)'),
      ev('p', 'a', 'text', 'not ours: http://localhost.example.com/x'),
      ev('p', 'a', 'tool_result', 'Server listening on http://0.0.0.0:8080.'),
    ];
    expect(previewSuggestions(events, 'http://localhost:3000', folder)).toEqual([
      'http://localhost:3000',
      'http://localhost:8080',
      'http://127.0.0.1:4000/app',
      'http://localhost:5000/x',
      'site/Index.HTM',
      'old.html',
    ]);
  });

  it('offers at most six suggestions', () => {
    const events = Array.from({ length: 10 }, (_, i) => ev('p', 'a', 'text', `http://localhost:${3000 + i}`));
    const got = previewSuggestions(events, undefined, folder);
    expect(got).toHaveLength(6);
    expect(got[0]).toBe('http://localhost:3009');
  });
});
