import { newId } from '../format';
import type { Config, McpServer } from '../types';

/** An MCP server record with the fields this view reads and writes. */
export interface McpRecord extends McpServer {
  command?: string;
  args?: string[];
  env?: Record<string, string>;
  url?: string;
}

/** A ready-made server the view offers while none of that name is configured. */
export interface CatalogEntry {
  name: string;
  command: string;
  args: string[];
}

export const catalog: readonly CatalogEntry[] = [
  { name: 'playwright', command: 'npx', args: ['-y', '@playwright/mcp@latest'] },
  { name: 'chrome-devtools', command: 'npx', args: ['-y', 'chrome-devtools-mcp@latest'] },
  { name: 'context7', command: 'npx', args: ['-y', '@upstash/context7-mcp@latest'] },
];

/** The configured servers. */
export function serversOf(config: Config): McpRecord[] {
  return (config.mcp_servers ?? []) as McpRecord[];
}

/** The ready-made servers not yet configured under their name. */
export function missingCatalog(servers: readonly McpRecord[]): CatalogEntry[] {
  return catalog.filter((entry) => !servers.some((s) => s.name === entry.name));
}

/** A new server record from a ready-made one. */
export function fromCatalog(entry: CatalogEntry): McpRecord {
  return { id: newId(), name: entry.name, command: entry.command, args: [...entry.args], env: {}, url: '' };
}

/** How a server starts, as the table shows it: its URL, else its command and arguments. */
export function commandLine(server: McpRecord): string {
  return server.url || [server.command ?? '', ...(server.args ?? [])].join(' ');
}

/** The configuration with the found servers added, except those whose name is already configured. */
export function withImported(config: Config, found: readonly McpRecord[]): { config: Config; added: number; skipped: number } {
  const servers = [...serversOf(config)];
  let skipped = 0;
  for (const server of found) {
    if (servers.some((s) => s.name === server.name)) skipped++;
    else servers.push(server);
  }
  return { config: { ...config, mcp_servers: servers }, added: servers.length - serversOf(config).length, skipped };
}

/** The configuration with a server replaced by its id, or appended. */
export function withServer(config: Config, server: McpRecord): Config {
  const servers = serversOf(config);
  const known = servers.some((s) => s.id === server.id);
  return { ...config, mcp_servers: known ? servers.map((s) => (s.id === server.id ? server : s)) : [...servers, server] };
}

/** The configuration without a server, which no member of any project may use any more. */
export function withoutServer(config: Config, id: string): Config {
  return {
    ...config,
    mcp_servers: serversOf(config).filter((s) => s.id !== id),
    teams: (config.teams ?? []).map((team) => ({
      ...team,
      agents: (team.agents ?? []).map((m) => (m.mcp?.includes(id) ? { ...m, mcp: m.mcp.filter((x) => x !== id) } : m)),
    })),
  };
}

/** The configuration with one member of one project allowed, or no longer allowed, a server. */
export function withMemberServer(config: Config, teamId: string, memberId: string, serverId: string, on: boolean): Config {
  return {
    ...config,
    teams: (config.teams ?? []).map((team) =>
      team.id !== teamId
        ? team
        : {
            ...team,
            agents: (team.agents ?? []).map((m) => {
              if (m.id !== memberId) return m;
              const rest = (m.mcp ?? []).filter((x) => x !== serverId);
              return { ...m, mcp: on ? [...rest, serverId] : rest };
            }),
          },
    ),
  };
}
