import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GitView } from '../src/git/GitView';
import type { GitInfo, WorktreeStatus } from '../src/git/git_rules';
import type { Store } from '../src/store';
import type { StateAnswer } from '../src/types';
import { fakeNative, mountBooted, settle } from './fake_native';

// The native message box stands in for the owner: what is asked and answered.
const owner = vi.hoisted(() => ({ yes: true, asked: [] as string[] }));
vi.mock('../src/transport/framework', async (original) =>
  (await import('./owner_dialog')).answeredBy(await original<typeof import('../src/transport/framework')>(), owner),
);

const unsupported = 'ยังไม่รองรับคำสั่งนี้ในรุ่นนี้';

const project: StateAnswer = {
  config: {
    teams: [
      {
        id: 'p1',
        name: 'Shop',
        cwd: '/code/my shop',
        boss_id: 'b1',
        agents: [
          { id: 'b1', name: 'Boss', color: '#ff0000' },
          { id: 'd1', name: 'dev', isolated: true },
          { id: 'q1', name: 'qa' },
        ],
      },
    ],
  },
  status: {},
  ui_hint: 'view=git',
};

const commit = { hash: 'abc1234', subject: 'first page', author: 'Ann', when: '2 hours ago' };
const repo: GitInfo = {
  repo: true,
  folder: true,
  branch: 'main',
  remote: null,
  upstream: false,
  ahead: 0,
  behind: 0,
  dirty: 2,
  commits: [commit],
  name: 'Ann',
  email: 'ann@example.com',
};
const work: WorktreeStatus = {
  base: 'main',
  members: [
    { agent: 'b1', branch: 'velmora/boss', has_branch: false, ahead: 0, behind: 0, uncommitted: 0, stat: '' },
    { agent: 'd1', branch: 'velmora/dev', has_branch: true, ahead: 2, behind: 1, uncommitted: 3, stat: ' 1 file changed, 4 insertions(+)' },
    { agent: 'q1', branch: 'velmora/qa', has_branch: true, ahead: 0, behind: 0, uncommitted: 0, stat: '' },
  ],
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

/** The view as the shell mounts it: on the shown project, keyed by its id. */
function Mounted({ store }: { store: Store }) {
  const team = store.shown.value;
  return team ? <GitView key={team.id} store={store} team={team} /> : null;
}

async function mounted(answers: { info?: unknown; work?: unknown; gh?: unknown } = {}) {
  const native = fakeNative(structuredClone(project));
  const reply = (value: unknown) => () => {
    if (value instanceof Error) throw value;
    return structuredClone(value);
  };
  native.answer('git_info', reply(answers.info ?? repo));
  native.answer('worktree_status', reply(answers.work ?? work));
  native.answer('gh_status', reply(answers.gh ?? { installed: true, logged_in: true, user: 'ann' }));
  const root = await mountBooted(native, <Mounted store={native.store} />);
  const $ = <T extends Element = HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`);
  const button = (id: string) => $<HTMLButtonElement>(id)!;
  return { native, root, store: native.store, $, button };
}

function type(el: HTMLInputElement, text: string) {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

function press(el: HTMLElement, key: string) {
  el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
}

const asked = (native: ReturnType<typeof fakeNative>, cmd: string) => native.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  Object.assign(owner, { yes: true, asked: [] });
});
afterEach(() => {
  document.body.innerHTML = '';
});

describe('git view: what the folder allows', () => {
  it('shows a missing folder, a folder inside another repository and a folder without git', async () => {
    const cases = [
      {
        name: 'no folder',
        info: { repo: false, folder: false },
        shown: 'git-no-folder',
        text: 'ยังไม่มีโฟลเดอร์โปรเจกต์ (/code/my shop) — จะถูกสร้างเมื่อทีมเริ่มงานครั้งแรก',
      },
      {
        name: 'inside another repository',
        info: { repo: false, folder: true, inside: '/code' },
        shown: 'git-not-repo',
        text: 'โฟลเดอร์นี้ยังไม่ได้ใช้ Git(อยู่ใน repo อื่นที่ /code — แนะนำให้โปรเจกต์มี repo ของตัวเอง)เริ่มใช้ Git ในโปรเจกต์นี้',
      },
      {
        name: 'no repository',
        info: { repo: false, folder: true, inside: null },
        shown: 'git-not-repo',
        text: 'โฟลเดอร์นี้ยังไม่ได้ใช้ Gitเริ่มใช้ Git เพื่อเก็บประวัติงาน ย้อนกลับได้ และส่งขึ้น GitHubเริ่มใช้ Git ในโปรเจกต์นี้',
      },
    ];
    for (const c of cases) {
      const { $ } = await mounted({ info: c.info });
      expect($(c.shown)?.textContent, c.name).toBe(c.text);
      for (const card of ['git-repo', 'git-remote', 'git-areas', 'git-commits']) expect($(card), `${c.name}: ${card}`).toBeNull();
      expect($('git-moving'), c.name).not.toBeNull();
      document.body.innerHTML = '';
    }
  });

  it('keeps checking while the reports fail, and never breaks on unsupported commands', async () => {
    const { $, native } = await mounted({ info: new Error(unsupported), work: new Error(unsupported), gh: new Error(unsupported) });
    expect($('git-checking')?.textContent).toBe('กำลังตรวจ…');
    expect($('git-moving')).not.toBeNull();
    native.answer('export_history', () => {
      throw new Error(unsupported);
    });
    $('git-export')!.click();
    await settle();
    expect($('git-export-note')?.textContent).toBe(unsupported);
  });

  it('starts git and reads the repository again', async () => {
    const { $, button, native } = await mounted({ info: { repo: false, folder: true, inside: null } });
    native.answer('git_action', () => 'Initialized empty Git repository');
    button('git-init').click();
    await settle();
    expect(asked(native, 'git_action')).toEqual([{ team: 'p1', action: 'init', a: '', b: '' }]);
    expect($('git-message')?.textContent).toBe('เริ่มใช้ Git แล้ว (สร้าง .gitignore พื้นฐานให้ด้วย)');
    expect(native.count('git_info')).toBe(2);
  });

  it('without commits allows committing but not pushing, separate areas or creating on GitHub', async () => {
    const { button, root } = await mounted({ info: { ...repo, branch: '', commits: [], remote: 'git@host:me/shop.git' } });
    type(root.querySelector('[data-testid=git-commit-text]')!, 'first');
    await settle();
    expect(button('git-commit').disabled).toBe(false);
    expect(button('git-push').disabled).toBe(true);
    expect([...root.querySelectorAll<HTMLInputElement>('[data-testid=git-isolated]')].map((c) => c.disabled)).toEqual([true, true, true]);
    expect(root.querySelector('[data-testid=git-areas]')?.textContent).toContain('ต้องมี commit แรกก่อน จึงจะแยกพื้นที่งานได้');
    expect(root.querySelector('[data-testid=git-commits]')).toBeNull();

    document.body.innerHTML = '';
    const noRemote = await mounted({ info: { ...repo, commits: [] } });
    expect(noRemote.button('git-create-button').disabled).toBe(true);
  });
});

describe('git view: repository actions', () => {
  it('commits the trimmed message, says "เรียบร้อย" for an empty answer and empties the field', async () => {
    const { $, button, native } = await mounted();
    native.answer('git_action', () => '');
    const field = $<HTMLInputElement>('git-commit-text')!;
    expect(button('git-commit').disabled).toBe(true);
    type(field, '  add login page ');
    await settle();
    button('git-commit').click();
    await settle();
    expect(asked(native, 'git_action')).toEqual([{ team: 'p1', action: 'commit', a: 'add login page', b: '' }]);
    expect($('git-message')?.textContent).toBe('เรียบร้อย');
    expect(field.value).toBe('');
    expect(native.count('git_info')).toBe(2);
  });

  it('shows a failure verbatim and runs one operation at a time, Enter included', async () => {
    const { $, button, native, root } = await mounted({ info: { ...repo, remote: 'git@host:me/shop.git', upstream: true } });
    const answer = deferred<string>();
    native.answer('git_action', () => answer.promise);
    const field = $<HTMLInputElement>('git-commit-text')!;
    type(field, 'fix');
    await settle();
    // Enter and a click before the page has drawn the busy state still start only one commit.
    press(field, 'Enter');
    button('git-commit').click();
    await settle();
    expect(button('git-commit').textContent).toBe('กำลัง commit…');
    const operations = ['git-commit', 'git-push', 'git-pull', 'git-merge'];
    for (const id of operations) expect(button(id).disabled, id).toBe(true);
    expect([...root.querySelectorAll<HTMLInputElement>('[data-testid=git-isolated]')].every((c) => c.disabled)).toBe(true);
    press(field, 'Enter');
    button('git-push').click();
    await settle();
    expect(native.count('git_action')).toBe(1);

    const failure = 'ไม่มีสิทธิ์ push: ตั้งค่า GitHub ในเครื่องนี้ก่อน';
    answer.reject(new Error(failure));
    await settle();
    expect($('git-message')?.textContent).toBe(failure);
    expect($('git-message')?.className).toContain('error');
    expect(field.value).toBe('fix');
    expect(button('git-commit').textContent).toBe('Commit ทั้งหมด');
    expect(button('git-push').disabled).toBe(false);
  });

  it('asks for the identity while it is missing and blocks committing until it is set', async () => {
    const { $, button, native } = await mounted({ info: { ...repo, name: 'Ann', email: '' } });
    type($<HTMLInputElement>('git-commit-text')!, 'fix');
    await settle();
    expect(button('git-commit').disabled).toBe(true);
    press($<HTMLInputElement>('git-commit-text')!, 'Enter');
    expect(native.count('git_action')).toBe(0);
    expect($<HTMLInputElement>('git-identity-name')!.value).toBe('Ann');
    expect(button('git-identity-save').disabled).toBe(true);
    type($<HTMLInputElement>('git-identity-email')!, ' ann@example.com ');
    await settle();
    native.answer('git_info', () => structuredClone(repo));
    button('git-identity-save').click();
    await settle();
    expect(asked(native, 'git_action')).toEqual([{ team: 'p1', action: 'identity', a: 'Ann', b: 'ann@example.com' }]);
    expect($('git-message')?.textContent).toBe('ตั้งชื่อผู้ commit แล้ว');
    expect($('git-identity')).toBeNull();
    expect(button('git-commit').disabled).toBe(false);
  });

  it('saves only a changed remote address and then shows the address git reports', async () => {
    const current = 'git@github.com:ann/shop.git';
    const { $, button, native } = await mounted({ info: { ...repo, remote: current } });
    const field = $<HTMLInputElement>('git-remote-address')!;
    expect(field.value).toBe(current);
    expect(button('git-remote-save').disabled).toBe(true);
    type(field, ` ${current} `);
    await settle();
    expect(button('git-remote-save').disabled).toBe(true);
    type(field, ' https://github.com/ann/shop ');
    await settle();
    native.answer('git_action', () => '');
    native.answer('git_info', () => ({ ...repo, remote: 'https://github.com/ann/shop.git' }));
    button('git-remote-save').click();
    await settle();
    expect(asked(native, 'git_action')).toEqual([{ team: 'p1', action: 'remote', a: 'https://github.com/ann/shop', b: '' }]);
    expect($('git-message')?.textContent).toBe('ตั้งที่อยู่ repo แล้ว');
    expect(field.value).toBe('https://github.com/ann/shop.git');
  });

  it('pushes and pulls only with a remote, pulling only with an upstream', async () => {
    const cases = [
      { info: { remote: null, upstream: false }, push: false, pull: false },
      { info: { remote: 'git@h:a/b.git', upstream: false }, push: true, pull: false },
      { info: { remote: 'git@h:a/b.git', upstream: true }, push: true, pull: true },
    ];
    for (const c of cases) {
      const { button } = await mounted({ info: { ...repo, ...c.info } });
      expect([!button('git-push').disabled, !button('git-pull').disabled], JSON.stringify(c.info)).toEqual([c.push, c.pull]);
      document.body.innerHTML = '';
    }
  });
});

describe('git view: GitHub', () => {
  it('creates a private repository after the owner agrees, then reads both reports again', async () => {
    const { $, button, native } = await mounted();
    expect($<HTMLInputElement>('git-repo-name')!.value).toBe('my-shop');
    expect($('git-remote-hint')?.textContent?.startsWith('หรือ สร้าง repo เปล่าบน GitHub เอง')).toBe(true);
    owner.yes = false;
    button('git-create-button').click();
    await settle();
    expect(owner.asked).toEqual(['สร้าง repo ส่วนตัว ชื่อ "my-shop" บน GitHub ในบัญชี ann แล้ว push โค้ดขึ้นไป?']);
    expect(native.count('gh_create')).toBe(0);

    owner.yes = true;
    $<HTMLInputElement>('git-private')!.click();
    await settle();
    native.answer('gh_create', () => 'https://github.com/ann/my-shop');
    button('git-create-button').click();
    await settle();
    expect(owner.asked[1]).toBe('สร้าง repo สาธารณะ (ทุกคนเห็น) ชื่อ "my-shop" บน GitHub ในบัญชี ann แล้ว push โค้ดขึ้นไป?');
    expect(asked(native, 'gh_create')).toEqual([{ team: 'p1', name: 'my-shop', private: false }]);
    expect($('git-message')?.textContent).toBe('https://github.com/ann/my-shop');
    expect([native.count('git_info'), native.count('worktree_status')]).toEqual([2, 2]);
  });

  it('offers the GitHub login when gh is logged out, and nothing of GitHub when it is missing', async () => {
    const out = await mounted({ gh: { installed: true, logged_in: false, user: null } });
    expect(out.$('git-create')).toBeNull();
    out.native.answer('gh_login', () => {
      throw new Error('no Terminal');
    });
    out.button('git-gh-login-button').click();
    await settle();
    expect(out.$('git-message')).toBeNull();
    out.native.answer('gh_login', () => null);
    out.button('git-gh-login-button').click();
    await settle();
    expect(out.$('git-message')?.textContent).toBe('เปิด Terminal ให้เข้าสู่ระบบ GitHub แล้ว เสร็จแล้วกลับมากด ↻');
    out.native.answer('gh_status', () => ({ installed: true, logged_in: true, user: 'ann' }));
    out.button('git-gh-reload').click();
    await settle();
    expect(out.$('git-create')?.textContent).toContain('สร้าง repo ใหม่ในบัญชี ann:');
    document.body.innerHTML = '';

    const missing = await mounted({ gh: { installed: false, logged_in: false } });
    expect([missing.$('git-create'), missing.$('git-gh-login')]).toEqual([null, null]);
    expect(missing.$('git-remote-hint')?.textContent?.startsWith('สร้าง repo เปล่า')).toBe(true);
  });
});

describe('git view: separate work areas', () => {
  it("shows each member's branch and unmerged work, with actions only for work ahead", async () => {
    const { root } = await mounted();
    const rows = [...root.querySelectorAll('[data-testid=git-member-row]')].map((row) => ({
      branch: row.querySelector('[data-testid=git-member-branch]')?.textContent,
      pending: row.querySelector('[data-testid=git-member-pending]')?.textContent,
      isolated: row.querySelector<HTMLInputElement>('[data-testid=git-isolated]')?.checked,
      actions: [...row.querySelectorAll('button')].map((b) => b.textContent),
    }));
    expect(rows).toEqual([
      { branch: '–', pending: '', isolated: false, actions: [] },
      {
        branch: 'velmora/dev',
        pending: '2 commit · 1 file changed, 4 insertions(+) · กำลังแก้ 3 ไฟล์ · ตามหลัง 1',
        isolated: true,
        actions: ['ดู diff', 'รวมเข้า main'],
      },
      { branch: 'velmora/qa', pending: 'ไม่มี', isolated: false, actions: [] },
    ]);
  });

  it('merges a member, showing the answer and reading both reports again', async () => {
    const { $, button, native } = await mounted();
    const answer = deferred<string>();
    native.answer('merge_member', () => answer.promise);
    button('git-merge').click();
    await settle();
    expect(button('git-merge').textContent).toBe('กำลังรวม…');
    answer.resolve('รวมงานของ dev เข้า main แล้ว (1 file changed)');
    await settle();
    expect(asked(native, 'merge_member')).toEqual([{ team: 'p1', agent: 'd1' }]);
    expect($('git-message')?.textContent).toBe('รวมงานของ dev เข้า main แล้ว (1 file changed)');
    expect([native.count('git_info'), native.count('worktree_status')]).toEqual([2, 2]);
  });

  it('switches a separate area through the native side, and a refused switch leaves the box as the record says', async () => {
    const { $, root, native } = await mounted();
    const boxes = () => [...root.querySelectorAll<HTMLInputElement>('[data-testid=git-isolated]')];
    native.answer('set_isolated', () => {
      throw new Error('ต้องเริ่มใช้ Git ในโปรเจกต์นี้ก่อน (หน้า Git & ย้ายเครื่อง)');
    });
    boxes()[2].click();
    await settle();
    expect(asked(native, 'set_isolated')).toEqual([{ team: 'p1', agent: 'q1', on: true }]);
    expect($('git-message')?.textContent).toBe('ต้องเริ่มใช้ Git ในโปรเจกต์นี้ก่อน (หน้า Git & ย้ายเครื่อง)');
    expect(boxes()[2].checked).toBe(false);

    native.answer('set_isolated', () => 'qa ทำงานในพื้นที่แยกบน branch velmora/qa');
    boxes()[2].click();
    await settle();
    const config = structuredClone(native.store.config.value);
    config.teams![0].agents![2].isolated = true;
    native.emit('config', config);
    await settle();
    expect($('git-message')?.textContent).toBe('qa ทำงานในพื้นที่แยกบน branch velmora/qa');
    expect(boxes().map((b) => b.checked)).toEqual([false, true, true]);
  });

  it('shows the diff line by line and closes on a click outside or on "ปิด"', async () => {
    const { $, button, native } = await mounted();
    native.answer('worktree_diff', () => 'diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-old\n+new\n\n same');
    button('git-view-diff').click();
    await settle();
    expect(asked(native, 'worktree_diff')).toEqual([{ team: 'p1', agent: 'd1' }]);
    expect($('git-diff-title')?.textContent).toBe('งานของ dev ที่ยังไม่รวม');
    const lines = [...$('git-diff-window')!.querySelectorAll('pre > div')].map((d) => [d.className, d.textContent]);
    expect(lines).toEqual([
      ['git-diff-header', 'diff --git a/a.txt b/a.txt'],
      ['git-diff-plain', '--- a/a.txt'],
      ['git-diff-plain', '+++ b/a.txt'],
      ['git-diff-header', '@@ -1 +1 @@'],
      ['git-diff-removed', '-old'],
      ['git-diff-added', '+new'],
      ['git-diff-plain', ''],
      ['git-diff-plain', ' same'],
    ]);
    $('git-diff-window')!.querySelector('pre')!.click();
    await settle();
    expect($('git-diff-window')).not.toBeNull();
    $('git-diff-window')!.click();
    await settle();
    expect($('git-diff-window')).toBeNull();
    button('git-view-diff').click();
    await settle();
    button('git-diff-close').click();
    await settle();
    expect($('git-diff-window')).toBeNull();
  });
});

describe('git view: moving to another machine', () => {
  it('exports the chat history and names where it went', async () => {
    const { $, native } = await mounted();
    native.answer('export_history', () => '/code/my shop/.velmora/history.jsonl');
    $('git-export')!.click();
    await settle();
    expect(asked(native, 'export_history')).toEqual([{ team: 'p1' }]);
    expect($('git-export-note')?.textContent).toBe(
      'บันทึกประวัติแชทไว้ที่ /code/my shop/.velmora/history.jsonl แล้ว (commit แล้ว push เพื่อพาไปเครื่องอื่น)',
    );
    native.answer('export_history', () => {
      throw new Error('ยังไม่มีประวัติ');
    });
    $('git-export')!.click();
    await settle();
    expect($('git-export-note')?.textContent).toBe('ยังไม่มีประวัติ');
  });
});
