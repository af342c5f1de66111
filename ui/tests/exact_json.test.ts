import { describe, expect, it } from 'vitest';
import { desktopBackend } from '../src/transport/desktop';
import { ExactNumber, exactNumbers, readJson, writeJson } from '../src/transport/exact_json';
import { readLines } from '../src/transport/page_host';

// Numbers at the edges of what a double holds, as the native side writes them.
const edges = [
  ['2^53 - 1', '9007199254740991'],
  ['2^53', '9007199254740992'],
  ['2^53 + 1', '9007199254740993'],
  ['-2^63', '-9223372036854775808'],
  ['2^64 - 1', '18446744073709551615'],
  ['whole double', '1.0'],
  ['negative zero double', '-0.0'],
  ['double with exponent', '1e+20'],
  ['large decimal', '123456789012345678901234567890'],
  ['fraction', '4.5'],
  ['small integer', '42'],
] as const;

describe('exact JSON reader and writer', () => {
  it.each(edges)('%s goes through reading and writing unchanged', (_name, written) => {
    const text = `{"n":${written},"list":[${written}]}`;
    const value = exactNumbers(readJson(text));
    expect(writeJson(value)).toBe(text);
  });

  it('keeps plain numbers for everything a double holds, so the rest of the page reads numbers', () => {
    const value = readJson('{"cost_usd":0.0,"big":9007199254740993,"ok":1.0,"n":7,"x":4.5}') as Record<string, unknown>;
    expect(value.cost_usd).toBe(0);
    expect(value.ok).toBe(1);
    expect(value.n).toBe(7);
    expect(value.x).toBe(4.5);
    // An integer no double holds is never a different number.
    expect(value.big).toEqual(new ExactNumber('9007199254740993'));
  });

  it('reads what JSON.parse reads, whatever the path', () => {
    const texts = [
      '{"a":[1,2,{"b":null}],"c":"x\\"y\\u00e9\\n","d":true,"e":false,"__proto__":{"f":1}}',
      '{"s":"a: 1.0, b: [9007199254740993]","t":1.0}',
      '[]',
      '{}',
      ' [ 1 , "2" , [ ] , { } ] ',
    ];
    for (const text of texts) {
      const value = readJson(text);
      expect(JSON.stringify(value)).toBe(JSON.stringify(JSON.parse(text)));
    }
    const own = readJson('{"__proto__":{"f":1},"n":1.0}') as Record<string, unknown>;
    expect(Object.getPrototypeOf(own)).toBe(Object.prototype);
    expect(Object.keys(own)).toEqual(['__proto__', 'n']);
  });

  it('refuses text that is not JSON, as JSON.parse does', () => {
    for (const text of ['{"a":1.0', '{"a":1.0,}', '[1.0 2]', '{"a" 1.0}', '[1.0]x', '["a\nb", 1.0]', '[01, 1.0]']) {
      expect(() => readJson(text), text).toThrow(SyntaxError);
    }
  });

  it('reads nesting deeper than the call stack', () => {
    const depth = 20000;
    const text = '['.repeat(depth) + '1.0' + ']'.repeat(depth);
    let value = readJson(text);
    let levels = 0;
    while (Array.isArray(value)) {
      value = value[0];
      levels++;
    }
    expect(levels).toBe(depth);
  });

  it('writes indented JSON as JSON.stringify does, with exact numbers in place', () => {
    const value = { a: [1, { b: 'x' }], c: {}, d: [], e: undefined, f: null };
    expect(writeJson(value, 2)).toBe(JSON.stringify(value, null, 2));
    expect(writeJson(value)).toBe(JSON.stringify(value));
    const doc = exactNumbers(readJson('{"n":9007199254740993,"d":1.0}'));
    expect(writeJson(doc, 2)).toBe('{\n  "n": 9007199254740993,\n  "d": 1.0\n}');
  });
});

describe('both transports read messages exactly', () => {
  const line = '{"id":1,"ok":true,"value":{"rows":[[9007199254740993,1.0]]}}';
  const exactRows = (message: unknown) => writeJson(exactNumbers((message as { value: unknown }).value));

  it('in the window, where each message comes as its JSON text', async () => {
    let deliver: (message: string) => void = () => {};
    const backend = desktopBackend({ post: () => {}, attach: (receive) => (deliver = receive) });
    const received: unknown[] = [];
    await backend.start((message) => received.push(message));
    deliver(line);
    expect(received.map(exactRows)).toEqual(['{"rows":[[9007199254740993,1.0]]}']);
  });

  it('from the page host, line by line', async () => {
    const received: unknown[] = [];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode(line + '\n'));
        controller.close();
      },
    });
    await readLines(body, (message) => received.push(message));
    expect(received.map(exactRows)).toEqual(['{"rows":[[9007199254740993,1.0]]}']);
  });
});
