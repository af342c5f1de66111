import { texts } from '../texts';

/** One provider's entry of the `auth_status` answer, as far as the welcome screen reads it. */
export interface ProviderAuth {
  installed?: boolean;
  version?: string | null;
  accounts?: { logged_in?: boolean }[];
}

/** The `auth_status` answer: one entry per provider. */
export type AuthAnswer = Partial<Record<'claude' | 'codex', ProviderAuth>>;

/** One row of the machine set-up list: its mark, its line and the action it offers, if any. */
export interface SetupRow {
  mark: string;
  line: string;
  action: 'install' | 'login' | null;
}

/** A provider is ready when it is installed and one of its accounts is logged in. */
export function providerReady(auth: ProviderAuth | undefined): boolean {
  return Boolean(auth?.installed && auth.accounts?.some((a) => a.logged_in));
}

/** The row of a provider; `answer` is null until the first `auth_status` answer arrives. */
export function providerRow(answer: AuthAnswer | null, provider: 'claude' | 'codex', hint: string): SetupRow {
  if (!answer) return { mark: texts.welcomeUnknownMark, line: texts.welcomeChecking, action: null };
  const auth = answer[provider];
  if (providerReady(auth)) return { mark: texts.welcomeReadyMark, line: texts.welcomeReady(auth?.version ?? ''), action: null };
  if (auth?.installed) return { mark: texts.welcomeMissingMark, line: texts.welcomeNotLoggedIn, action: 'login' };
  return { mark: texts.welcomeMissingMark, line: texts.welcomeNotInstalled(hint), action: 'install' };
}

/** The row of git: undefined while unknown, null when missing, else the version text. */
export function gitRow(git: string | null | undefined): SetupRow {
  if (git === undefined) return { mark: texts.welcomeUnknownMark, line: texts.welcomeChecking, action: null };
  if (git === null) return { mark: texts.welcomeMissingMark, line: texts.welcomeNoGit, action: 'install' };
  return { mark: texts.welcomeReadyMark, line: git, action: null };
}
