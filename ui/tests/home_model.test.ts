import { describe, expect, it } from 'vitest';
import { activityOf, cardModel, lastMessage, plainLine, type OverviewState } from '../src/home/card_model';
import { gitRow, providerRow } from '../src/home/setup_rows';
import { progressView, shortNote } from '../src/home/update_model';
import type { Team } from '../src/types';
import { ev } from './fake_native';

const team: Team = {
  id: 'p1',
  name: 'Shop',
  boss_id: 'b',
  agents: [
    { id: 'b', name: 'Boss', color: '#ff0000' },
    { id: 'd', name: 'Dev', provider: 'codex' },
  ],
};

function state(over: Partial<OverviewState> = {}): OverviewState {
  return { status: {}, paused: [], approvals: [], limits: [], runs: {}, events: {}, unread: {}, ...over };
}

describe('plainLine', () => {
  it('turns Markdown marks and line breaks into one plain line of at most 120 characters', () => {
    const cases = [
      { text: '**Done**: `npm test` passes', want: 'Done: npm test passes' },
      { text: '# Title\n\n> quoted\n| a | b |', want: 'Title quoted a b' },
      { text: '  snake_case__name\t\tand   spaces  ', want: 'snakecasename and spaces' },
      { text: 'ก'.repeat(130), want: 'ก'.repeat(120) },
      { text: '😀'.repeat(121), want: '😀'.repeat(120) },
      { text: '***', want: '' },
    ];
    for (const c of cases) expect(plainLine(c.text), c.text).toBe(c.want);
  });
});

describe('card activity', () => {
  it('tells from the newest status or tool event of the member what it does, skipping other kinds', () => {
    const cases = [
      { events: [ev('p1', 'b', 'tool', 'Bash', { input: 'npm test\nsecond line' }), ev('p1', 'b', 'text', 'hi')], want: 'Bash npm test' },
      { events: [ev('p1', 'b', 'tool', 'Read'), ev('p1', 'b', 'status', 'thinking')], want: 'กำลังคิด…' },
      { events: [ev('p1', 'b', 'status'), ev('p1', 'b', 'tool', 'Edit', { input: 'src/a.ts' })], want: 'Edit src/a.ts' },
      { events: [ev('p1', 'd', 'tool', 'Bash', { input: 'ls' })], want: 'กำลังทำงาน…' },
      { events: [], want: 'กำลังทำงาน…' },
    ];
    for (const c of cases) expect(activityOf(c.events, 'b')).toBe(c.want);
  });

  it('shows the newest message of the owner, a member or an error, with its age, when nobody runs', () => {
    const now = 1_000_000_000;
    const cases = [
      { events: [ev('p1', 'b', 'text', 'old', {}, now - 1000), ev('p1', 'b', 'user', '**fix** it', {}, now - 5000)], want: 'คุณ: fix it · 5s' },
      { events: [ev('p1', 'd', 'error', 'boom', {}, now - 120_000), ev('p1', 'd', 'tool', 'Bash', {}, now)], want: 'Dev: boom · 2m' },
      { events: [ev('p1', 'x', 'text', 'hello', {}, now - 7_200_000)], want: 'x: hello · 2h' },
      { events: [ev('p1', 'b', 'status', '', {}, now)], want: 'ยังไม่มีงาน' },
    ];
    for (const c of cases) expect(lastMessage(team, c.events, now)).toBe(c.want);
  });
});

describe('cardModel', () => {
  it('marks a project limited when a limit hits the provider of any of its members, even if others run', () => {
    const running = { 'p1/d': { running: true } };
    const cases = [
      { limits: [{ provider: 'claude', message: 'x' }], want: true },
      { limits: [{ provider: 'codex', message: 'x' }], want: true },
      { limits: [{ provider: 'other', message: 'x' }], want: false },
      { limits: [], want: false },
    ];
    for (const c of cases) expect(cardModel(team, state({ status: running, limits: c.limits }), 0).limited, JSON.stringify(c.limits)).toBe(c.want);
    const codexOnly: Team = { ...team, agents: [{ id: 'd', name: 'Dev', provider: 'codex' }] };
    expect(cardModel(codexOnly, state({ limits: [{ provider: 'claude', message: 'x' }] }), 0).limited).toBe(false);
  });

  it('sums tokens, cost and queue over the members and names the running command', () => {
    const card = cardModel(
      team,
      state({
        status: {
          'p1/b': { running: true, queued: 2, usage: { input_tokens: 1200, output_tokens: 300, cost_usd: 0.125 } },
          'p1/d': { queued: 1, usage: { input_tokens: 500, output_tokens: 0, cost_usd: 1 } },
          'p2/b': { queued: 9, usage: { input_tokens: 99999 } },
        },
        runs: { p1: { cmd: 'npm run dev' } },
        paused: ['p1'],
        approvals: [{ id: 'a', team: 'p1', agent: 'b', tool: 'Bash' }, { id: 'c', team: 'p2', agent: 'w', tool: 'Bash' }],
        unread: { p1: 3 },
      }),
      0,
    );
    expect(card.figures).toEqual(['2.0K tok', '$1.13', 'คิว 3', '● กำลังรัน npm run dev']);
    expect(card).toMatchObject({ running: true, paused: true, approvals: 1, unread: 3, folder: '~' });
    expect(card.crew.map((c) => [c.name, c.running, c.queued, c.tip])).toEqual([
      ['Boss', true, 2, 'Boss · Claude'],
      ['Dev', false, 1, 'Dev · ChatGPT'],
    ]);
    expect(cardModel(team, state(), 0).figures).toEqual(['0 tok']);
  });

  it('writes quick sends to the boss, else the first member, else nobody', () => {
    expect(cardModel(team, state(), 0).target?.id).toBe('b');
    expect(cardModel({ ...team, boss_id: 'gone' }, state(), 0).target?.id).toBe('b');
    expect(cardModel({ ...team, boss_id: 'd' }, state(), 0).target?.id).toBe('d');
    expect(cardModel({ ...team, agents: [] }, state(), 0).target).toBeNull();
  });
});

describe('set-up rows', () => {
  it('says per provider whether it is ready, installed without login, missing or not yet known', () => {
    const hint = 'HINT';
    const cases = [
      { answer: null, want: { mark: '…', line: 'กำลังตรวจ…', action: null } },
      { answer: { claude: { installed: true, version: '2.1.0', accounts: [{ logged_in: false }, { logged_in: true }] } }, want: { mark: '✓', line: 'พร้อมใช้ · 2.1.0', action: null } },
      { answer: { claude: { installed: true, version: '2.1.0', accounts: [{ logged_in: false }] } }, want: { mark: '○', line: 'ติดตั้งแล้ว แต่ยังไม่ได้เข้าสู่ระบบ', action: 'login' } },
      { answer: { claude: { installed: true } }, want: { mark: '○', line: 'ติดตั้งแล้ว แต่ยังไม่ได้เข้าสู่ระบบ', action: 'login' } },
      { answer: { claude: { installed: false, accounts: [{ logged_in: true }] } }, want: { mark: '○', line: 'ยังไม่ได้ติดตั้ง · HINT', action: 'install' } },
      { answer: {}, want: { mark: '○', line: 'ยังไม่ได้ติดตั้ง · HINT', action: 'install' } },
    ];
    for (const c of cases) expect(providerRow(c.answer, 'claude', hint), JSON.stringify(c.answer)).toEqual(c.want);
  });

  it('shows git as unknown, missing with an install button, or its version', () => {
    expect(gitRow(undefined)).toEqual({ mark: '…', line: 'กำลังตรวจ…', action: null });
    expect(gitRow(null)).toEqual({ mark: '○', line: 'ยังไม่มี · ใช้เก็บประวัติงาน แยกพื้นที่งานของแต่ละคน และส่งขึ้น GitHub', action: 'install' });
    expect(gitRow('git version 2.39.5')).toEqual({ mark: '✓', line: 'git version 2.39.5', action: null });
  });
});

describe('update progress', () => {
  it('fills the bar by the share downloaded, 8 % while the size is unknown, and full once installing', () => {
    const mib = 1_048_576;
    const cases = [
      { p: { state: 'download', done: 0, total: null }, want: { percent: 8, line: 'กำลังดาวน์โหลด 0.0 MB' } },
      { p: { state: 'download', done: 3 * mib, total: 0 }, want: { percent: 8, line: 'กำลังดาวน์โหลด 3.0 MB' } },
      { p: { state: 'download', done: 5.26 * mib, total: 20 * mib }, want: { percent: 26, line: 'กำลังดาวน์โหลด 5.3 / 20.0 MB' } },
      { p: { state: 'download', done: 21 * mib, total: 20 * mib }, want: { percent: 100, line: 'กำลังดาวน์โหลด 21.0 / 20.0 MB' } },
      { p: { state: 'install' }, want: { percent: 100, line: 'ตรวจลายเซ็นและติดตั้ง…' } },
      { p: { state: 'restart', version: '0.7.0' }, want: { percent: 100, line: 'ติดตั้งแล้ว กำลังเปิดแอปใหม่…' } },
    ];
    for (const c of cases) expect(progressView(c.p), JSON.stringify(c.p)).toEqual(c.want);
  });

  it('shortens a note that ends in parentheses to the part before them', () => {
    const cases = [
      { note: 'ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่ (Could not fetch (a) valid release JSON)', want: 'ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่' },
      { note: 'เป็นรุ่นล่าสุดแล้ว', want: 'เป็นรุ่นล่าสุดแล้ว' },
      { note: 'bad (x) tail', want: 'bad (x) tail' },
      { note: 'closing only)', want: 'closing only)' },
      // Nothing before the parentheses: nothing shows, the tooltip keeps the whole note.
      { note: '(only parentheses)', want: '' },
      { note: 'อัปเดตไม่สำเร็จ \t (a) (b)', want: 'อัปเดตไม่สำเร็จ' },
    ];
    for (const c of cases) expect(shortNote(c.note)).toBe(c.want);
  });
});
