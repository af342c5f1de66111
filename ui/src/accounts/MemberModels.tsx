import { ModelPicker, type ModelList } from '../components/ModelPicker';
import { withOpacity } from '../format';
import { memberKey, type Store } from '../store';
import { texts } from '../texts';
import type { Member, Team } from '../types';
import { tokenText } from './auth_display';
import { applyPreset, presetKeys, withProvider } from './presets';

/** The models and efforts of one project's members, with the presets that set them all at once. */
export function MemberModels({ store, team, models }: { store: Store; team: Team; models: ModelList | null }) {
  const save = (member: Member) => store.actions.saveMember(team.id, member).catch(() => {});
  const members = team.agents ?? [];
  return (
    <section class="ac-members" data-testid="member-models">
      <h2>{texts.acMembersTitle(team.name)}</h2>
      <p class="muted small">{texts.acMembersLead}</p>
      <div class="ac-presets">
        {presetKeys.map((key) => (
          <button
            key={key}
            class="ac-preset"
            data-testid={`preset-${key}`}
            onClick={() => store.actions.saveProject(team.id, (t) => applyPreset(t, key)).catch(() => {})}
          >
            <strong>{texts.acPresets[key].title}</strong>
            <span class="muted small">{texts.acPresets[key].description}</span>
          </button>
        ))}
      </div>
      <table class="ac-table">
        <thead>
          <tr>
            <th>{texts.acColRole}</th>
            <th>{texts.acColAi}</th>
            <th>{texts.acColModel}</th>
            <th>{texts.acColTokens}</th>
          </tr>
        </thead>
        <tbody>
          {members.map((member) => {
            const provider = member.provider === 'codex' ? 'codex' : 'claude';
            const colour = member.color ?? '#7c8cff';
            return (
              <tr key={member.id} data-testid="member-model-row">
                <td>
                  <span class="ac-dot" style={{ background: colour, boxShadow: `0 0 6px ${withOpacity(colour, 0.6)}` }} />
                  {member.name}
                  {member.id === team.boss_id && <span class="ac-tag">{texts.bossTag}</span>}
                </td>
                <td>
                  <select
                    title={texts.acSwitchAiTip}
                    value={provider}
                    onChange={(event) => save(withProvider(member, event.currentTarget.value))}
                  >
                    <option value="claude">{texts.acAiChoices.claude}</option>
                    <option value="codex">{texts.acAiChoices.codex}</option>
                  </select>
                </td>
                <td>
                  <ModelPicker
                    provider={provider}
                    model={member.model ?? ''}
                    effort={member.effort ?? ''}
                    models={models}
                    compact
                    onChange={(model, effort) => save({ ...member, model, effort })}
                  />
                </td>
                <td class="ac-tokens">{tokenText(store.status.value[memberKey(team.id, member.id)]?.usage)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p class="muted small">{texts.acMembersNote}</p>
    </section>
  );
}
