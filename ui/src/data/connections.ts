import { newId } from '../format';
import { texts } from '../texts';
import type { DbConn, Team } from '../types';

export type DbKind = keyof typeof texts.dataKinds;
export type AccessLevel = keyof typeof texts.dataAccessShort;

/** The kinds offered in the editor, in the order they are offered. */
export const dbKinds: readonly DbKind[] = ['sqlite', 'mysql', 'postgres', 'redis', 'mongodb'];

/** Members' access levels, from none to the most. */
export const accessLevels: readonly AccessLevel[] = ['off', 'read', 'ask'];

const defaultPorts: Record<DbKind, number> = { sqlite: 0, mysql: 3306, postgres: 5432, redis: 6379, mongodb: 27017 };

/** The port the engine listens on when the connection leaves it at 0; 0 for a kind the page does not know. */
export function defaultPort(kind: DbKind): number {
  return defaultPorts[kind] ?? 0;
}

/** The short badge of a connection's kind; a kind the page does not know shows SQLite's. */
export function kindBadge(kind: DbKind): string {
  return texts.dataKindBadges[kind] ?? texts.dataKindBadges.sqlite;
}

/** A level the native side does not know shares nothing, so it is shown as "off". */
export function accessLevel(ai: string | undefined): AccessLevel {
  return (accessLevels as readonly string[]).includes(ai ?? '') ? (ai as AccessLevel) : 'off';
}

/** The short label of a connection's members' access. */
export function accessLabel(ai: string | undefined): string {
  return texts.dataAccessShort[accessLevel(ai)];
}

/** A connection as the owner starts it in the editor. */
export function newConnection(): DbConn {
  return { id: newId(), name: '', kind: 'sqlite', path: '', host: '127.0.0.1', port: 0, user: '', database: '', tls: false, ai: 'off' };
}

/** Where a connection points, under its name: the file, or host:port with "/database". */
export function connectionAddress(conn: DbConn): string {
  if (conn.kind === 'sqlite') return conn.path;
  const port = conn.port || defaultPort(conn.kind);
  return `${conn.host}:${port}${conn.database ? `/${conn.database}` : ''}`;
}

/** The Thai line under a failed connection test: where the view tried, and what to check. */
export function reachHint(conn: DbConn): string {
  if (conn.kind === 'sqlite') return texts.dataReachFile(conn.path);
  return texts.dataReachServer(`${conn.host}:${conn.port || defaultPort(conn.kind)}`);
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The project's connections, every field present whatever the configuration held. */
export function projectConnections(team: Team): DbConn[] {
  return (team.dbs ?? []).map((raw) => {
    const c = raw as Partial<DbConn>;
    return {
      ...c,
      id: text(c.id),
      name: text(c.name),
      // A kind the page does not know stays as it came: the native side refuses it by name, a
      // save writes it back unchanged, and the look-ups by kind above fall back for it.
      kind: (text(c.kind) || 'sqlite') as DbKind,
      path: text(c.path),
      host: text(c.host),
      port: typeof c.port === 'number' ? c.port : 0,
      user: text(c.user),
      database: text(c.database),
      tls: c.tls === true,
      ai: text(c.ai) || 'off',
    };
  });
}

/** The project with `conn` in place of the connection of the same id, or appended. */
export function withConnection(team: Team, conn: DbConn): Team {
  const dbs = team.dbs ?? [];
  const known = dbs.some((c) => c.id === conn.id);
  return { ...team, dbs: known ? dbs.map((c) => (c.id === conn.id ? conn : c)) : [...dbs, conn] };
}

/** The project without the connection of that id. */
export function withoutConnection(team: Team, id: string): Team {
  return { ...team, dbs: (team.dbs ?? []).filter((c) => c.id !== id) };
}

/** Two connections reach the same database: same kind and file, or same host, database and port. */
export function sameDatabase(a: DbConn, b: DbConn): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === 'sqlite') return a.path === b.path;
  return a.host === b.host && a.database === b.database && a.port === b.port;
}
