import { useState } from 'preact/hooks';
import { Dialog } from '../components/Dialog';
import { texts } from '../texts';
import { cleanName, formComplete, formOf, nameUsable, serverOf, type McpForm } from './mcp_form';
import type { McpRecord } from './mcp_servers';

/** The editor of one MCP server; nothing is kept until "บันทึก". */
export function McpEditor({
  server,
  servers,
  onSave,
  onClose,
}: {
  server: McpRecord;
  servers: readonly McpRecord[];
  onSave: (server: McpRecord) => void;
  onClose: () => void;
}) {
  const [form, setForm] = useState<McpForm>(() => formOf(server));
  const edit = (change: Partial<McpForm>) => setForm((f) => ({ ...f, ...change }));
  const usable = nameUsable(cleanName(form.name), server.id, servers);
  return (
    <Dialog class="ac-dialog" testId="mcp-editor" onClose={onClose}>
      <h2>{server.name ? texts.mcpEditTitle(server.name) : texts.mcpNewTitle}</h2>
      <label class="ac-field">
        {texts.mcpName}
        <input
          data-testid="mcp-name"
          value={form.name}
          placeholder={texts.mcpNamePlaceholder}
          onInput={(e) => edit({ name: e.currentTarget.value })}
        />
      </label>
      {!usable && form.name !== '' && <div class="error small">{texts.mcpNameInvalid}</div>}
      <div class="ac-modes">
        {(['stdio', 'http'] as const).map((mode) => (
          <label key={mode}>
            <input type="radio" name="mcp-mode" checked={form.mode === mode} onChange={() => edit({ mode })} />
            {mode === 'stdio' ? texts.mcpStdio : texts.mcpHttp}
          </label>
        ))}
      </div>
      {form.mode === 'stdio' ? (
        <>
          <label class="ac-field">
            {texts.mcpCommand}
            <input value={form.command} placeholder={texts.mcpCommandPlaceholder} onInput={(e) => edit({ command: e.currentTarget.value })} />
          </label>
          <label class="ac-field">
            {texts.mcpArgs}
            <textarea rows={3} value={form.args} placeholder={texts.mcpArgsPlaceholder} onInput={(e) => edit({ args: e.currentTarget.value })} />
          </label>
          <label class="ac-field">
            {texts.mcpEnv}
            <textarea rows={3} value={form.env} placeholder={texts.mcpEnvPlaceholder} onInput={(e) => edit({ env: e.currentTarget.value })} />
          </label>
        </>
      ) : (
        <label class="ac-field">
          {texts.mcpUrl}
          <input value={form.url} placeholder={texts.mcpUrlPlaceholder} onInput={(e) => edit({ url: e.currentTarget.value })} />
        </label>
      )}
      <div class="ac-dialog-buttons">
        <button disabled={!usable || !formComplete(form)} onClick={() => onSave(serverOf(server.id, form))}>
          {texts.mcpSave}
        </button>
        <button onClick={onClose}>{texts.mcpCancel}</button>
      </div>
    </Dialog>
  );
}
