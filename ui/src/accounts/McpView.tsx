import { useState } from 'preact/hooks';
import { newId } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog } from '../transport/framework';
import type { Config } from '../types';
import { McpEditor } from './McpEditor';
import {
  commandLine,
  fromCatalog,
  missingCatalog,
  serversOf,
  withImported,
  withMemberServer,
  withoutServer,
  withServer,
  type McpRecord,
} from './mcp_servers';
import './accounts.css';

/** The extra MCP servers members may use, and which members of the shown project use which. */
export function McpView({ store }: { store: Store }) {
  const [editing, setEditing] = useState<McpRecord | null>(null);
  const [message, setMessage] = useState('');
  const config = store.config.value;
  const servers = serversOf(config);
  const team = store.shown.value;
  const members = team?.agents ?? [];
  const save = (next: Config) => store.actions.saveConfig(next).catch(() => {});

  function importFromClaude(): void {
    store.api.importClaudeMcp().then(
      (found: McpRecord[]) => {
        const list = Array.isArray(found) ? found : [];
        if (list.length === 0) return setMessage(texts.mcpNoneFound);
        // Read the configuration when the answer arrives: it may have changed meanwhile.
        const result = withImported(store.config.value, list);
        if (result.added > 0) save(result.config);
        setMessage(texts.mcpImported(result.added, result.skipped));
      },
      () => {},
    );
  }

  async function remove(server: McpRecord): Promise<void> {
    if (!(await confirmDialog(texts.mcpDeleteAsk(server.name)))) return;
    save(withoutServer(store.config.value, server.id));
  }

  const offered = missingCatalog(servers);
  return (
    <div class="ac-view" data-testid="mcp-view">
      <header class="ac-head">
        <h1>{texts.mcpTitle}</h1>
        <button onClick={() => setEditing({ id: newId(), name: '', command: '', args: [], env: {}, url: '' })}>{texts.mcpAdd}</button>
        <button onClick={importFromClaude}>{texts.mcpImport}</button>
        {message && (
          <span class="muted" data-testid="mcp-message">
            {message}
          </span>
        )}
      </header>
      <p class="muted small">{texts.mcpLead}</p>
      {offered.length > 0 && (
        <div class="ac-catalog">
          {offered.map((entry) => (
            <button
              key={entry.name}
              class="ac-preset"
              data-testid="mcp-catalog"
              onClick={() => save(withServer(store.config.value, fromCatalog(entry)))}
            >
              <strong>{texts.mcpCatalogAdd(entry.name)}</strong>
              <span class="muted small">{texts.mcpCatalog[entry.name]}</span>
              <code>{[entry.command, ...entry.args].join(' ')}</code>
            </button>
          ))}
        </div>
      )}
      <table class="ac-table">
        <thead>
          <tr>
            <th>{texts.mcpColName}</th>
            <th>{texts.mcpColCommand}</th>
            {members.map((m) => (
              <th key={m.id} style={{ color: m.color ?? '#7c8cff' }}>
                {m.name}
              </th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {servers.length === 0 && (
            <tr>
              <td colSpan={3 + members.length} class="muted">
                {texts.mcpEmpty}
              </td>
            </tr>
          )}
          {servers.map((server) => (
            <tr key={server.id} data-testid="mcp-row">
              <td>{server.name}</td>
              <td>
                <code>{commandLine(server)}</code>
              </td>
              {team &&
                members.map((m) => (
                  <td key={m.id}>
                    <input
                      type="checkbox"
                      data-testid={`mcp-use-${m.id}`}
                      checked={(m.mcp ?? []).includes(server.id)}
                      onChange={(e) => save(withMemberServer(store.config.value, team.id, m.id, server.id, e.currentTarget.checked))}
                    />
                  </td>
                ))}
              <td class="ac-row-buttons">
                <button onClick={() => setEditing(server)}>{texts.mcpEdit}</button>
                <button onClick={() => void remove(server)}>{texts.mcpDelete}</button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {editing && (
        <McpEditor
          server={editing}
          servers={servers}
          onClose={() => setEditing(null)}
          onSave={(server) => {
            save(withServer(store.config.value, server));
            setEditing(null);
          }}
        />
      )}
    </div>
  );
}
