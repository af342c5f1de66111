import { texts } from '../texts';
import type { Backend, IncomingMessage, OutgoingMessage } from './messages';
import { parseIncoming } from './messages';

const tokenHeader = 'X-Velmora-Token';
const tokenKey = 'velmora_token';

/**
 * The page host's token: taken from the address's fragment the first time (and the fragment
 * removed, so it is not left in the history), kept in session storage for reloads.
 */
export function takePageHostToken(win: Window): string | null {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(win.location.hash);
  if (match) {
    win.sessionStorage.setItem(tokenKey, match[1]);
    win.history.replaceState(null, '', win.location.pathname + win.location.search);
    return match[1];
  }
  return win.location.protocol === 'http:' ? win.sessionStorage.getItem(tokenKey) : null;
}

const newline = 0x0a;

/**
 * Cuts a byte stream into lines, whatever the chunk boundaries. Each byte is looked at once: a
 * chunk is searched only from where the last line ended, the pieces of an unfinished line wait
 * in a list, and they are joined and decoded once, when the line's end arrives. A line of many
 * megabytes thus costs time in proportion to its size (appending each chunk to the text so far
 * and searching it all again made a 20 MB answer take 14 seconds and a 50 MB one never arrive).
 */
export class LineSplitter {
  private readonly decoder = new TextDecoder();
  private pieces: Uint8Array[] = [];
  private waiting = 0;

  constructor(private readonly onLine: (text: string) => void) {}

  /** Takes the next chunk; calls `onLine` for every line it ends, without the "\n". */
  push(chunk: Uint8Array): void {
    let start = 0;
    for (let end = chunk.indexOf(newline); end >= 0; end = chunk.indexOf(newline, start)) {
      this.onLine(this.decoder.decode(this.join(chunk.subarray(start, end))));
      start = end + 1;
    }
    if (start < chunk.length) {
      this.pieces.push(chunk.subarray(start));
      this.waiting += chunk.length - start;
    }
  }

  private join(last: Uint8Array): Uint8Array {
    if (this.pieces.length === 0) return last;
    const line = new Uint8Array(this.waiting + last.length);
    let at = 0;
    for (const piece of [...this.pieces, last]) {
      line.set(piece, at);
      at += piece.length;
    }
    this.pieces = [];
    this.waiting = 0;
    return line;
  }
}

/**
 * Reads a byte stream of JSON lines into messages, whatever the chunk boundaries; empty lines
 * (the host's keep-alive) are skipped. A line the stream ends in the middle of is dropped: the
 * host sends it whole again on the next stream.
 */
export async function readLines(body: ReadableStream<Uint8Array>, onLine: (line: unknown) => void): Promise<void> {
  const reader = body.getReader();
  const lines = new LineSplitter((text) => {
    const line = text.trim();
    if (line) onLine(parseIncoming(line));
  });
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    lines.push(value);
  }
}

interface StreamControl {
  stream?: 'open' | 'ended';
}

/**
 * The loopback page host: calls are POSTs, and replies and events come, in order, down one
 * streamed response. When the stream breaks it is opened again; when the host says it ended
 * (another tab took over, or the application is closing) or refuses this page (a token from an
 * earlier start), `onEnded` is told and nothing more is sent.
 */
export function pageHostBackend(token: string, onEnded: () => void, fetcher: typeof fetch = fetch): Backend {
  let ended = false;
  const headers = { [tokenHeader]: token, 'Content-Type': 'application/json' };
  let lastSend: Promise<void> = Promise.resolve();

  async function openStream(receive: (message: IncomingMessage) => void, opened: () => void): Promise<void> {
    const response = await fetcher('/__velmora/stream', { method: 'POST', headers, body: '{}' });
    if (response.status === 403 || response.status === 421) ended = true;
    if (!response.ok || !response.body) throw new Error(`${response.status} ${await response.text()}`);
    await readLines(response.body, (line) => {
      const control = (line as StreamControl).stream;
      if (control === 'open') opened();
      else if (control === 'ended') ended = true;
      else receive(line as IncomingMessage);
    });
  }

  return {
    kind: 'page-host',
    start(receive) {
      return new Promise<void>((resolve, reject) => {
        let opened = false;
        const run = async () => {
          while (!ended) {
            try {
              await openStream(receive, () => {
                opened = true;
                resolve();
              });
            } catch (error) {
              console.warn('page stream closed', error);
            }
            if (!ended) await new Promise((wait) => setTimeout(wait, 1000));
          }
          if (!opened) reject(new Error(texts.channelEnded));
          onEnded();
        };
        void run();
      });
    },
    send(message: OutgoingMessage) {
      // The host hands a call to the application's loop before it acknowledges it, but the
      // browser may carry concurrent POSTs on several connections and deliver them in any
      // order: keystrokes typed into a terminal arrived shuffled. Each call therefore leaves
      // only once the one before it has been acknowledged (or has failed).
      const sent = lastSend.then(async () => {
        if (ended) throw new Error(texts.channelEnded);
        const response = await fetcher('/__velmora/call', { method: 'POST', headers, body: JSON.stringify(message) });
        // The host says why in Thai; a refusal without a word (a proxy, an older host) still
        // names its status, so the owner never sees an empty error.
        if (!response.ok) throw new Error((await response.text()).trim() || texts.callRefused(response.status));
      });
      lastSend = sent.catch(() => {});
      return sent;
    },
  };
}
