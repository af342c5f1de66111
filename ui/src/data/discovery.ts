import type { Api } from '../api';
import type { DbConn } from '../types';
import { newConnection, sameDatabase, type DbKind } from './connections';

/** A connection proposed from the project's own files, with the password found beside it. */
export interface DiscoveredConn {
  conn: DbConn;
  password: string;
}

/** One variable of a `.env` file. */
export interface EnvVariable {
  name: string;
  value: string;
}

// NAME=VALUE with an optional "export", blanks around "=", and an optional opening quote; the
// value stops at a quote, a blank or "#", so a trailing comment or closing quote is left out.
const envLine = /^[ \t]*(?:export[ \t]+)?([A-Z0-9_]+)[ \t]*=[ \t]*["']?([^"' \t#]*)/;

// scheme://[user[:password]@][host][:port][/database][?...]
const databaseUrl =
  /^(postgres|postgresql|mysql|mariadb|redis|rediss|mongodb|mongodb\+srv):\/\/(?:([^:/@]*)(?::([^/@]*))?@)?([^:/?]*)(?::(\d+))?(?:\/([^?]*))?/i;

const sqliteFile = /\.(db|sqlite|sqlite3)$/i;
const sqlitePrefix = /^(sqlite|file):(\/\/)?/i;

/** The folders searched for database files, the project folder first. */
const databaseFolders = ['', 'data', 'db', 'prisma'];

/** The variables of a `.env` text; lines of any other form (lower-case names too) are skipped. */
export function envVariables(text: string): EnvVariable[] {
  const found: EnvVariable[] = [];
  for (const line of text.split(/\r?\n/)) {
    const match = envLine.exec(line);
    if (match) found.push({ name: match[1], value: match[2] });
  }
  return found;
}

function kindOfScheme(scheme: string): DbKind {
  if (scheme.startsWith('postgres')) return 'postgres';
  if (scheme.startsWith('redis')) return 'redis';
  if (scheme.startsWith('mongodb')) return 'mongodb';
  return 'mysql';
}

/**
 * The proposal a `.env` variable stands for: a database URL or a SQLite file, else null.
 * Throws on a URL part that is not valid percent-encoding.
 */
export function proposalOfVariable({ name, value }: EnvVariable): DiscoveredConn | null {
  const conn = { ...newConnection(), name: name.toLowerCase() };
  const url = databaseUrl.exec(value);
  if (url) {
    const [, scheme, user, password, host, port, database] = url;
    const number = port ? Number(port) : 0;
    return {
      conn: {
        ...conn,
        kind: kindOfScheme(scheme.toLowerCase()),
        host: host || '127.0.0.1',
        // A port the configuration cannot hold would make the whole save fail.
        port: number <= 65535 ? number : 0,
        user: decodeURIComponent(user ?? ''),
        database: decodeURIComponent(database ?? ''),
        tls: scheme.toLowerCase() === 'rediss' || value.includes('sslmode=require'),
      },
      password: decodeURIComponent(password ?? ''),
    };
  }
  if (sqlitePrefix.test(value) || sqliteFile.test(value)) {
    return { conn: { ...conn, kind: 'sqlite', path: value.replace(sqlitePrefix, '') }, password: '' };
  }
  return null;
}

const withoutDotSlash = (path: string) => path.replace(/^\.\//, '');

/**
 * The database files of one folder listing as SQLite proposals, except those already proposed
 * (a leading "./" of a proposed path does not count).
 */
export function fileProposals(folder: string, items: readonly { name: string; dir: boolean }[], proposed: readonly DiscoveredConn[]): DiscoveredConn[] {
  const taken = new Set(proposed.map((p) => withoutDotSlash(p.conn.path)));
  const found: DiscoveredConn[] = [];
  for (const item of items) {
    if (item.dir || !sqliteFile.test(item.name)) continue;
    const path = folder === '' ? item.name : `${folder}/${item.name}`;
    if (taken.has(path)) continue;
    taken.add(path);
    const name = item.name.slice(0, item.name.lastIndexOf('.'));
    found.push({ conn: { ...newConnection(), kind: 'sqlite', name, path }, password: '' });
  }
  return found;
}

/**
 * Looks through the project's `.env` and its usual database folders for connections. A `.env`
 * or a folder that cannot be read contributes nothing; any other failure discards everything.
 */
export async function discoverConnections(api: Api, team: string): Promise<DiscoveredConn[]> {
  try {
    let env = '';
    try {
      const file = await api.readFile(team, '.env');
      env = typeof file?.content === 'string' ? file.content : '';
    } catch {
      // no .env
    }
    const proposals: DiscoveredConn[] = [];
    for (const variable of envVariables(env)) {
      const proposal = proposalOfVariable(variable);
      if (proposal) proposals.push(proposal);
    }
    for (const folder of databaseFolders) {
      let items: { name: string; dir: boolean }[];
      try {
        const listing = await api.listDir(team, folder);
        items = Array.isArray(listing?.items) ? listing.items : [];
      } catch {
        continue;
      }
      proposals.push(...fileProposals(folder, items, proposals));
    }
    return proposals;
  } catch {
    return [];
  }
}

/** The proposals that no saved connection of the project already reaches. */
export function newProposals(proposals: readonly DiscoveredConn[], conns: readonly DbConn[]): DiscoveredConn[] {
  return proposals.filter((p) => !conns.some((c) => sameDatabase(p.conn, c)));
}
