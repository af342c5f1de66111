import { describe, expect, it } from 'vitest';
import { ev, fakeNative, settle, twoProjects } from './fake_native';

describe('store', () => {
  it('opens on home with two projects, on chat with one, and follows a hint', async () => {
    const cases = [
      { name: 'two projects', state: twoProjects, view: 'home', project: 'p1', member: 'b1' },
      { name: 'one project', state: { ...twoProjects, config: { teams: [twoProjects.config!.teams![1]] } }, view: 'chat', project: 'p2', member: 'w2' },
      { name: 'hint', state: { ...twoProjects, ui_hint: 'view=code&team=p1&agent=d1&tab=files' }, view: 'code', project: 'p1', member: 'd1' },
    ];
    for (const c of cases) {
      const native = fakeNative(structuredClone(c.state));
      await native.store.actions.boot();
      expect(native.store.view.value, c.name).toBe(c.view);
      expect(native.store.shown.value?.id, c.name).toBe(c.project);
      expect(native.store.selectedMember.value, c.name).toBe(c.member);
    }
  });

  it('merges loaded history with events that arrived meanwhile, once each', async () => {
    const early = ev('p1', 'b1', 'text', 'one');
    const late = ev('p1', 'b1', 'text', 'two');
    const native = fakeNative(structuredClone(twoProjects), { p1: [early] });
    native.hold('get_events');
    await native.store.actions.boot();
    native.emit('event', early);
    native.emit('event', late);
    native.held.forEach((h) => h.release());
    await settle();
    expect(native.store.events.value.p1.map((e) => e.text)).toEqual(['one', 'two']);
    expect(native.count('get_events')).toBe(2);
  });

  it('reads its state and every history again after events were dropped, keeping what came after', async () => {
    const [first, second, lost, third, later] = ['one', 'two', 'lost', 'three', 'later'].map((text) => ev('p1', 'b1', 'text', text));
    const history = { p1: [first] };
    const native = fakeNative(structuredClone(twoProjects), history);
    await native.store.actions.boot();
    await settle();
    native.emit('event', second);
    native.emit('delta', { team: 'p1', agent: 'b1', kind: 'text', text: 'half' });
    native.frame();
    expect(Object.keys(native.store.live.value)).toEqual(['p1/b1']);
    history.p1 = [first, second, lost, third];
    native.state = { ...native.state, paused: ['p1'] };
    const before = { state: native.count('get_state'), events: native.count('get_events') };
    native.emit('events_dropped', {});
    native.emit('event', later);
    await settle();
    expect(native.count('get_state') - before.state).toBe(1);
    expect(native.count('get_events') - before.events).toBe(2);
    expect(native.store.events.value.p1.map((e) => e.text)).toEqual(['one', 'two', 'lost', 'three', 'later']);
    expect(native.store.paused.value).toEqual(['p1']);
    expect(native.store.live.value).toEqual({});
  });

  it('keeps every event once, in id order, whatever order events and histories arrive in', async () => {
    // Five events in log order; the page meets them out of order, some twice.
    const [a, b, c, d, e] = ['a', 'b', 'c', 'd', 'e'].map((text) => ev('p1', 'b1', 'text', text));
    const history = { p1: [a, c] };
    const native = fakeNative(structuredClone(twoProjects), history);
    native.hold('get_events');
    await native.store.actions.boot();
    const texts = () => native.store.events.value.p1.map((x) => x.text).join('');
    const cases: { name: string; step: () => void | Promise<void>; shown: string }[] = [
      { name: 'a later event before an earlier one', step: () => [d, b].forEach((x) => native.emit('event', x)), shown: 'bd' },
      { name: 'an event again', step: () => native.emit('event', b), shown: 'bd' },
      {
        name: 'the history read meanwhile, holding one of them',
        step: async () => {
          native.held.splice(0).forEach((h) => h.release());
          await settle();
        },
        shown: 'abcd',
      },
      { name: 'an event the history brought', step: () => native.emit('event', c), shown: 'abcd' },
      {
        name: 'a history read again after events were dropped, one of them arriving before it and one after',
        step: async () => {
          history.p1 = [c, d, e];
          native.emit('events_dropped', {});
          native.emit('event', e);
          native.emit('event', a);
          native.held.splice(0).forEach((h) => h.release());
          await settle();
        },
        shown: 'abcde',
      },
    ];
    for (const step of cases) {
      await step.step();
      expect(texts(), step.name).toBe(step.shown);
    }
    // The overview is on screen: each new text counted once (b, d and e), none met again.
    expect(native.store.unread.value.p1).toBe(3);
  });

  it('counts noteworthy events only for projects not on screen, and clears on opening', async () => {
    const native = fakeNative(structuredClone(twoProjects));
    await native.store.actions.boot();
    native.store.actions.open('p1');
    const { store } = native;
    native.emit('event', ev('p2', 'w2', 'text', 'done'));
    native.emit('event', ev('p2', 'w2', 'tool', 'Bash'));
    native.emit('event', ev('p2', 'w2', 'approval', '', { state: 'pending', id: 'a' }));
    native.emit('event', ev('p1', 'b1', 'text', 'seen'));
    expect(store.unread.value).toEqual({ p2: 2 });
    store.actions.open('p2');
    await settle();
    expect(store.unread.value.p2).toBe(0);
  });

  it('re-reads get_state with one call in flight and one trailing, however many events', async () => {
    const native = fakeNative(structuredClone(twoProjects));
    await native.store.actions.boot();
    const before = native.count('get_state');
    native.hold('get_state');
    for (let i = 0; i < 10; i++) native.emit('event', ev('p1', 'b1', i % 2 ? 'usage' : 'status', '', { running: true }));
    expect(native.count('get_state') - before).toBe(1);
    native.state = { ...native.state, paused: ['p1'] };
    native.held.splice(0).forEach((h) => h.release());
    await settle();
    expect(native.count('get_state') - before).toBe(2);
    native.held.splice(0).forEach((h) => h.release());
    await settle();
    expect(native.count('get_state') - before).toBe(2);
    expect(native.store.paused.value).toEqual(['p1']);
  });

  it('keeps what did not reach the disk in view until a later save or message does', async () => {
    const native = fakeNative(structuredClone(twoProjects));
    await native.store.actions.boot();
    const { store } = native;
    const refused = 'บันทึกการตั้งค่าลงดิสก์ไม่สำเร็จ (No space left on device)';
    const notice = 'ข้อความส่งถึงสมาชิกแล้ว แต่บันทึกลงดิสก์ไม่ได้ (Read-only file system)';
    native.answer('save_config', () => {
      throw new Error(refused);
    });
    native.answer('send_user', () => ({ saved: false, notice }));
    await expect(store.actions.saveConfig(store.config.value)).rejects.toThrow(refused);
    await store.actions.send('p1', 'b1', 'ทำต่อ');
    expect(store.unsaved.value).toEqual({ config: refused, message: notice });

    native.answer('save_config', () => null);
    native.answer('send_user', () => null);
    await store.actions.saveConfig(store.config.value);
    expect(store.unsaved.value).toEqual({ config: '', message: notice });
    await store.actions.send('p1', 'b1', 'อีกงาน');
    expect(store.unsaved.value).toEqual({ config: '', message: '' });
  });

  it('applies deltas once per frame and lets the logged text clear them', async () => {
    const native = fakeNative(structuredClone(twoProjects));
    await native.store.actions.boot();
    const { store } = native;
    for (let i = 1; i <= 50; i++) native.emit('delta', { team: 'p1', agent: 'b1', kind: 'text', text: 'x'.repeat(i) });
    native.emit('delta', { team: 'p1', agent: 'b1', kind: 'thinking', text: 'hmm' });
    expect(store.live.value['p1/b1']).toBeUndefined();
    native.frame();
    expect(store.live.value['p1/b1']).toEqual({ text: 'x'.repeat(50), thinking: 'hmm' });

    native.emit('delta', { team: 'p1', agent: 'b1', kind: 'text', text: 'stale' });
    native.emit('event', ev('p1', 'b1', 'text', 'final'));
    native.frame();
    expect(store.live.value['p1/b1'].text).toBe('');

    native.emit('delta', { team: 'p1', agent: 'b1', kind: 'end', text: '' });
    native.frame();
    expect(store.live.value['p1/b1']).toBeUndefined();
  });

  it('keeps the newest 3,001 events of a project', async () => {
    const native = fakeNative(structuredClone(twoProjects));
    await native.store.actions.boot();
    for (let i = 0; i < 3100; i++) native.emit('event', ev('p1', 'b1', 'tool', `t${i}`));
    const list = native.store.events.value.p1;
    expect(list.length).toBe(3001);
    expect(list[3000].text).toBe('t3099');
  });

  it('sets the dock badge to the number of pending approvals', async () => {
    const native = fakeNative(structuredClone(twoProjects));
    await native.store.actions.boot();
    const request = (id: string) => ({ id, team: 'p1', agent: 'b1', tool: 'Bash', args: {} });
    native.emit('approvals', ['1', '2', '3', '4', '5'].map(request));
    native.emit('approvals', []);
    expect(native.badges).toEqual([5, 0]);
  });
});
