import type { McpRecord } from './mcp_servers';

/** The MCP server editor's fields, as the owner types them. */
export interface McpForm {
  name: string;
  mode: 'stdio' | 'http';
  command: string;
  args: string;
  env: string;
  url: string;
}

/** The name reserved for the team's own message server. */
const reservedName = 'crew';

/** The editor's fields for a server: HTTP when it has a URL, else a local command. */
export function formOf(server: McpRecord): McpForm {
  return {
    name: server.name,
    mode: server.url ? 'http' : 'stdio',
    command: server.command ?? '',
    args: (server.args ?? []).join('\n'),
    env: Object.entries(server.env ?? {})
      .map(([key, value]) => `${key}=${value}`)
      .join('\n'),
    url: server.url ?? '',
  };
}

/** The name that is saved: trimmed, every character but ASCII letters, digits, "_" and "-" made "_". */
export function cleanName(typed: string): string {
  return Array.from(typed.trim(), (c) => (/^[A-Za-z0-9_-]$/.test(c) ? c : '_')).join('');
}

/** Whether the name can be saved for the server `id`: not empty, not "crew", not another server's. */
export function nameUsable(name: string, id: string, servers: readonly McpRecord[]): boolean {
  return name !== '' && name !== reservedName && !servers.some((s) => s.id !== id && s.name === name);
}

/** Whether the form has what its mode needs to start the server. */
export function formComplete(form: McpForm): boolean {
  return (form.mode === 'stdio' ? form.command : form.url).trim() !== '';
}

/** The server record the form describes, under the server's own id. */
export function serverOf(id: string, form: McpForm): McpRecord {
  const name = cleanName(form.name);
  if (form.mode === 'http') return { id, name, command: '', args: [], env: {}, url: form.url.trim() };
  const lines = (text: string) => text.split('\n').map((line) => line.trim()).filter(Boolean);
  const env: Record<string, string> = {};
  for (const line of lines(form.env)) {
    const at = line.indexOf('=');
    // A line without a name before "=" names no variable.
    if (at > 0) env[line.slice(0, at)] = line.slice(at + 1);
  }
  return { id, name, command: form.command.trim(), args: lines(form.args), env, url: '' };
}
