// The database servers that scripts/servers/start.sh runs on loopback for the tests, and the
// engines' own command-line clients to put data in and read it back.
import { spawnSync } from 'node:child_process';

/** Where the tests reach each server; ports and passwords come from start.sh. */
export interface TestServers {
  pgPort: number;
  pgUser: string;
  pgPassword: string;
  redisPort: number;
  redisPassword: string;
  mongoPort: number;
}

const variable = (name: string) => process.env[name] ?? '';

/** The servers, or a list of the variables that are missing. */
export function testServers(): TestServers | string[] {
  const needed = ['VELMORA_TEST_PG_PORT', 'VELMORA_TEST_REDIS_PORT', 'VELMORA_TEST_MONGODB_PORT'];
  const missing = needed.filter((name) => !variable(name));
  if (missing.length > 0) return missing;
  return {
    pgPort: Number(variable('VELMORA_TEST_PG_PORT')),
    pgUser: variable('VELMORA_TEST_PG_USER') || 'postgres',
    pgPassword: variable('VELMORA_TEST_PG_PASSWORD'),
    redisPort: Number(variable('VELMORA_TEST_REDIS_PORT')),
    redisPassword: variable('VELMORA_TEST_REDIS_PASSWORD'),
    mongoPort: Number(variable('VELMORA_TEST_MONGODB_PORT')),
  };
}

/** scripts/test.sh sets this: a server that did not start fails the test instead of skipping it. */
export function serversRequired(): boolean {
  const value = variable('VELMORA_REQUIRE_TEST_SERVERS');
  return value !== '' && value !== '0';
}

function run(program: string, args: string[], env: Record<string, string> = {}, input?: string): string {
  const done = spawnSync(program, args, { env: { ...process.env, ...env }, input, encoding: 'utf8' });
  if (done.error) throw done.error;
  if (done.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${done.stderr}`);
  return done.stdout.trim();
}

/** Runs SQL with psql (unaligned, no headers) and answers its output. */
export function psql(servers: TestServers, sql: string): string {
  const env: Record<string, string> = servers.pgPassword ? { PGPASSWORD: servers.pgPassword } : {};
  return run('psql', ['-h', '127.0.0.1', '-p', String(servers.pgPort), '-U', servers.pgUser, '-d', 'postgres', '-X', '-At', '-v', 'ON_ERROR_STOP=1'], env, sql);
}

/** Runs one Redis command with redis-cli on a database number and answers its output. */
export function redis(servers: TestServers, database: number, ...command: string[]): string {
  const env: Record<string, string> = servers.redisPassword ? { REDISCLI_AUTH: servers.redisPassword } : {};
  return run('redis-cli', ['-h', '127.0.0.1', '-p', String(servers.redisPort), '-n', String(database), ...command], env);
}

/** Runs SQL on a SQLite file through Python's sqlite3 module and answers the rows as JSON. */
export function sqlite(file: string, sql: string): unknown[][] {
  const script = 'import json, sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nrows = c.execute(sys.argv[2]).fetchall()\nc.commit()\nprint(json.dumps(rows))';
  return JSON.parse(run('python3', ['-c', script, file, sql]));
}
