import { formatCount, formatTime } from '../format';
import { texts } from '../texts';
import type { UsageLimit } from '../types';

export type Provider = 'claude' | 'codex';

/** One login of a provider as `auth_status` reports it; `id` is empty for the machine's own login. */
export interface AccountAuth {
  id: string;
  name?: string;
  active?: boolean;
  logged_in?: boolean;
  account?: string | null;
  plan?: string | null;
  method?: string | null;
  detail?: string | null;
  limit?: UsageLimit | null;
}

/** One provider tool in the `auth_status` answer. */
export interface ProviderAuth {
  installed?: boolean;
  version?: string | null;
  path?: string | null;
  accounts?: AccountAuth[];
}

export type AuthAnswer = Partial<Record<Provider, ProviderAuth>>;

export type CardState = 'unknown' | 'missing' | 'notReady' | 'ready';

/** The provider card's state; `auth` is undefined until `auth_status` has answered. */
export function cardState(auth: ProviderAuth | undefined): CardState {
  if (!auth) return 'unknown';
  if (!auth.installed) return 'missing';
  return auth.accounts?.some((a) => a.active && a.logged_in) ? 'ready' : 'notReady';
}

/** The line under an account's name: who is logged in and how, or that nobody is. */
export function accountDetail(provider: Provider, account: AccountAuth): string {
  if (!account.logged_in) return texts.acNotLoggedIn;
  if (provider === 'codex') {
    if (account.method === 'chatgpt') return texts.acCodexChatgpt;
    if (account.method === 'api_key') return texts.acCodexApiKey;
    return account.detail ?? '';
  }
  let line = account.account ?? '';
  if (account.plan) line += texts.acDetailSeparator + (texts.acPlans[account.plan] ?? account.plan);
  if (account.method === 'console') line += texts.acApiSuffix;
  // Without an e-mail address the line would start with a separator.
  return line.startsWith(texts.acDetailSeparator) ? line.slice(texts.acDetailSeparator.length) : line;
}

/** The usage-limit mark of an account, with the reset time when it is known; "" when not limited. */
export function limitMark(account: AccountAuth): string {
  if (!account.limit) return '';
  const resets = account.limit.resets_at;
  return texts.acLimited + (typeof resets === 'number' ? texts.acResets(formatTime(resets)) : '');
}

/** The question asked before logging an account out. */
export function logoutQuestion(provider: Provider, accountId: string): string {
  const names = texts.acProviders[provider];
  return accountId ? texts.acLogoutBackupAsk(names.name) : texts.acLogoutMainAsk(names.name, names.tool);
}

/** A member's accumulated tokens (and cost, when above 0); "–" before it has used any. */
export function tokenText(usage: Record<string, unknown> | undefined): string {
  const number = (key: string) => (typeof usage?.[key] === 'number' ? (usage[key] as number) : 0);
  const tokens = number('input_tokens') + number('output_tokens');
  const cost = number('cost_usd');
  if (tokens === 0 && cost <= 0) return texts.acNoUsage;
  return texts.acTokens(formatCount(tokens), cost > 0 ? cost.toFixed(2) : null);
}
