import { batch, signal, type Signal } from '@preact/signals';
import { failureText } from '../format';
import { exactNumbers } from '../transport/exact_json';
import { newestOnly, type BrowserDeps } from './browser_deps';
import { resultShape, type ResultShape } from './result_shape';

/**
 * What the SQL, Redis and MongoDB browsers share: one error line that every failing step
 * writes, the connection test's line, answers of which only the newest counts, and a command
 * text run into a result.
 */
export function createBrowserBase({ api, team, conn }: BrowserDeps) {
  const error = signal('');
  const testText = signal('');
  /** Set while the newest connection test failed: the server or file could not be reached. */
  const unreached = signal(false);
  const newest = newestOnly();

  const fail = (reason: unknown) => (error.value = failureText(reason));

  /** Tests the connection: the server's line, or none and the failure in the error line. */
  function test(): void {
    const current = newest.start('test');
    unreached.value = false;
    api.dbTest(team, conn).then(
      (text) => current() && (testText.value = String(text ?? '')),
      (reason) => {
        if (!current()) return;
        batch(() => {
          testText.value = '';
          unreached.value = true;
          fail(reason);
        });
      },
    );
  }

  /** Runs a command text and shows what it answered in `result`; false when it failed. */
  async function exec(text: string, result: Signal<ResultShape | null>): Promise<boolean> {
    batch(() => {
      error.value = '';
      result.value = null;
    });
    try {
      result.value = resultShape(exactNumbers(await api.dbExec(team, conn, text)));
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    }
  }

  return { error, testText, unreached, newest, fail, test, exec };
}
