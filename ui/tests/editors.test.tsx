import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemberEditor } from '../src/editors/MemberEditor';
import { NewProjectDialog } from '../src/editors/NewProjectDialog';
import { ProjectSettings } from '../src/editors/ProjectSettings';
import type { Store } from '../src/store';
import type { Config, StateAnswer, Team } from '../src/types';
import { ev, fakeNative, settle, twoProjects } from './fake_native';

// The native picker and message box stand in for the owner: what is picked and answered.
const owner = vi.hoisted(() => ({ path: null as string | null, yes: true, asked: [] as string[] }));
vi.mock('../src/transport/framework', async (original) => ({
  ...(await import('./owner_dialog')).answeredBy(await original<typeof import('../src/transport/framework')>(), owner),
  openPicker: () => Promise.resolve(owner.path),
}));

const unsupported = 'ยังไม่รองรับคำสั่งนี้ในรุ่นนี้';

/** The editors as the shell mounts them, on the shown project. */
function Editors({ store }: { store: Store }) {
  const team = store.shown.value;
  return (
    <>
      {store.view.value === 'team' && team && <ProjectSettings key={team.id} store={store} team={team} />}
      <NewProjectDialog store={store} />
      <MemberEditor store={store} />
    </>
  );
}

async function mounted(state: StateAnswer = structuredClone(twoProjects)) {
  const native = fakeNative(state);
  const root = document.createElement('div');
  document.body.append(root);
  render(<Editors store={native.store} />, root);
  await native.store.actions.boot();
  await settle();
  const $ = <T extends Element = HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`)!;
  return { native, root, store: native.store, $ };
}

function type(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

function choose(el: HTMLSelectElement, value: string) {
  el.value = value;
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

function buttonByText(root: Element, text: string): HTMLButtonElement {
  return [...root.querySelectorAll('button')].find((b) => b.textContent === text)!;
}

const savedConfigs = (native: ReturnType<typeof fakeNative>) =>
  native.calls.filter((c) => c.cmd === 'save_config').map((c) => c.args.config as Config);

beforeEach(() => {
  Object.assign(owner, { path: null, yes: true, asked: [] });
});
afterEach(() => {
  document.body.innerHTML = '';
});

describe('new-project dialog', () => {
  it('takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async () => {
    const page = await mounted();
    const opener = document.createElement('button');
    opener.textContent = '+ ใหม่';
    document.body.append(opener);
    opener.focus();
    page.store.actions.setNewProjectOpen(true);
    await settle();
    const dialog = page.$('new-project');
    expect(document.activeElement).toBe(page.$('project-name'));
    const press = (key: string, shiftKey = false) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));
    const stops = [...dialog.querySelectorAll<HTMLElement>('button:not(:disabled), input, select, textarea')];
    stops[stops.length - 1].focus();
    press('Tab');
    expect(document.activeElement).toBe(stops[0]);
    press('Tab', true);
    expect(document.activeElement).toBe(stops[stops.length - 1]);
    for (let i = 0; i < stops.length + 2; i++) {
      press('Tab');
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    press('Escape');
    await settle();
    expect(page.store.newProjectOpen.value).toBe(false);
    expect(page.$('new-project')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  async function briefStep(template: number, brief: Record<string, string>) {
    const page = await mounted();
    page.store.actions.setNewProjectOpen(true);
    await settle();
    page.root.querySelectorAll<HTMLButtonElement>('[data-testid=template]')[template].click();
    type(page.$('project-name'), ' Coffee ');
    await settle();
    expect(page.$<HTMLButtonElement>('next').disabled).toBe(true);
    type(page.$('project-folder'), '/code/coffee');
    await settle();
    page.$('next').click();
    await settle();
    expect(page.$('new-project').querySelector('h2')?.textContent).toBe('โจทย์ของ Coffee');
    for (const [key, text] of Object.entries(brief)) type(page.$(`brief-${key}`), text);
    await settle();
    return page;
  }

  it('creates the app team, opens its command room on the boss and sends the boss the kick-off after the save', async () => {
    const { native, store, $ } = await briefStep(0, { what: 'a coffee shop app', features: '• login\n\n* chat' });
    $('create').click();
    await settle();
    const team = store.teams.value.at(-1)!;
    expect(team.name).toBe('Coffee');
    expect(team.brief).toContain('## ฟีเจอร์หลัก\n- login\n- chat');
    const boss = team.agents!.find((m) => m.id === team.boss_id)!;
    expect(boss.name).toBe('boss');
    expect([store.shown.value?.id, store.selectedMember.value, store.view.value, store.newProjectOpen.value]).toEqual([team.id, boss.id, 'chat', false]);
    const sends = native.calls.filter((c) => c.cmd === 'send_user');
    expect(sends).toHaveLength(1);
    expect(native.calls.findIndex((c) => c.cmd === 'save_config')).toBeLessThan(native.calls.indexOf(sends[0]));
    const { agent, text, attachments } = sends[0].args as { agent: string; text: string; attachments: string[] };
    expect([agent, attachments]).toEqual([boss.id, []]);
    expect(text.startsWith('เริ่มโปรเจกต์ตามโจทย์นี้')).toBe(true);
    expect(text).toContain(team.brief!);
    expect(text).toContain('1. อ่านโจทย์ ถ้ามีจุดที่ไม่ชัดและกระทบการออกแบบ ให้ถามผมก่อน');
  });

  it('creates without a kick-off from the empty template or when the brief is skipped', async () => {
    const cases = [
      { name: 'empty template with a brief', template: 3, button: 'create', brief: '## สิ่งที่ต้องการ\nnotes\n\n- ประเภท: เว็บแอป' },
      { name: 'brief skipped', template: 0, button: 'skip-brief', brief: '' },
    ];
    for (const c of cases) {
      const { native, store, $ } = await briefStep(c.template, { what: 'notes' });
      $(c.button).click();
      await settle();
      expect(store.teams.value.at(-1)?.brief, c.name).toBe(c.brief);
      expect(native.count('save_config'), c.name).toBe(1);
      expect(native.count('send_user'), c.name).toBe(0);
      document.body.innerHTML = '';
    }
  });

  it('sends no kick-off when the project could not be saved', async () => {
    const { native, $ } = await briefStep(0, { what: 'x' });
    native.answer('save_config', () => {
      throw new Error('disk full');
    });
    $('create').click();
    await settle();
    expect(native.count('send_user')).toBe(0);
  });

  it('names the project after the chosen folder only while the name is empty', async () => {
    const { store, $, root } = await mounted();
    store.actions.setNewProjectOpen(true);
    await settle();
    owner.path = '/Users/me/my-app/';
    buttonByText(root, 'เลือก…').click();
    await settle();
    expect([$<HTMLInputElement>('project-folder').value, $<HTMLInputElement>('project-name').value]).toEqual(['/Users/me/my-app/', 'my-app']);
    type($('project-name'), 'Mine');
    owner.path = '/Users/me/other';
    buttonByText(root, 'เลือก…').click();
    await settle();
    expect($<HTMLInputElement>('project-name').value).toBe('Mine');
  });

  it('clones a git address into the parent folder, imports a folder directly, then opens the project', async () => {
    const cases = [
      { source: 'host:me/shop.git', parent: ' /code ', button: 'Clone และเปิด', calls: [['git_clone', { url: 'host:me/shop.git', parent: '/code' }], ['import_project', { folder: '/code/shop' }]] },
      { source: ' /Users/me/shop ', parent: null, button: 'เปิด', calls: [['import_project', { folder: '/Users/me/shop' }]] },
    ];
    for (const c of cases) {
      const imported: Team = { id: 'p9', name: 'Shop copy', agents: [] };
      const { native, store, $, root } = await mounted();
      native.answer('git_clone', () => '/code/shop');
      native.answer('import_project', () => {
        native.state = { ...native.state, config: { teams: [...native.state.config!.teams!, imported] } };
        return imported;
      });
      store.actions.setNewProjectOpen(true);
      await settle();
      buttonByText(root, 'เปิดที่มีอยู่').click();
      await settle();
      type($('open-source'), c.source);
      await settle();
      expect($('open').textContent, c.source).toBe(c.button);
      if (c.parent !== null) {
        expect($<HTMLButtonElement>('open').disabled, c.source).toBe(true);
        type($('clone-parent'), c.parent);
        await settle();
      } else {
        expect($('clone-parent'), c.source).toBeNull();
      }
      const before = native.count('get_state');
      $('open').click();
      await settle();
      const made = native.calls.filter((x) => x.cmd === 'git_clone' || x.cmd === 'import_project').map((x) => [x.cmd, x.args]);
      expect(made, c.source).toEqual(c.calls);
      expect(native.count('get_state'), c.source).toBe(before + 1);
      expect([store.shown.value?.id, store.view.value, store.newProjectOpen.value], c.source).toEqual(['p9', 'chat', false]);
      document.body.innerHTML = '';
    }
  });

  it('shows a failed import in the dialog and adds nothing', async () => {
    const { native, store, $, root } = await mounted();
    native.answer('import_project', () => {
      throw new Error('ไม่พบ .velmora/project.json');
    });
    store.actions.setNewProjectOpen(true);
    await settle();
    buttonByText(root, 'เปิดที่มีอยู่').click();
    await settle();
    type($('open-source'), '/tmp/nothing');
    await settle();
    $('open').click();
    await settle();
    expect($('dialog-error').textContent).toBe('ไม่พบ .velmora/project.json');
    expect([store.newProjectOpen.value, store.teams.value.length, native.count('save_config')]).toEqual([true, 2, 0]);
    expect($<HTMLButtonElement>('open').disabled).toBe(false);
  });
});

describe('member editor', () => {
  it('saves a typed name with "_" for blanks, and refuses a name another member has in other letter case', async () => {
    const { native, store, $ } = await mounted();
    store.actions.editMember('p1', { id: 'n1', name: 'agent42', provider: 'claude', permission: 'acceptEdits' });
    await settle();
    expect($('member-editor').querySelector('h2')?.textContent).toBe('เพิ่มสมาชิก');
    expect($('delete-member')).toBeNull();
    type($('member-name'), 'DEV');
    await settle();
    expect($('member-editor').textContent).toContain('ชื่อซ้ำกับสมาชิกอื่น');
    expect($<HTMLButtonElement>('save-member').disabled).toBe(true);
    type($('member-name'), ' lead dev ');
    await settle();
    expect($<HTMLInputElement>('member-name').value).toBe('_lead_dev_');
    $('save-member').click();
    await settle();
    const saved = savedConfigs(native)[0].teams![0].agents!;
    expect(saved.map((m) => m.name)).toEqual(['Boss', 'dev', '_lead_dev_']);
    expect(store.editingMember.value).toBeNull();
  });

  it('switches a claude member with bypassPermissions to codex with workspace-write and no model or effort', async () => {
    const state = structuredClone(twoProjects);
    const boss = { id: 'b1', name: 'Boss', provider: 'claude', permission: 'bypassPermissions', model: 'opus', effort: 'high', session_id: 's1' };
    state.config!.teams![0].agents![0] = boss;
    const { native, store, $ } = await mounted(state);
    store.actions.editMember('p1', boss);
    await settle();
    expect($('member-editor').querySelector('h2')?.textContent).toBe('แก้ไข Boss');
    $('provider-codex').click();
    await settle();
    expect([...$<HTMLSelectElement>('member-permission').options].map((o) => o.value)).toEqual(['workspace-write', 'read-only', 'danger-full-access']);
    $('save-member').click();
    await settle();
    expect(savedConfigs(native)[0].teams![0].agents![0]).toEqual({ ...boss, provider: 'codex', permission: 'workspace-write', model: '', effort: '', session_id: '' });
    expect(native.count('list_models')).toBe(2);
  });

  it('removes a rule, toggles an MCP server and keeps the folder locked for an isolated member', async () => {
    const state = structuredClone(twoProjects);
    state.config!.mcp_servers = [{ id: 'm1', name: 'files' }];
    const dev = { id: 'd1', name: 'dev', provider: 'codex', isolated: true, cwd: '/wt/dev', allowed_tools: ['Bash(npm:*)', 'Write'] };
    state.config!.teams![0].agents![1] = dev;
    const { native, store, $, root } = await mounted(state);
    store.actions.editMember('p1', dev);
    await settle();
    expect($<HTMLInputElement>('member-folder').disabled).toBe(true);
    expect(root.textContent).toContain('สมาชิกนี้ทำงานในพื้นที่แยก');
    $('allowed-tool').click();
    $<HTMLInputElement>('member-mcp').click();
    root.querySelectorAll<HTMLButtonElement>('[data-testid=swatch]')[2].click();
    await settle();
    $('save-member').click();
    await settle();
    expect(savedConfigs(native)[0].teams![0].agents![1]).toMatchObject({ allowed_tools: ['Write'], mcp: ['m1'], color: '#38e0c8', cwd: '/wt/dev' });
  });

  it('deletes the boss only on Yes, and leaves the project without a boss', async () => {
    for (const yes of [false, true]) {
      owner.yes = yes;
      const { native, store, $ } = await mounted();
      store.actions.editMember('p1', store.teams.value[0].agents![0]);
      await settle();
      $('delete-member').click();
      await settle();
      expect(owner.asked.at(-1)).toBe('ลบ Boss ออกจากทีม?');
      const saves = savedConfigs(native);
      if (yes) {
        expect(saves[0].teams![0]).toMatchObject({ boss_id: '', agents: [{ id: 'd1' }] });
      } else {
        expect(saves).toHaveLength(0);
      }
      document.body.innerHTML = '';
    }
  });
});

describe('project settings', () => {
  async function settings(state: StateAnswer = structuredClone(twoProjects)) {
    const page = await mounted(state);
    page.store.actions.open('p1', undefined, 'team');
    await settle();
    return page;
  }

  it('saves the edited project and only the edited settings over the newest configuration', async () => {
    const state = structuredClone(twoProjects);
    state.config!.settings = { claude_path: '/bin/claude', accounts: [] };
    const { native, $ } = await settings(state);
    expect($<HTMLButtonElement>('save-project').disabled).toBe(true);
    type($('settings-name'), 'Shop 2');
    type($('settings-hops'), '');
    choose($('settings-boss'), 'd1');
    $<HTMLInputElement>('ask-permission').click();
    await settle();
    // An account added elsewhere while the view is open must survive the save.
    const account = { id: 'a1', provider: 'claude', name: 'work', home: '/h' };
    native.store.config.value = { ...native.store.config.value, settings: { ...state.config!.settings, accounts: [account] } };
    await settle();
    $('save-project').click();
    await settle();
    const saved = savedConfigs(native)[0];
    expect(saved.teams![0]).toMatchObject({ name: 'Shop 2', max_hops: 1, boss_id: 'd1' });
    expect(saved.teams![1]).toEqual(twoProjects.config!.teams![1]);
    expect(saved.settings).toEqual({ claude_path: '/bin/claude', accounts: [account], ask_permission: false });
    expect($<HTMLButtonElement>('save-project').disabled).toBe(true);
  });

  it('checks the tools when shown and again on every config event', async () => {
    const state = structuredClone(twoProjects);
    const { native, $ } = await mounted(state);
    native.hold('check_tools');
    native.store.actions.setView('team');
    await settle();
    expect([$('check-claude').textContent, $('check-codex').textContent]).toEqual(['…', '…']);
    native.hold();
    native.answer('check_tools', () => ({ claude: '2.1.0 (Claude Code)', codex: null, git: 'git 2.43' }));
    native.held.splice(0).forEach((h) => h.release());
    await settle();
    const before = native.count('check_tools');
    native.emit('config', { ...state.config, settings: { claude_path: '/new/claude' } });
    await settle();
    expect(native.count('check_tools')).toBe(before + 1);
    expect([$('check-claude').textContent, $('check-codex').textContent]).toEqual(['2.1.0 (Claude Code)', 'หาไม่เจอ / รันไม่ได้']);
  });

  it('empties the event list after the log is cleared, and keeps it with the failure shown', async () => {
    for (const fails of [false, true]) {
      const { native, store, $ } = await settings();
      native.emit('event', ev('p1', 'b1', 'text', 'hello'));
      if (fails) {
        native.answer('clear_log', () => {
          throw new Error(unsupported);
        });
      }
      $('clear-log').click();
      await settle();
      expect(owner.asked.at(-1)).toBe(
        'ล้างประวัติแชทของโปรเจกต์นี้ในแอป?\n(AI ยังจำบทสนทนาเดิมได้ แต่แอปจะสรุปงานเดิมให้ไม่ได้ถ้าต้องเปลี่ยนบัญชี)',
      );
      expect(store.events.value.p1.length, String(fails)).toBe(fails ? 1 : 0);
      expect($('project-settings').textContent.includes(unsupported), String(fails)).toBe(fails);
      document.body.innerHTML = '';
    }
  });

  it('restarts every member on Yes, and removes the project to the overview', async () => {
    const { native, store, $ } = await settings();
    $('reset-team').click();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'reset_session').map((c) => c.args)).toEqual([
      { team: 'p1', agent: 'b1' },
      { team: 'p1', agent: 'd1' },
    ]);
    owner.yes = false;
    $('delete-project').click();
    await settle();
    expect(native.count('save_config')).toBe(0);
    owner.yes = true;
    $('delete-project').click();
    await settle();
    expect(owner.asked.at(-1)).toBe('ลบโปรเจกต์ Shop ออกจากแอป?\n(ไฟล์งานในโฟลเดอร์ไม่ถูกลบ)');
    expect(savedConfigs(native)[0].teams!.map((t) => t.id)).toEqual(['p2']);
    expect(store.view.value).toBe('home');
  });
});
