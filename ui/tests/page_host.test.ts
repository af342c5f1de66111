import { describe, expect, it } from 'vitest';
import { readLines, takePageHostToken } from '../src/transport/page_host';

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
