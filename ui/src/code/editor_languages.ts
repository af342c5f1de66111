import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';

/**
 * The highlighting language of a file name: file-name rules first, then the text after the last
 * "." against each language's extensions (case-sensitive, first in list order wins). Each mode
 * is fetched only when `load()` is first called on it.
 */
export function languageFor(fileName: string): LanguageDescription | null {
  return LanguageDescription.matchFilename(languages, fileName);
}
