import { texts } from '../texts';

interface ModelEntry {
  id: string;
  label?: string;
  efforts?: string[];
}

export interface ModelList {
  claude?: ModelEntry[];
  codex?: ModelEntry[];
  codex_default?: { model?: string; effort?: string };
}

/** The efforts offered when a model names none. */
export const defaultEfforts = ['low', 'medium', 'high', 'xhigh', 'max'];

/** A provider's permission modes, the default first. */
export const permissionValues: Record<string, readonly string[]> = {
  claude: ['acceptEdits', 'default', 'plan', 'bypassPermissions'],
  codex: ['workspace-write', 'read-only', 'danger-full-access'],
};

/** The permission options of a provider: value and label, the default first. */
export function permissionOptions(provider: string): { value: string; label: string }[] {
  return (permissionValues[provider] ?? []).map((value) => ({ value, label: texts.permissionLabels[value] }));
}

/** An effort's label; an effort without one shows as itself. */
export function effortLabel(effort: string): string {
  return texts.effortLabels[effort] ?? effort;
}
const custom = '\u0000custom';

/** The picker's value after choosing a model: the effort survives only if the model offers it. */
export function chooseModel(entries: readonly ModelEntry[], id: string, effort: string): { model: string; effort: string } {
  const entry = entries.find((e) => e.id === id);
  const keeps = !entry?.efforts || entry.efforts.includes(effort);
  return { model: id, effort: keeps ? effort : '' };
}

/** A member's model and reasoning effort, from the models the provider offers. */
export function ModelPicker({
  provider,
  model,
  effort,
  models,
  compact,
  onChange,
}: {
  provider: string;
  model: string;
  effort: string;
  models: ModelList | null;
  compact: boolean;
  onChange: (model: string, effort: string) => void;
}) {
  const codex = provider === 'codex';
  const entries = (codex ? models?.codex : models?.claude) ?? [];
  const fallback = codex ? models?.codex_default : undefined;
  const isCustom = model !== '' && !entries.some((e) => e.id === model);
  const effortSource = entries.find((e) => e.id === (model || fallback?.model));
  const efforts = effortSource ? (effortSource.efforts ?? []) : defaultEfforts;
  return (
    <span class="model-picker" data-testid="model-picker">
      <select
        value={isCustom ? custom : model}
        onChange={(event) => {
          const value = event.currentTarget.value;
          if (value === custom) onChange(model || ' ', effort);
          else if (value === '') onChange('', effort);
          else {
            const next = chooseModel(entries, value, effort);
            onChange(next.model, next.effort);
          }
        }}
      >
        <option value="">{codex ? texts.codexDefault(fallback?.model, fallback?.effort) : texts.accountDefault}</option>
        {entries.map((e) => (
          <option key={e.id} value={e.id}>
            {compact ? e.id : (e.label ?? e.id)}
          </option>
        ))}
        <option value={custom}>{texts.customModel}</option>
      </select>
      {isCustom && (
        <input
          value={model.trim()}
          placeholder={texts.customModelPlaceholder}
          onInput={(event) => onChange(event.currentTarget.value, effort)}
        />
      )}
      <select title={texts.effortTip} value={effort} onChange={(event) => onChange(model, event.currentTarget.value)}>
        <option value="">{texts.effortDefault(codex ? fallback?.effort : undefined)}</option>
        {efforts.map((e) => (
          <option key={e} value={e}>
            {texts.effortOption(effortLabel(e))}
          </option>
        ))}
      </select>
    </span>
  );
}
