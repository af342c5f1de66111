import type { Api } from '../api';

/** What every browser of one connection needs from outside. */
export interface BrowserDeps {
  api: Api;
  /** The project id. */
  team: string;
  /** The connection id. */
  conn: string;
  /** Asks the owner a yes/no question. */
  confirm: (text: string) => Promise<boolean>;
}

/**
 * Numbers the requests of one kind so that only the answer to the newest counts: the owner may
 * click on before an earlier answer arrives, and that answer must not overwrite the later state.
 */
export function newestOnly() {
  const counters = new Map<string, number>();
  return {
    /** Starts a request of `kind`; the returned check tells whether it is still the newest. */
    start(kind: string): () => boolean {
      const ticket = (counters.get(kind) ?? 0) + 1;
      counters.set(kind, ticket);
      return () => counters.get(kind) === ticket;
    },
  };
}
