import { describe, expect, it } from 'vitest';
import { texts } from '../src/texts';
import { pageHostBackend, readLines, takePageHostToken } from '../src/transport/page_host';

function streamOf(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
  });
}

function split(bytes: Uint8Array, cuts: number[]): Uint8Array[] {
  const chunks: Uint8Array[] = [];
  let start = 0;
  for (const cut of [...cuts, bytes.length]) {
    chunks.push(bytes.slice(start, cut));
    start = cut;
  }
  return chunks;
}

describe('readLines', () => {
  const text = '{"stream":"open"}\n{"id":1,"ok":true,"value":"สถานะ"}\n\n{"event":"tick","payload":[1,2]}\n';
  const bytes = new TextEncoder().encode(text);
  const expected = [{ stream: 'open' }, { id: 1, ok: true, value: 'สถานะ' }, { event: 'tick', payload: [1, 2] }];

  const chunkings: Array<[string, Uint8Array[]]> = [
    ['one chunk', [bytes]],
    ['byte by byte, Thai letters split inside', split(bytes, Array.from({ length: bytes.length - 1 }, (_, i) => i + 1))],
    ['cut right after each newline', split(bytes, [18, 57, 58])],
    ['cut right before each newline', split(bytes, [17, 56, 57])],
    ['empty chunks in between', [new Uint8Array(), ...split(bytes, [5, 5, 40]), new Uint8Array()]],
  ];

  it.each(chunkings)('reads every message once, in order: %s', async (_name, chunks) => {
    const lines: unknown[] = [];
    await readLines(streamOf(chunks), (line) => lines.push(line));
    expect(lines).toEqual(expected);
  });

  it('reads a line of megabytes that comes in many chunks whole, and the messages around it', async () => {
    // 3 bytes a letter and chunks of 65,536 bytes: letters are cut at almost every boundary.
    const value = 'ข้อมูลแถวที่ '.repeat(120_000);
    const stream = new TextEncoder().encode(
      `{"event":"before","payload":1}\n{"id":7,"ok":true,"value":${JSON.stringify(value)}}\n{"event":"after","payload":2}\n`,
    );
    expect(stream.length).toBeGreaterThan(4_000_000);
    const cuts = Array.from({ length: Math.floor(stream.length / 65_536) }, (_, i) => (i + 1) * 65_536);
    const lines: unknown[] = [];
    await readLines(streamOf(split(stream, cuts)), (line) => lines.push(line));
    expect(lines).toHaveLength(3);
    expect(lines[0]).toEqual({ event: 'before', payload: 1 });
    expect((lines[1] as { value: string }).value === value).toBe(true);
    expect(lines[2]).toEqual({ event: 'after', payload: 2 });
  });

  it('drops a line the stream ends in the middle of', async () => {
    const lines: unknown[] = [];
    await readLines(streamOf([new TextEncoder().encode('{"event":"whole","payload":1}\n{"id":3,"ok":tr')]), (line) => lines.push(line));
    expect(lines).toEqual([{ event: 'whole', payload: 1 }]);
  });
});

describe('takePageHostToken', () => {
  it('takes the token from the fragment once, hides it, and keeps it for reloads', () => {
    window.sessionStorage.clear();
    window.happyDOM.setURL('http://127.0.0.1:4321/#token=0a1b2c');
    expect(takePageHostToken(window)).toBe('0a1b2c');
    expect(window.location.hash).toBe('');
    expect(window.location.href).toBe('http://127.0.0.1:4321/');

    window.happyDOM.setURL('http://127.0.0.1:4321/');
    expect(takePageHostToken(window)).toBe('0a1b2c');
  });

  it('finds none on a page that did not come from the page host', () => {
    window.sessionStorage.clear();
    window.happyDOM.setURL('http://127.0.0.1:1420/');
    expect(takePageHostToken(window)).toBeNull();
  });
});

describe('pageHostBackend calls', () => {
  it('sends each call only after the one before it was acknowledged, so they reach the host in order', async () => {
    const started: string[] = [];
    const acknowledge: Array<() => void> = [];
    const fetcher = ((_url: string, init: { body: string }) => {
      started.push(JSON.parse(init.body).args.data);
      return new Promise<Response>((resolve) => acknowledge.push(() => resolve(new Response('', { status: 202 }))));
    }) as unknown as typeof fetch;
    const backend = pageHostBackend('token', () => {}, fetcher);

    const sends = ['e', 'c', 'h', 'o'].map((data, id) => backend.send({ id, cmd: 'term_write', args: { id: 't', data } }));
    await Promise.resolve();
    expect(started).toEqual(['e']);
    for (let i = 0; i < 4; i++) {
      acknowledge[i]();
      await sends[i];
      await Promise.resolve();
    }
    expect(started).toEqual(['e', 'c', 'h', 'o']);
  });

  it('lets the next call leave after one that failed, and reports the failure to its own caller', async () => {
    const statuses = [400, 202];
    const fetcher = (() =>
      Promise.resolve(new Response('bad call', { status: statuses.shift() }))) as unknown as typeof fetch;
    const backend = pageHostBackend('token', () => {}, fetcher);
    const first = backend.send({ id: 1, cmd: 'x', args: {} });
    const second = backend.send({ id: 2, cmd: 'y', args: {} });
    await expect(first).rejects.toThrow('bad call');
    await expect(second).resolves.toBeUndefined();
  });

  it('names a refusal that came without a text, so the page never shows an empty error', async () => {
    const fetcher = (() => Promise.resolve(new Response('', { status: 503 }))) as unknown as typeof fetch;
    const backend = pageHostBackend('token', () => {}, fetcher);
    await expect(backend.send({ id: 1, cmd: 'x', args: {} })).rejects.toThrow(texts.callRefused(503));
  });
});
