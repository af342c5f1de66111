import { useEffect, useState } from 'preact/hooks';
import { Dialog } from '../components/Dialog';
import { ModelPicker, permissionOptions, type ModelList } from '../components/ModelPicker';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog, openPicker } from '../transport/framework';
import type { Member } from '../types';
import './editors.css';
import { chosenPath } from './locations';
import { isDuplicateName, savedMember, typedName, withProvider } from './member_rules';
import { palette } from './templates';

/** The member editor while the shell has a member open in it. */
export function MemberEditor({ store }: { store: Store }) {
  const editing = store.editingMember.value;
  return editing ? <MemberForm key={`${editing.team}/${editing.member.id}`} store={store} teamId={editing.team} member={editing.member} /> : null;
}

/** Edits a copy of one member; saving replaces the member with its id in the project, or adds it. */
function MemberForm({ store, teamId, member }: { store: Store; teamId: string; member: Member }) {
  const [copy, setCopy] = useState<Member>(member);
  const [models, setModels] = useState<ModelList | null>(store.models.value);
  const [failure, setFailure] = useState('');
  const team = store.teams.value.find((t) => t.id === teamId) ?? null;
  const existing = (team?.agents ?? []).some((m) => m.id === member.id);
  const duplicate = isDuplicateName(team, copy);
  const provider = copy.provider ?? 'claude';
  const mcpServers = store.config.value.mcp_servers ?? [];
  const allowed = copy.allowed_tools ?? [];
  const close = () => store.actions.editMember('', null);
  const edit = (change: Partial<Member>) => setCopy((c) => ({ ...c, ...change }));

  useEffect(() => {
    store.api.listModels().then(setModels, () => {});
  }, []);

  function save() {
    store.actions.saveMember(teamId, savedMember(copy)).catch(() => {});
    close();
  }

  async function remove() {
    if (!(await confirmDialog(texts.edDeleteMemberAsk(member.name)))) return;
    store.actions.deleteMember(teamId, member.id).catch(() => {});
    close();
  }

  return (
    <Dialog class="ed-dialog" testId="member-editor" onClose={close}>
      <h2>{existing ? texts.edEditMemberTitle(member.name) : texts.edAddMemberTitle}</h2>
      <label>
        {texts.edMemberName}
        <input data-testid="member-name" value={copy.name} onInput={(e) => edit({ name: typedName(e.currentTarget.value) })} />
        {duplicate && <span class="error">{texts.edDuplicateName}</span>}
      </label>
      <div class="ed-field">
        {texts.edProviderLabel}
        <span class="ed-row">
          {(['claude', 'codex'] as const).map((p) => (
            <button key={p} data-testid={`provider-${p}`} class={provider === p ? 'on' : ''} onClick={() => setCopy((c) => withProvider(c, p))}>
              {p === 'claude' ? texts.edProviderClaude : texts.edProviderCodex}
            </button>
          ))}
        </span>
      </div>
      <label>
        {texts.edRole}
        <textarea rows={5} value={copy.role ?? ''} placeholder={texts.edRolePlaceholder} onInput={(e) => edit({ role: e.currentTarget.value })} />
      </label>
      <div class="ed-field">
        {texts.edModel}
        <ModelPicker
          provider={provider}
          model={copy.model ?? ''}
          effort={copy.effort ?? ''}
          models={models}
          compact={false}
          onChange={(model, effort) => edit({ model, effort })}
        />
      </div>
      <label>
        {texts.edPermission}
        <select data-testid="member-permission" value={copy.permission ?? ''} onChange={(e) => edit({ permission: e.currentTarget.value })}>
          {permissionOptions(provider).map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        {texts.edWorkFolder(team?.cwd || texts.edHomeFolder)}
        <span class="ed-row">
          <input data-testid="member-folder" value={copy.cwd ?? ''} disabled={copy.isolated} onInput={(e) => edit({ cwd: e.currentTarget.value })} />
          <button
            disabled={copy.isolated}
            onClick={() =>
              openPicker({ directory: true, defaultPath: copy.cwd || team?.cwd || '' }).then(
                (chosen) => {
                  const path = chosenPath(chosen);
                  if (path !== null) edit({ cwd: path });
                },
                (error) => setFailure(failureText(error)),
              )
            }
          >
            {texts.edChoose}
          </button>
        </span>
        {failure && <span class="error">{failure}</span>}
        {copy.isolated && <span class="muted small">{texts.edIsolatedNote}</span>}
      </label>
      <div class="ed-field">
        {texts.edMcpServers}
        {mcpServers.length === 0 ? (
          <span class="muted small">{texts.edNoMcpServers}</span>
        ) : (
          <span class="ed-chips">
            {mcpServers.map((server) => {
              const on = (copy.mcp ?? []).includes(server.id);
              return (
                <label key={server.id} class={`ed-chip${on ? ' on' : ''}`}>
                  <input
                    type="checkbox"
                    data-testid="member-mcp"
                    checked={on}
                    onChange={() => edit({ mcp: on ? (copy.mcp ?? []).filter((id) => id !== server.id) : [...(copy.mcp ?? []), server.id] })}
                  />
                  {server.name}
                </label>
              );
            })}
          </span>
        )}
      </div>
      {allowed.length > 0 && (
        <div class="ed-field">
          {texts.edAllowedTools}
          <span class="ed-chips">
            {allowed.map((rule) => (
              <button key={rule} class="ed-chip" data-testid="allowed-tool" onClick={() => edit({ allowed_tools: allowed.filter((r) => r !== rule) })}>
                {texts.edAllowedTool(rule)}
              </button>
            ))}
          </span>
        </div>
      )}
      <div class="ed-field">
        {texts.edColor}
        <span class="ed-row">
          {palette.map((color) => (
            <button
              key={color}
              class={`ed-swatch${copy.color === color ? ' on' : ''}`}
              data-testid="swatch"
              style={{ background: color }}
              title={color}
              onClick={() => edit({ color })}
            />
          ))}
        </span>
      </div>
      <div class="ed-footer">
        {existing && (
          <button class="ed-danger" data-testid="delete-member" onClick={remove}>
            {texts.edDelete}
          </button>
        )}
        <span class="ed-spacer" />
        <button onClick={close}>{texts.edCancel}</button>
        <button class="ed-primary" data-testid="save-member" disabled={!copy.name.trim() || duplicate} onClick={save}>
          {texts.edSave}
        </button>
      </div>
    </Dialog>
  );
}
