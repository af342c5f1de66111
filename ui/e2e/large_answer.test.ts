import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Channel } from '../src/transport/channel';
import { pageHostBackend } from '../src/transport/page_host';
import { sqlite } from './database_servers';
import { startApp, type RunningApp } from './harness';

let app: RunningApp;
let project = '';

beforeAll(async () => {
  project = mkdtempSync(join(tmpdir(), 'velmora-large-'));
  sqlite(join(project, 'big.db'), 'SELECT 1');
  app = await startApp((dir) => {
    mkdirSync(dir, { recursive: true });
    const team = {
      id: 'large001',
      name: 'Large',
      cwd: project,
      boss_id: 'b1',
      agents: [{ id: 'b1', name: 'Boss', color: '#7c8cff' }],
      dbs: [{ id: 'big00001', name: 'big', kind: 'sqlite', path: join(project, 'big.db'), ai: 'off' }],
    };
    writeFileSync(join(dir, 'config.json'), JSON.stringify({ teams: [team], mcp_servers: [], settings: {} }));
  });
});

afterAll(async () => {
  await app?.stop();
  rmSync(project, { recursive: true, force: true });
});

// The page's own transport (channel, page-host back end and stream reader), run here with the
// page's origin, against the real application.
function pageChannel(): Channel {
  const fetcher = ((path: string, init: RequestInit) =>
    fetch(app.origin + path, { ...init, headers: { ...(init.headers as Record<string, string>), Origin: app.origin } })) as typeof fetch;
  return new Channel(pageHostBackend(app.token, () => {}, fetcher));
}

interface QueryAnswer {
  columns: string[];
  rows: string[][];
}

describe('a large answer through the page host', () => {
  it('arrives whole, and the stream carries on after it', async () => {
    const channel = pageChannel();
    // 10 million Thai letters: 30 MB of UTF-8 in one line of the stream.
    const letters = 10_000_000;
    const text = `SELECT replace(printf('%.*c', ${letters}, 'x'), 'x', 'ก') AS big`;
    const answer = await channel.invoke<QueryAnswer>('db_exec', { team: 'large001', conn: 'big', text });
    expect(answer.columns).toEqual(['big']);
    const value = answer.rows[0][0];
    expect(value.length).toBe(letters);
    expect(value === 'ก'.repeat(letters)).toBe(true);

    const state = await channel.invoke<{ config: { teams: Array<{ id: string }> } }>('get_state');
    expect(state.config.teams.map((team) => team.id)).toEqual(['large001']);
  });
});
