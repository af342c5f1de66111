import { useState } from 'preact/hooks';
import { texts } from '../texts';
import { accountDetail, cardState, limitMark, type AccountAuth, type Provider, type ProviderAuth } from './auth_display';

/** What a card asks of the view: the native account operations. */
export interface CardActions {
  act: (provider: Provider, action: string, account: string) => void;
  choose: (provider: Provider, account: string) => void;
  remove: (provider: Provider, account: AccountAuth) => void;
  /** Adds a backup account and logs it in; resolves false when it could not be added. */
  add: (provider: Provider, name: string) => Promise<boolean>;
}

const colours: Record<Provider, string> = { claude: '#ff8a4f', codex: '#38e0c8' };
const stateTexts = {
  unknown: texts.acUnknown,
  missing: texts.acNotInstalled,
  notReady: texts.acNotReady,
  ready: texts.acReady,
};

function AccountRow({ provider, account, actions }: { provider: Provider; account: AccountAuth; actions: CardActions }) {
  const labels = texts.acProviders[provider];
  const main = account.id === '';
  const mark = limitMark(account);
  return (
    <div class="ac-account" data-testid="account-row">
      <input
        type="radio"
        name={`active-${provider}`}
        title={texts.acUseAccountTip}
        checked={Boolean(account.active)}
        disabled={!account.logged_in}
        onChange={() => actions.choose(provider, account.id)}
      />
      <div class="ac-account-text">
        <div>
          <span class="ac-account-name">{account.name}</span>
          {account.active && <span class="ac-tag">{texts.acActive}</span>}
          {mark && <span class="ac-tag ac-limited">{mark}</span>}
        </div>
        <div class={account.logged_in ? 'muted small' : 'ac-warn small'}>{accountDetail(provider, account)}</div>
      </div>
      <div class="ac-account-buttons">
        {account.logged_in ? (
          <>
            {main && <button onClick={() => actions.act(provider, 'login', '')}>{texts.acSwitchAccount}</button>}
            <button onClick={() => actions.act(provider, 'logout', account.id)}>{texts.acLogout}</button>
          </>
        ) : (
          <>
            <button onClick={() => actions.act(provider, 'login', account.id)}>{main ? labels.login : texts.acLogin}</button>
            <button onClick={() => actions.act(provider, 'login_api', account.id)}>{labels.loginApi}</button>
          </>
        )}
        {!main && (
          <button title={texts.acRemoveTip} onClick={() => actions.remove(provider, account)}>
            {texts.acRemove}
          </button>
        )}
      </div>
    </div>
  );
}

function AddBackup({ provider, actions }: { provider: Provider; actions: CardActions }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const ready = name.trim() !== '';
  async function add() {
    if (!ready) return;
    // The typed name stays when the account could not be added.
    if (await actions.add(provider, name.trim())) {
      setOpen(false);
      setName('');
    }
  }
  if (!open) return <button onClick={() => setOpen(true)}>{texts.acAddBackup}</button>;
  return (
    <div class="ac-add">
      <input
        value={name}
        placeholder={texts.acBackupPlaceholder}
        onInput={(event) => setName(event.currentTarget.value)}
        onKeyDown={(event) => event.key === 'Enter' && void add()}
      />
      <button disabled={!ready} onClick={() => void add()}>
        {texts.acAddAndLogin}
      </button>
      <button
        onClick={() => {
          setOpen(false);
          setName('');
        }}
      >
        {texts.acCancel}
      </button>
    </div>
  );
}

/** One provider tool: whether it is installed and ready, and its logins. */
export function ProviderCard({ provider, auth, actions }: { provider: Provider; auth: ProviderAuth | undefined; actions: CardActions }) {
  const state = cardState(auth);
  const colour = state === 'ready' ? colours[provider] : 'var(--muted)';
  return (
    <section class="ac-card" data-testid={`provider-${provider}`}>
      <header class="ac-card-head">
        <span class="ac-dot" style={{ background: colour }} />
        <strong>{texts.acProviders[provider].title}</strong>
        <span class={`ac-state ${state}`} data-testid="provider-state">
          {stateTexts[state]}
        </span>
      </header>
      {auth?.installed && <div class="muted small">{texts.acToolLine(auth.version ?? '', auth.path ?? '')}</div>}
      {state === 'missing' && <button onClick={() => actions.act(provider, 'install', '')}>{texts.acInstall}</button>}
      {auth?.installed && (
        <>
          {(auth.accounts ?? []).map((account) => (
            <AccountRow key={account.id} provider={provider} account={account} actions={actions} />
          ))}
          <AddBackup provider={provider} actions={actions} />
        </>
      )}
      <p class="muted small">{texts.acCardNote(texts.acRefresh)}</p>
    </section>
  );
}
