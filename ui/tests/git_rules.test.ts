import { describe, expect, it } from 'vitest';
import { defaultRepoName, diffLineKind, pendingWork, readWorktreeStatus, type MemberWork } from '../src/git/git_rules';

describe('git view rules', () => {
  it('offers the folder name as the repository name, made safe for GitHub', () => {
    const cases = [
      { cwd: '/Users/me/my-app', name: 'Shop', expected: 'my-app' },
      { cwd: '/Users/me/ร้าน กาแฟ.v2', name: 'Shop', expected: '---------.v2' },
      { cwd: '/Users/me/app/', name: 'My Shop!', expected: 'My-Shop-' },
      { cwd: '', name: 'shop_1', expected: 'shop_1' },
      { cwd: undefined, name: 'a/b', expected: 'a-b' },
    ];
    for (const c of cases) expect(defaultRepoName({ id: 'p', name: c.name, cwd: c.cwd }), String(c.cwd)).toBe(c.expected);
  });

  it('tells changes from file names and section headers in a diff', () => {
    const cases: [string, string][] = [
      ['+added', 'added'],
      ['+++ b/a.txt', 'plain'],
      ['-removed', 'removed'],
      ['--- a/a.txt', 'plain'],
      ['@@ -1,2 +1,3 @@', 'header'],
      ['diff --git a/a.txt b/a.txt', 'header'],
      ['index 1234..5678', 'plain'],
      [' kept', 'plain'],
      ['', 'plain'],
    ];
    for (const [line, kind] of cases) expect(diffLineKind(line), line).toBe(kind);
  });

  it("describes a member's unmerged work", () => {
    const base: MemberWork = { agent: 'a', branch: 'velmora/dev', has_branch: true, ahead: 0, behind: 0, uncommitted: 0, stat: '' };
    const cases: [Partial<MemberWork>, string][] = [
      [{}, 'ไม่มี'],
      [{ ahead: 2, stat: ' 1 file changed, 3 insertions(+)\n' }, '2 commit · 1 file changed, 3 insertions(+)'],
      [{ ahead: 1, stat: '  ' }, '1 commit · ไม่มีไฟล์ต่าง'],
      [{ ahead: 1, stat: 'x', uncommitted: 3, behind: 4 }, '1 commit · x · กำลังแก้ 3 ไฟล์ · ตามหลัง 4'],
      [{ behind: 2 }, 'ไม่มี · ตามหลัง 2'],
      [{ has_branch: false, behind: 0, uncommitted: 2 }, 'กำลังแก้ 2 ไฟล์'],
      [{ has_branch: false }, ''],
    ];
    for (const [change, expected] of cases) expect(pendingWork({ ...base, ...change }), JSON.stringify(change)).toBe(expected);
  });

  it('reads the empty list of an unknown project as no status', () => {
    expect(readWorktreeStatus([])).toBeNull();
    expect(readWorktreeStatus(null)).toBeNull();
    expect(readWorktreeStatus({ base: 'main', members: [] })).toEqual({ base: 'main', members: [] });
  });
});
