import { describe, expect, it } from 'vitest';
import { lineDiff } from '../src/room/line_diff';

const lines = (n: number, name: (i: number) => string) => Array.from({ length: n }, (_, i) => name(i));
const shown = (oldText: string, newText: string) => lineDiff(oldText, newText).map((l) => `${l.mark}${l.text}`);

describe('lineDiff', () => {
  it('removes the old line first where that keeps as long a common run, else adds the new one', () => {
    const cases = [
      { old: 'a\nb', new: 'b\na', want: ['-a', ' b', '+a'] },
      { old: 'x\na', new: 'a\ny\na', want: ['-x', ' a', '+y', '+a'] },
      { old: 'a\nb\nc', new: 'a\nc', want: [' a', '-b', ' c'] },
      { old: 'a', new: 'b\na', want: ['+b', ' a'] },
      { old: 'a\r\nb', new: 'a\nc', want: [' a', '-b', '+c'] },
    ];
    for (const c of cases) expect(shown(c.old, c.new), JSON.stringify(c)).toEqual(c.want);
  });

  it('matches two 600-line texts line by line', () => {
    const old = lines(600, (i) => `line ${i}`);
    const changed = [...old];
    changed[0] = 'first changed';
    changed[300] = 'middle changed';
    const diff = shown(old.join('\n'), changed.join('\n'));
    expect(diff).toEqual([
      '-line 0',
      '+first changed',
      ...old.slice(1, 300).map((l) => ` ${l}`),
      '-line 300',
      '+middle changed',
      ...old.slice(301).map((l) => ` ${l}`),
    ]);
  });

  it('shows 600 against 500 differing lines as all removed, then all added', () => {
    // One shared line in the middle would be kept by a real match; past the pair limit it is not.
    const old = lines(600, (i) => (i === 300 ? 'same' : `old ${i}`));
    const next = lines(500, (i) => (i === 250 ? 'same' : `new ${i}`));
    expect(shown(old.join('\n'), next.join('\n'))).toEqual([...old.map((l) => `-${l}`), ...next.map((l) => `+${l}`)]);
  });
});
