import { describe, expect, it } from 'vitest';
import { briefList, briefText, emptyBrief, kickoffText } from '../src/editors/brief';
import { folderName, isGitAddress } from '../src/editors/locations';
import { isDuplicateName, typedName, withProvider } from '../src/editors/member_rules';
import { editedSettings, maxHopsFromEntry, settingsChanges } from '../src/editors/project_form';
import { newSidebarMember, projectFromTemplate } from '../src/editors/templates';

describe('brief', () => {
  it('turns typed lists into "- " lines, dropping bullets and empty lines', () => {
    const cases = [
      { typed: '• login\n\n* chat', list: '- login\n- chat' },
      { typed: '  - one  \n-two\n•   three', list: '- one\n- two\n- three' },
      { typed: '-- double', list: '- - double' },
      { typed: '\n  \n', list: '' },
    ];
    for (const c of cases) expect(briefList(c.typed), c.typed).toBe(c.list);
  });

  it('writes only the sections the owner filled, in their fixed order', () => {
    const brief = { ...emptyBrief(), what: '  a coffee shop app ', users: ' baristas ', features: '• login\n\n* chat', refs: 'https://example.com' };
    expect(briefText(brief)).toBe(
      '## สิ่งที่ต้องการ\na coffee shop app\n\n- ประเภท: เว็บแอป\n- ผู้ใช้: baristas' +
        '\n\n## ฟีเจอร์หลัก\n- login\n- chat\n\n## อ้างอิง\n- https://example.com',
    );
    expect(briefText({ ...emptyBrief(), what: 'x', kind: 'เกม' })).toBe('## สิ่งที่ต้องการ\nx\n\n- ประเภท: เกม');
  });

  it('asks first or decides alone, and plans for a team only when there is a boss', () => {
    const cases = [
      { askFirst: true, boss: true, step1: '1. อ่านโจทย์ ถ้ามีจุดที่ไม่ชัด', step2: '2. แตกงานเป็นแผน' },
      { askFirst: false, boss: true, step1: '1. อ่านโจทย์ จุดไหนไม่ชัด', step2: '2. แตกงานเป็นแผน' },
      { askFirst: true, boss: false, step1: '1. อ่านโจทย์ ถ้ามีจุดที่ไม่ชัด', step2: '2. วางแผนเป็นข้อ ๆ' },
    ];
    for (const c of cases) {
      const lines = kickoffText('BRIEF', c.askFirst, c.boss).split('\n');
      expect(lines.slice(0, 5), JSON.stringify(c)).toEqual([
        'เริ่มโปรเจกต์ตามโจทย์นี้ (โจทย์นี้อยู่ในคำสั่งประจำตัวของทุกคนในทีมแล้ว)',
        '',
        'BRIEF',
        '',
        'สิ่งที่ต้องทำตอนนี้:',
      ]);
      expect(lines).toHaveLength(8);
      expect(lines[5].startsWith(c.step1), JSON.stringify(c)).toBe(true);
      expect(lines[6].startsWith(c.step2), JSON.stringify(c)).toBe(true);
      expect(lines[7].startsWith('3. '), JSON.stringify(c)).toBe(true);
    }
  });
});

describe('locations', () => {
  it('tells git addresses from folders', () => {
    const cases: [string, boolean][] = [
      ['https://github.com/me/app', true],
      ['  http://host/app ', true],
      ['ssh://git@host/app', true],
      ['file:///srv/app', true],
      ['git@github.com:me/app', true],
      ['host:me/app.git', true],
      ['/Users/me/app', false],
      ['/Users/me/github', false],
      ['~/code/app.github', false],
    ];
    for (const [text, git] of cases) expect(isGitAddress(text), text).toBe(git);
  });

  it('names a folder by its last segment', () => {
    const cases: [string, string][] = [
      ['/Users/me/my-app', 'my-app'],
      ['/Users/me/my-app/', 'my-app'],
      ['C:\\code\\shop', 'shop'],
      ['/', ''],
    ];
    for (const [path, name] of cases) expect(folderName(path), path).toBe(name);
  });
});

describe('templates', () => {
  it('builds the app team with its boss first and each member on its permission', () => {
    const team = projectFromTemplate('app', '  Coffee ', ' /code/coffee ');
    const agents = team.agents!;
    expect(team.name).toBe('Coffee');
    expect(team.cwd).toBe('/code/coffee');
    expect(team.boss_id).toBe(agents[0].id);
    expect(new Set(agents.map((m) => m.id)).size).toBe(5);
    expect(agents.map((m) => [m.name, m.provider, m.permission])).toEqual([
      ['boss', 'claude', 'default'],
      ['dev', 'claude', 'acceptEdits'],
      ['reviewer', 'codex', 'read-only'],
      ['qa', 'codex', 'workspace-write'],
      ['designer', 'claude', 'acceptEdits'],
    ]);
    expect(agents[3].role).toBe('QA: รันแอป/เทสจริง เขียนเทสเพิ่มในส่วนที่ขาด รายงานบั๊กพร้อมขั้นตอนทำซ้ำให้ dev');
    expect(team.rules!.split('\n')).toHaveLength(3);
    expect({ cc: team.cc_mode, hops: team.max_hops, brief: team.brief, dbs: team.dbs }).toEqual({ cc: 'passive', hops: 12, brief: '', dbs: [] });
  });

  it('leaves the empty template without boss or rules', () => {
    const team = projectFromTemplate('empty', 'x', '/x');
    expect([team.agents, team.boss_id, team.rules]).toEqual([[], '', '']);
  });

  it('names a new sidebar member "agent" and two digits, from 10 to 99', () => {
    expect(newSidebarMember(() => 0).name).toBe('agent10');
    expect(newSidebarMember(() => 0.99999).name).toBe('agent99');
    const member = newSidebarMember();
    expect(member.name).toMatch(/^agent[1-9]\d$/);
    expect(member).toMatchObject({ provider: 'claude', color: '#7c8cff', role: '', permission: 'acceptEdits', model: '', mcp: [], allowed_tools: [] });
    expect(member.id).toHaveLength(8);
  });
});

describe('member rules', () => {
  it('replaces whitespace in typed names and finds names taken in any letter case', () => {
    expect(typedName('lead dev\tone')).toBe('lead_dev_one');
    const team = { id: 't', name: 'T', agents: [{ id: 'a', name: 'Boss' }, { id: 'b', name: 'dev' }] };
    const cases = [
      { member: { id: 'n', name: ' boss ' }, duplicate: true },
      { member: { id: 'a', name: 'BOSS' }, duplicate: false },
      { member: { id: 'n', name: 'qa' }, duplicate: false },
    ];
    for (const c of cases) expect(isDuplicateName(team, c.member), c.member.name).toBe(c.duplicate);
  });

  it('moves a member to another provider with its default permission and nothing of the old tool', () => {
    const claude = { id: 'a', name: 'x', provider: 'claude', permission: 'bypassPermissions', model: 'opus', effort: 'high', session_id: 's1', role: 'r' };
    expect(withProvider(claude, 'codex')).toEqual({ ...claude, provider: 'codex', permission: 'workspace-write', model: '', effort: '', session_id: '' });
    expect(withProvider(claude, 'claude').permission).toBe('acceptEdits');
  });
});

describe('project form', () => {
  it('stores the typed hop limit, 1 for an empty or zero entry, held within 1–100', () => {
    const cases: [string, number][] = [['', 1], ['0', 1], ['-3', 1], ['7', 7], ['7.9', 7], ['100', 100], ['250', 100], ['abc', 1]];
    for (const [typed, stored] of cases) expect(maxHopsFromEntry(typed), typed).toBe(stored);
  });

  it('reports only the settings fields that changed', () => {
    const saved = editedSettings({ claude_path: '/bin/claude', accounts: [] });
    expect(saved.ask_permission).toBe(true);
    expect(settingsChanges(saved, saved)).toEqual({});
    expect(settingsChanges({ ...saved, ask_permission: false, codex_path: 'codex' }, saved)).toEqual({ ask_permission: false, codex_path: 'codex' });
  });
});
