import { describe, expect, it } from 'vitest';
import { newConnection } from '../src/data/connections';
import { discoverConnections, envVariables, newProposals, proposalOfVariable } from '../src/data/discovery';
import type { DbConn } from '../src/types';
import { fakeNative } from './fake_native';
import { fakeProjectFiles } from './fake_project_files';

const folder = '/code/shop';

/** The proposals of a project holding these files, without the ids the page makes up. */
async function discovered(files: Record<string, string>) {
  const native = fakeNative({ config: { teams: [{ id: 'p1', name: 'Shop', cwd: folder }] } });
  fakeProjectFiles(native, folder, files);
  const found = await discoverConnections(native.store.api, 'p1');
  return found.map(({ conn: { id, ...conn }, password }) => ({ ...conn, password }));
}

describe('connections found in the project', () => {
  it('proposes an exported, quoted postgresql URL with its decoded user, password and database', async () => {
    const env = 'export DATABASE_URL="postgresql://app%20user:p%40ss%2Fw0rd@db.internal:6543/shop%5Fmain?sslmode=require" # main\n';
    expect(await discovered({ '.env': env })).toEqual([
      {
        name: 'database_url',
        kind: 'postgres',
        path: '',
        host: 'db.internal',
        port: 6543,
        user: 'app user',
        database: 'shop_main',
        tls: true,
        ai: 'off',
        password: 'p@ss/w0rd',
      },
    ]);
  });

  it('reads the kind, defaults and TLS of each scheme', () => {
    const cases: [string, Partial<DbConn>, string][] = [
      ['mysql://root@localhost/app', { kind: 'mysql', host: 'localhost', port: 0, user: 'root', database: 'app', tls: false }, ''],
      ['MariaDB://u:p@h:3307', { kind: 'mysql', host: 'h', port: 3307, user: 'u', database: '' }, 'p'],
      ['rediss://:secret@cache:6380/2', { kind: 'redis', host: 'cache', port: 6380, user: '', database: '2', tls: true }, 'secret'],
      ['redis://', { kind: 'redis', host: '127.0.0.1', port: 0, tls: false }, ''],
      ['mongodb+srv://ann:pw@cluster0.example.net/shop', { kind: 'mongodb', host: 'cluster0.example.net', port: 0, database: 'shop' }, 'pw'],
      ['postgres://h:99999/db', { kind: 'postgres', host: 'h', port: 0, database: 'db' }, ''],
    ];
    for (const [value, fields, password] of cases) {
      const proposal = proposalOfVariable({ name: 'X_URL', value });
      expect(proposal?.conn, value).toMatchObject({ name: 'x_url', ...fields });
      expect(proposal?.password, value).toBe(password);
    }
  });

  it('proposes SQLite files named in .env without their scheme', () => {
    const cases: [string, string][] = [
      ['sqlite:///var/db/app.sqlite', '/var/db/app.sqlite'],
      ['file:./local.db', './local.db'],
      ['SQLITE://data/x.db', 'data/x.db'],
      ['./cache/Store.SQLite3', './cache/Store.SQLite3'],
    ];
    for (const [value, path] of cases) expect(proposalOfVariable({ name: 'DB', value })?.conn, value).toMatchObject({ kind: 'sqlite', name: 'db', path });
  });

  it('skips lower-case names, other values and lines of another form', () => {
    const env = ['database_url=postgres://h/db', 'Db_Url=postgres://h/db', 'PORT=3000', 'API=https://example.com', '# DATABASE_URL=postgres://h/db', 'garbage'].join('\n');
    expect(envVariables(env).map((v) => v.name)).toEqual(['PORT', 'API']);
    expect(envVariables(env).map(proposalOfVariable)).toEqual([null, null]);
  });

  it('finds database files in the project folder and its data, db and prisma folders once', async () => {
    const files = {
      '.env': "LOCAL_DB='./data/app.db'\n",
      'data/app.db': '',
      'data/notes.txt': '',
      'root.sqlite3': '',
      'db/dev.sqlite': '',
      'prisma/schema.db': '',
      'other/ignored.db': '',
    };
    expect((await discovered(files)).map((p) => [p.name, p.path])).toEqual([
      ['local_db', './data/app.db'],
      ['root', 'root.sqlite3'],
      ['dev', 'db/dev.sqlite'],
      ['schema', 'prisma/schema.db'],
    ]);
  });

  it('proposes nothing when one URL is not valid percent-encoding, and nothing without .env or folders', async () => {
    expect(await discovered({ '.env': 'A_URL=postgres://u:%zz@h/db\nB_URL=redis://h\n', 'x.db': '' })).toEqual([]);
    expect(await discovered({})).toEqual([]);
  });

  it('hides proposals that an existing connection already reaches', () => {
    const base = newConnection();
    const proposal = (fields: Partial<DbConn>) => ({ conn: { ...base, ...fields, id: 'new' }, password: '' });
    const saved: DbConn[] = [
      { ...base, id: 's1', kind: 'sqlite', path: 'data/app.db' },
      { ...base, id: 's2', kind: 'postgres', host: 'db', database: 'shop', port: 0 },
    ];
    const shown = newProposals(
      [
        proposal({ kind: 'sqlite', path: 'data/app.db' }),
        proposal({ kind: 'sqlite', path: 'other.db' }),
        proposal({ kind: 'postgres', host: 'db', database: 'shop', port: 0 }),
        proposal({ kind: 'postgres', host: 'db', database: 'shop', port: 5432 }),
        proposal({ kind: 'mysql', host: 'db', database: 'shop', port: 0 }),
      ],
      saved,
    );
    expect(shown.map((p) => `${p.conn.kind}:${p.conn.path || p.conn.port}`)).toEqual(['sqlite:other.db', 'postgres:5432', 'mysql:0']);
  });
});
