// JSON from the native side read and written without changing a number. A JavaScript number is a
// double: it rounds integers past 2^53 (a 64-bit row key 9007199254740993 would name the row
// 9007199254740992) and forgets that 1.0 was written as a double. Everything else of the page
// keeps reading plain numbers; the data view asks for the exact forms of its answers.

/**
 * A number as the native side wrote it, where a JavaScript number would change it: an integer
 * past 2^53 in either direction, or a whole number written with a fraction or an exponent
 * (a double such as 1.0, -0.0 or 1e+20).
 */
export class ExactNumber {
  constructor(readonly text: string) {}

  /** Written as an integer: no fraction, no exponent. */
  get isInteger(): boolean {
    return /^-?\d+$/.test(this.text);
  }

  toString(): string {
    return this.text;
  }

  /** `JSON.stringify` cannot write a number's own digits, so it writes them as a text. */
  toJSON(): string {
    return this.text;
  }
}

/**
 * Whole doubles as written, by container and member. They stay plain numbers in what the
 * reader answers (a cost of 0.0 is still a number for the rest of the page); `exactNumbers`
 * puts their written form back where the data view needs it.
 */
const wholeDoubles = Symbol('whole doubles');

type Container = (Record<string, unknown> | unknown[]) & { [wholeDoubles]?: [string | number, string][] };

// A number token right after the character that can start a value.
const numberAfterSeparator = /[[:,]\s*(-?\d[\d.eE+-]*)/g;

/** Whether plain reading would change the number `token`. */
function changedByDouble(token: string): boolean {
  const value = Number(token);
  return /^-?\d+$/.test(token) ? !Number.isSafeInteger(value) : Number.isInteger(value);
}

/** Whether some number of the text needs the exact reader (a number inside a text may say yes). */
function needsExactReading(text: string): boolean {
  numberAfterSeparator.lastIndex = 0;
  for (let match; (match = numberAfterSeparator.exec(text)); ) {
    if (changedByDouble(match[1])) return true;
  }
  return false;
}

const controlCharacter = /[\u0000-\u001f]/;
const numberToken = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const literals = [
  ['true', true],
  ['false', false],
  ['null', null],
] as const;

/** One open object or array: its members so far, and the key of the member being read. */
interface Frame {
  container: Record<string, unknown> | unknown[];
  key: string | null;
}

function setMember(container: Record<string, unknown> | unknown[], key: string | null, value: unknown): string | number {
  if (key === null) {
    const array = container as unknown[];
    array.push(value);
    return array.length - 1;
  }
  // A member named __proto__ is a member, as JSON.parse makes it, not the object's prototype.
  if (key === '__proto__') Object.defineProperty(container, key, { value, writable: true, enumerable: true, configurable: true });
  else (container as Record<string, unknown>)[key] = value;
  return key;
}

/** The exact reader: iterative, so nesting as deep as the text has costs no call stack. */
function readExact(text: string): unknown {
  let pos = 0;
  const stack: Frame[] = [];
  const fail = (): never => {
    throw new SyntaxError(`JSON: unexpected ${pos < text.length ? `"${text[pos]}"` : 'end'} at position ${pos}`);
  };
  const skipSpace = () => {
    for (let c = text.charCodeAt(pos); c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09; c = text.charCodeAt(++pos));
  };
  // Texts are found with the engine's own search and, when they hold an escape, read by
  // JSON.parse, so a long text costs what it costs JSON.parse.
  const readString = (): string => {
    const start = pos;
    let end = text.indexOf('"', start + 1);
    let escaped = false;
    for (;;) {
      if (end < 0) return fail();
      let backslashes = 0;
      while (text.charCodeAt(end - 1 - backslashes) === 0x5c) backslashes++;
      if (backslashes > 0) escaped = true;
      if (backslashes % 2 === 0) break;
      end = text.indexOf('"', end + 1);
    }
    pos = end + 1;
    if (escaped) return JSON.parse(text.slice(start, pos)) as string;
    const content = text.slice(start + 1, end);
    if (controlCharacter.test(content)) fail();
    return content;
  };
  const readKey = (): string => {
    skipSpace();
    if (text.charCodeAt(pos) !== 0x22) fail();
    const key = readString();
    skipSpace();
    if (text.charCodeAt(pos++) !== 0x3a) fail();
    return key;
  };

  for (;;) {
    skipSpace();
    let value: unknown;
    let written: string | null = null;
    const c = text.charCodeAt(pos);
    if (c === 0x7b || c === 0x5b) {
      const object = c === 0x7b;
      pos++;
      skipSpace();
      const container = object ? {} : [];
      if (text.charCodeAt(pos) === (object ? 0x7d : 0x5d)) {
        pos++;
        value = container;
      } else {
        stack.push({ container, key: object ? readKey() : null });
        continue;
      }
    } else if (c === 0x22) {
      value = readString();
    } else if (c === 0x2d || (c >= 0x30 && c <= 0x39)) {
      numberToken.lastIndex = pos;
      const token = numberToken.exec(text)?.[0] ?? fail();
      pos += token.length;
      const number = Number(token);
      if (/^-?\d+$/.test(token)) {
        value = Number.isSafeInteger(number) ? number : new ExactNumber(token);
      } else {
        value = number;
        if (Number.isInteger(number)) written = token;
      }
    } else {
      const literal = literals.find(([word]) => text.startsWith(word, pos)) ?? fail();
      pos += literal[0].length;
      value = literal[1];
    }

    // Hand the value to the containers it completes.
    for (;;) {
      const top = stack[stack.length - 1];
      if (!top) {
        skipSpace();
        if (pos !== text.length) fail();
        return value;
      }
      const slot = setMember(top.container, top.key, value);
      if (written !== null) {
        const container = top.container as Container;
        // A symbol member that is not enumerable: invisible to JSON, copies and key lists.
        if (!container[wholeDoubles]) Object.defineProperty(container, wholeDoubles, { value: [] });
        container[wholeDoubles]!.push([slot, written]);
        written = null;
      }
      skipSpace();
      const next = text.charCodeAt(pos++);
      if (next === 0x2c) {
        if (top.key !== null) top.key = readKey();
        break;
      }
      if (next !== (top.key === null ? 0x5d : 0x7d)) fail();
      stack.pop();
      value = top.container;
    }
  }
}

/**
 * Reads a JSON text from the native side: what `JSON.parse` gives, except that an integer past
 * 2^53 becomes an `ExactNumber` instead of another number, and a whole double keeps its written
 * form for `exactNumbers`.
 */
export function readJson(text: string): unknown {
  return needsExactReading(text) ? readExact(text) : JSON.parse(text);
}

/**
 * Puts the written form of every whole double of `value` (as `readJson` read it) back as an
 * `ExactNumber`, in place, and returns `value`: the data view shows 1.0 as 1.0 and sends a
 * double back as a double.
 */
export function exactNumbers<T>(value: T): T {
  const open: unknown[] = [value];
  while (open.length > 0) {
    const item = open.pop();
    if (!item || typeof item !== 'object' || item instanceof ExactNumber) continue;
    const container = item as Container & Record<string | number, unknown>;
    for (const [slot, written] of container[wholeDoubles] ?? []) container[slot] = new ExactNumber(written);
    open.push(...Object.values(container));
  }
  return value;
}

/**
 * Writes a value as JSON as `JSON.stringify(value, null, indent)` does, with every
 * `ExactNumber` written as the number it holds.
 */
export function writeJson(value: unknown, indent = 0): string | undefined {
  const step = ' '.repeat(indent);
  const write = (item: unknown, depth: string): string | undefined => {
    if (item instanceof ExactNumber) return item.text;
    if (item === null || typeof item !== 'object') return JSON.stringify(item);
    const inner = depth + step;
    const open = indent > 0 ? `\n${inner}` : '';
    const close = indent > 0 ? `\n${depth}` : '';
    const separator = indent > 0 ? `,\n${inner}` : ',';
    if (Array.isArray(item)) {
      if (item.length === 0) return '[]';
      return `[${open}${item.map((member) => write(member, inner) ?? 'null').join(separator)}${close}]`;
    }
    if (typeof (item as { toJSON?: unknown }).toJSON === 'function') return JSON.stringify(item);
    const members: string[] = [];
    for (const [key, member] of Object.entries(item)) {
      const written = write(member, inner);
      if (written !== undefined) members.push(JSON.stringify(key) + (indent > 0 ? ': ' : ':') + written);
    }
    return members.length === 0 ? '{}' : `{${open}${members.join(separator)}${close}}`;
  };
  return write(value, '');
}
