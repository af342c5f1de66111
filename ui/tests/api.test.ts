import { describe, expect, it } from 'vitest';
import { createApi } from '../src/api';

describe('command wrapper', () => {
  const calls: { cmd: string; args: unknown }[] = [];
  const api = createApi(async (cmd, args) => {
    calls.push({ cmd, args });
    return null as never;
  });

  it('fills in the defaults callers leave out', async () => {
    const cases: [() => Promise<unknown>, string, unknown][] = [
      [() => api.sendUser('p', 'a', 'hi'), 'send_user', { team: 'p', agent: 'a', text: 'hi', attachments: [] }],
      [() => api.resolveApproval('r1', 'allow'), 'resolve_approval', { id: 'r1', decision: 'allow', note: '' }],
      [() => api.dbRedisEdit('p', 'c', 'del', 'k'), 'db_redis_edit', { team: 'p', conn: 'c', action: 'del', key: 'k', field: '', value: '' }],
      [() => api.gitAction('p', 'pull'), 'git_action', { team: 'p', action: 'pull', a: '', b: '' }],
      [() => api.authAction('claude', 'login'), 'auth_action', { provider: 'claude', action: 'login', account: '' }],
      [() => api.writeFile('p', 'a.ts', 'x', 12), 'write_file', { team: 'p', path: 'a.ts', content: 'x', expectedMtime: 12 }],
      [() => api.ghCreate('p', 'repo', true), 'gh_create', { team: 'p', name: 'repo', private: true }],
      [() => api.getState(), 'get_state', {}],
    ];
    for (const [call, cmd, args] of cases) {
      await call();
      expect(calls.at(-1), cmd).toEqual({ cmd, args });
    }
  });

  it('reaches 69 distinct commands, one per method', async () => {
    calls.length = 0;
    for (const method of Object.values(api)) await (method as (...args: unknown[]) => Promise<unknown>)('x', 'y', 'z');
    expect(new Set(calls.map((c) => c.cmd)).size).toBe(69);
    expect(calls).toHaveLength(69);
  });
});
