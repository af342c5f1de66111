import { useEffect, useRef, useState } from 'preact/hooks';
import type { ModelList } from '../components/ModelPicker';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog } from '../transport/framework';
import type { AccountAuth, AuthAnswer, Provider } from './auth_display';
import { logoutQuestion } from './auth_display';
import { MemberModels } from './MemberModels';
import { ProviderCard, type CardActions } from './ProviderCard';
import './accounts.css';

const providers: readonly Provider[] = ['claude', 'codex'];

/** The provider tools with their login accounts, failover, and the shown project's models. */
export function AccountsView({ store }: { store: Store }) {
  const [auth, setAuth] = useState<AuthAnswer | null>(null);
  const [models, setModels] = useState<ModelList | null>(store.models.value);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; failed: boolean } | null>(null);
  // Only the newest refresh may fill the view: an older answer may predate a change.
  const ticket = useRef(0);
  useEffect(() => () => void ticket.current++, []);

  async function refresh(): Promise<void> {
    const mine = ++ticket.current;
    const current = () => mine === ticket.current;
    setBusy(true);
    await store.api.authStatus().then(
      (answer: AuthAnswer) => current() && answer && typeof answer === 'object' && setAuth(answer),
      () => {},
    );
    await store.api.listModels().then(
      (answer: ModelList) => current() && answer && typeof answer === 'object' && setModels(answer),
      () => {},
    );
    if (current()) setBusy(false);
  }

  const settings = store.config.value.settings ?? {};
  const accounts = Array.isArray(settings.accounts) ? settings.accounts.length : 0;
  useEffect(() => {
    void refresh();
  }, [store.limits.value.length, settings.active_claude ?? '', settings.active_codex ?? '', accounts]);

  async function act(provider: Provider, action: string, account: string): Promise<void> {
    if (action === 'logout' && !(await confirmDialog(logoutQuestion(provider, account)))) return;
    await store.api.authAction(provider, action, account).then(
      (text: unknown) => setMessage({ text: typeof text === 'string' ? text : '', failed: false }),
      (error) => setMessage({ text: failureText(error), failed: true }),
    );
    if (action === 'logout') void refresh();
  }

  const actions: CardActions = {
    act: (provider, action, account) => void act(provider, action, account),
    choose: (provider, account) => store.api.setActiveAccount(provider, account).then(refresh, () => {}),
    async remove(_provider, account: AccountAuth) {
      if (!(await confirmDialog(texts.acRemoveAsk(account.name ?? '')))) return;
      await store.api.removeAccount(account.id).then(refresh, () => {});
    },
    async add(provider, name) {
      let id: string;
      try {
        const created: { id?: unknown } = await store.api.addAccount(provider, name);
        id = typeof created?.id === 'string' ? created.id : '';
      } catch {
        return false;
      }
      if (id) void act(provider, 'login', id);
      void refresh();
      return true;
    },
  };

  const failover = settings.auto_failover !== false;
  const team = store.shown.value;
  return (
    <div class="ac-view" data-testid="accounts-view">
      <header class="ac-head">
        <h1>{texts.acTitle}</h1>
        <button disabled={busy} onClick={() => void refresh()} data-testid="refresh">
          {busy ? texts.acChecking : texts.acRefresh}
        </button>
        {message && (
          <span class={message.failed ? 'error' : 'muted'} data-testid="account-message">
            {message.text}
          </span>
        )}
      </header>
      <label class="ac-failover">
        <input
          type="checkbox"
          checked={failover}
          onChange={(event) => {
            const config = store.config.value;
            const next = { ...config, settings: { ...config.settings, auto_failover: event.currentTarget.checked } };
            store.actions.saveConfig(next).catch(() => {});
          }}
        />
        {texts.acFailover}
      </label>
      <div class="ac-cards">
        {providers.map((provider) => (
          <ProviderCard key={provider} provider={provider} auth={auth?.[provider]} actions={actions} />
        ))}
      </div>
      {team && <MemberModels store={store} team={team} models={models} />}
    </div>
  );
}
