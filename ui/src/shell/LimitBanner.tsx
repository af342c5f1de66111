import type { Store } from '../store';
import { texts } from '../texts';
import { formatTime } from '../room/timeline';

const providerName = (provider: string) => (provider === 'codex' ? 'ChatGPT' : 'Claude');
const otherProvider = (provider: string) => (provider === 'codex' ? 'claude' : 'codex');

/** One row per active usage limit, with the ways out of it. */
export function LimitBanner({ store, overview }: { store: Store; overview: boolean }) {
  const limits = store.limits.value;
  if (limits.length === 0) return null;
  const accounts = ((store.config.value.settings as { accounts?: { id: string; name: string }[] } | undefined)?.accounts ?? []);
  const shown = overview ? null : store.shown.value;
  return (
    <div class="limit-banner" data-testid="limit-banner">
      {limits.map((limit) => {
        const account = limit.account ? (accounts.find((a) => a.id === limit.account)?.name ?? limit.account) : texts.mainAccount;
        let backlog = 0;
        for (const team of store.teams.value) {
          for (const member of team.agents ?? []) {
            if ((member.provider ?? 'claude') === limit.provider) backlog += store.status.value[`${team.id}/${member.id}`]?.queued ?? 0;
          }
        }
        const movable = shown && (shown.agents ?? []).some((m) => (m.provider ?? 'claude') === limit.provider);
        const other = otherProvider(limit.provider);
        return (
          <div key={`${limit.provider}/${limit.account ?? ''}`} class="limit-row">
            {texts.limitTitle(providerName(limit.provider), account)}
            {limit.resets_at ? texts.limitResets(formatTime(limit.resets_at)) : ''}
            {backlog > 0 && (
              <>
                {texts.limitBacklog(backlog)}
                <span class="muted">{texts.limitKept}</span>
              </>
            )}
            <button onClick={() => store.actions.quietly((api) => api.retryLimit(limit.provider))}>{texts.retry}</button>
            <button onClick={() => store.actions.setView('accounts')}>{texts.switchAccount}</button>
            {movable && shown && (
              <button
                title={texts.moveMembersTip}
                onClick={() => store.actions.quietly((api) => api.switchTeamProvider(shown.id, limit.provider, other))}
              >
                {texts.moveMembers(providerName(limit.provider), shown.name, providerName(other))}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
