import { newSidebarMember } from '../editors/templates';
import { UpdateWidget } from '../home/UpdateWidget';
import type { Store } from '../store';
import { texts } from '../texts';
import type { Member, View } from '../types';

const navOrder: Exclude<View, 'home'>[] = ['chat', 'orbit', 'code', 'term', 'data', 'git', 'team', 'accounts', 'mcp'];

/** The model a member row shows: its own, the one the native side reports, or the codex default. */
export function shownModel(member: Member, reported: string | undefined, codexDefault: string | undefined): string {
  let model = member.model || reported || (member.provider === 'codex' ? codexDefault : '') || '';
  model = model.replace(/^claude-/, '').replace(/-\d{8}$/, '');
  return model || texts.defaultModel;
}

/** Projects, the shown project's members, its pause button and the views. */
export function Sidebar({ store }: { store: Store }) {
  const { teams, shown, status, approvals, unread, view, paused, selectedMember, models } = store;
  const team = shown.value;
  const running = (teamId: string, id: string) => Boolean(status.value[`${teamId}/${id}`]?.running);
  const codexDefault = models.value?.codex_default as { model?: string; effort?: string } | undefined;
  return (
    <nav class="sidebar" data-testid="sidebar">
      <div class="brand-block" onClick={() => store.actions.setView('home')}>
        <div class="brand">{texts.brand}</div>
        <div class="tagline">{texts.tagline}</div>
      </div>
      <div class="label">
        {texts.projectsLabel}
        <button class="link" onClick={() => store.actions.setNewProjectOpen(true)}>
          {texts.newProject}
        </button>
      </div>
      <button class={`entry${view.value === 'home' ? ' on' : ''}`} onClick={() => store.actions.setView('home')}>
        {texts.overview}
      </button>
      {teams.value.length === 0 && <div class="muted">{texts.noProjects}</div>}
      {teams.value.map((t) => {
        const busy = (t.agents ?? []).filter((m) => running(t.id, m.id)).length;
        const waiting = approvals.value.filter((a) => a.team === t.id).length;
        const count = unread.value[t.id] ?? 0;
        return (
          <button
            key={t.id}
            class={`entry project${team?.id === t.id && view.value !== 'home' ? ' on' : ''}`}
            data-testid="project-entry"
            onClick={() => store.actions.open(t.id, undefined, view.value === 'home' ? 'chat' : view.value)}
          >
            <span class="dot" style={{ background: busy ? '#b7f04a' : '#4a4a70' }} />
            {t.name}
            {busy > 0 && <span class="tag">{texts.runningTag(busy)}</span>}
            {waiting > 0 && <span class="tag">{texts.approvalsTag(waiting)}</span>}
            {count > 0 && (
              <span class="badge" data-testid="unread">
                {count}
              </span>
            )}
          </button>
        );
      })}
      {team && view.value !== 'home' && (
        <>
          <div class="label">
            {texts.membersLabel(team.name)}
            <button class="link" onClick={() => store.actions.editMember(team.id, newSidebarMember())}>
              {texts.addMember}
            </button>
          </div>
          {(team.agents ?? []).length === 0 && <div class="muted">{texts.noMembers}</div>}
          {(team.agents ?? []).map((m) => {
            const st = status.value[`${team.id}/${m.id}`];
            const codex = m.provider === 'codex';
            const model = shownModel(m, st?.model, codexDefault?.model);
            const effort = m.effort || (codex ? codexDefault?.effort : '') || 'auto';
            return (
              <div
                key={m.id}
                class={`member${selectedMember.value === m.id && view.value === 'chat' ? ' on' : ''}`}
                data-testid="member-row"
                title={texts.memberTip(codex, model, effort)}
                onClick={() => store.actions.open(team.id, m.id, 'chat')}
              >
                <span class={`dot${st?.running ? ' blink glow' : ''}`} style={{ background: m.color || '#aab' }} />
                {m.name}
                {m.id === team.boss_id && <span class="tag">{texts.bossTag}</span>}
                {m.isolated && (
                  <span class="tag" title={texts.isolatedTip}>
                    {texts.isolatedTag}
                  </span>
                )}
                {(st?.queued ?? 0) > 0 && (
                  <span class="tag" title={texts.queueTip(st!.queued!)}>
                    {texts.queueTag(st!.queued!)}
                  </span>
                )}
                <button
                  class="link gear"
                  title={texts.edit}
                  onClick={(event) => {
                    event.stopPropagation();
                    store.actions.editMember(team.id, m);
                  }}
                >
                  {texts.gear}
                </button>
                <div class="muted small">
                  {codex ? 'GPT' : 'Claude'} · {model} · {effort}
                </div>
              </div>
            );
          })}
          <button class="entry" data-testid="pause" onClick={() => store.actions.togglePaused(team.id).catch(() => {})}>
            {paused.value.includes(team.id) ? texts.resumeTeam : texts.pauseTeam}
          </button>
        </>
      )}
      <div class="label" />
      {navOrder.map((v) => (
        <button key={v} class={`entry${view.value === v ? ' on' : ''}`} onClick={() => store.actions.setView(v)}>
          {texts.nav[v]}
        </button>
      ))}
      <UpdateWidget store={store} running={Object.values(status.value).filter((s) => s.running).length} />
    </nav>
  );
}
