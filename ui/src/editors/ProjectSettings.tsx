import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog, openPicker } from '../transport/framework';
import type { Team } from '../types';
import './editors.css';
import { chosenPath } from './locations';
import { editedSettings, maxHopsFromEntry, settingsChanges, type EditedSettings } from './project_form';

type ToolVersions = { claude?: string | null; codex?: string | null } | null;
type Control = 'folder' | 'clear' | 'reset';

/** The project settings view: the project's own fields, the global settings and the team actions. */
export function ProjectSettings({ store, team }: { store: Store; team: Team }) {
  const [copy, setCopy] = useState<Team>(team);
  const [hops, setHops] = useState(String(team.max_hops ?? 12));
  const saved = editedSettings(store.config.value.settings);
  const [settings, setSettings] = useState<EditedSettings>(saved);
  const [tools, setTools] = useState<ToolVersions>(null);
  const [failure, setFailure] = useState<Partial<Record<Control, string>>>({});
  const fail = (control: Control) => (error: unknown) => setFailure((f) => ({ ...f, [control]: failureText(error) }));

  // The copy follows the saved project whenever its content changes (a save, a `config` event),
  // which drops unsaved edits of the project fields.
  const savedProject = JSON.stringify(team);
  useEffect(() => {
    setCopy(team);
    setHops(String(team.max_hops ?? 12));
  }, [savedProject]);

  // The tool check follows the saved paths: asked again whenever the configuration is replaced.
  const checks = useRef(0);
  useEffect(() => {
    const ticket = ++checks.current;
    store.api.checkTools().then(
      (answer: ToolVersions) => ticket === checks.current && setTools(answer),
      () => {},
    );
  }, [store.config.value]);

  const changes = settingsChanges(settings, saved);
  const dirty = JSON.stringify(copy) !== savedProject || Object.keys(changes).length > 0;
  const edit = (change: Partial<Team>) => setCopy((c) => ({ ...c, ...change }));
  const editSettings = (change: Partial<EditedSettings>) => setSettings((s) => ({ ...s, ...change }));

  function save() {
    const config = store.config.value;
    // Only the fields edited here are taken from the copy; accounts and the rest of the
    // settings may have changed elsewhere since the view was opened.
    const next = {
      ...config,
      settings: { ...config.settings, ...changes },
      teams: (config.teams ?? []).map((t) => (t.id === copy.id ? copy : t)),
    };
    store.actions.saveConfig(next).catch(() => {});
  }

  async function clearLog() {
    if (!(await confirmDialog(texts.edClearLogAsk))) return;
    setFailure((f) => ({ ...f, clear: '' }));
    store.actions.clearLog(team.id).catch(fail('clear'));
  }

  async function resetTeam() {
    if (!(await confirmDialog(texts.edResetTeamAsk))) return;
    setFailure((f) => ({ ...f, reset: '' }));
    for (const m of team.agents ?? []) store.api.resetSession(team.id, m.id).catch(fail('reset'));
  }

  async function deleteProject() {
    if (!(await confirmDialog(texts.edDeleteProjectAsk(team.name)))) return;
    store.actions.deleteProject(team.id).catch(() => {});
  }

  const toolCheck = (version: string | null | undefined) =>
    tools === null ? (
      <span class="muted">{texts.edToolChecking}</span>
    ) : version ? (
      <span class="ed-good">{version}</span>
    ) : (
      <span class="ed-bad">{texts.edToolMissing}</span>
    );

  return (
    <div class="ed-settings" data-testid="project-settings">
      <div class="ed-head">
        <h2>{team.name}</h2>
        <button class="ed-primary" data-testid="save-project" disabled={!dirty} onClick={save}>
          {texts.edSave}
        </button>
      </div>
      <label>
        {texts.edProjectName}
        <input data-testid="settings-name" value={copy.name} onInput={(e) => edit({ name: e.currentTarget.value })} />
      </label>
      <label>
        {texts.edBoss}
        <select data-testid="settings-boss" value={copy.boss_id ?? ''} onChange={(e) => edit({ boss_id: e.currentTarget.value })}>
          <option value="">{texts.edNoBoss}</option>
          {(copy.agents ?? []).map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        {texts.edProjectFolder}
        <span class="ed-row">
          <input data-testid="settings-folder" value={copy.cwd ?? ''} onInput={(e) => edit({ cwd: e.currentTarget.value })} />
          <button
            onClick={() =>
              openPicker({ directory: true, defaultPath: copy.cwd ?? '' }).then((chosen) => {
                const path = chosenPath(chosen);
                if (path !== null) setCopy((c) => ({ ...c, cwd: path }));
              }, fail('folder'))
            }
          >
            {texts.edChoose}
          </button>
        </span>
        {failure.folder && <span class="error">{failure.folder}</span>}
      </label>
      <label>
        {texts.edCcMode}
        <select value={copy.cc_mode || 'passive'} onChange={(e) => edit({ cc_mode: e.currentTarget.value })}>
          {Object.entries(texts.edCcModes).map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label>
        {texts.edMaxHops}
        <input
          type="number"
          min={1}
          max={100}
          data-testid="settings-hops"
          value={hops}
          onInput={(e) => {
            setHops(e.currentTarget.value);
            edit({ max_hops: maxHopsFromEntry(e.currentTarget.value) });
          }}
        />
      </label>
      <label>
        {texts.edBrief}
        <textarea rows={7} value={copy.brief ?? ''} placeholder={texts.edBriefPlaceholder} onInput={(e) => edit({ brief: e.currentTarget.value })} />
      </label>
      <label>
        {texts.edRules}
        <textarea rows={6} value={copy.rules ?? ''} onInput={(e) => edit({ rules: e.currentTarget.value })} />
      </label>
      <h3>{texts.edPermissionHead}</h3>
      <label class="ed-check">
        <input
          type="checkbox"
          data-testid="ask-permission"
          checked={settings.ask_permission}
          onChange={(e) => editSettings({ ask_permission: e.currentTarget.checked })}
        />
        {texts.edAskPermission}
      </label>
      <h3>{texts.edToolsHead}</h3>
      <label>
        {texts.edClaudePath}
        <span class="ed-row">
          <input value={settings.claude_path} onInput={(e) => editSettings({ claude_path: e.currentTarget.value })} />
          <span data-testid="check-claude">{toolCheck(tools?.claude)}</span>
        </span>
      </label>
      <label>
        {texts.edCodexPath}
        <span class="ed-row">
          <input value={settings.codex_path} onInput={(e) => editSettings({ codex_path: e.currentTarget.value })} />
          <span data-testid="check-codex">{toolCheck(tools?.codex)}</span>
        </span>
      </label>
      <div class="ed-actions">
        <span>
          <button data-testid="clear-log" onClick={clearLog}>
            {texts.edClearLog}
          </button>
          {failure.clear && <span class="error">{failure.clear}</span>}
        </span>
        <span>
          <button data-testid="reset-team" onClick={resetTeam}>
            {texts.edResetTeam}
          </button>
          {failure.reset && <span class="error">{failure.reset}</span>}
        </span>
        <button class="ed-danger" data-testid="delete-project" onClick={deleteProject}>
          {texts.edDeleteProject}
        </button>
      </div>
    </div>
  );
}
