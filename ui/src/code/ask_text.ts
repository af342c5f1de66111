import { texts } from '../texts';

/** The most a member is handed of a selection or of a terminal's screen, in characters. */
const askCharLimit = 6000;
/** Screen lines taken from the terminal when nothing is selected. */
export const askScreenLines = 60;

/** The editor's main selection: its text and its first and last line numbers (1-based). */
export interface CodeSelection {
  text: string;
  fromLine: number;
  toLine: number;
}

const fence = '```';

// Characters, not UTF-16 units: a cut through a surrogate pair would hand the member a broken
// character.
function firstChars(text: string, count: number): string {
  const chars = Array.from(text);
  return chars.length <= count ? text : chars.slice(0, count).join('');
}

function lastChars(text: string, count: number): string {
  const chars = Array.from(text);
  return chars.length <= count ? text : chars.slice(chars.length - count).join('');
}

/** The chat draft that asks a member about a file, or about the selected part of it. */
export function codeAskText(instruction: string, path: string, selection: CodeSelection | null): string {
  const ask = instruction.trim() || texts.codeAskDefault;
  let text = `${ask}\n\n${texts.codeAskFile}${path}`;
  if (selection && selection.text !== '') {
    text += `${texts.codeAskLines(selection.fromLine, selection.toLine)}\n${fence}\n${firstChars(selection.text, askCharLimit)}\n${fence}`;
  }
  return text;
}

/**
 * What of a terminal goes to the chat: the selection, else the given screen lines with their
 * trailing blanks removed; long runs of empty lines shrink to one and the ends are trimmed.
 */
export function terminalExcerpt(selection: string, screenLines: string[]): string {
  const raw = selection !== '' ? selection : screenLines.map((line) => line.replace(/\s+$/, '')).join('\n');
  return raw.replace(/\n{3,}/g, '\n\n').trim();
}

/** The chat draft that asks a member about a terminal's output. */
export function terminalAskText(excerpt: string): string {
  return `${texts.termAskText}\n\n${fence}\n${lastChars(excerpt, askCharLimit)}\n${fence}`;
}
