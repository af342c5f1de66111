import { describe, expect, it } from 'vitest';
import { languageFor } from '../src/code/editor_languages';

describe('code view: highlighting by file name', () => {
  it('applies file-name rules first, then the first language listing the extension', () => {
    const cases: [string, string | null][] = [
      ['main.ts', 'TypeScript'],
      ['App.tsx', 'TSX'],
      ['lib.rs', 'Rust'],
      ['BUILD', 'Python'],
      ['BUCK', 'Python'],
      ['EXTENSIONS.CONF', 'Asterisk'],
      ['CMakeLists.txt', 'CMake'],
      ['Dockerfile', 'Dockerfile'],
      ['Jenkinsfile', 'Groovy'],
      ['site-nginx.conf', 'Nginx'],
      ['Gemfile', 'Ruby'],
      ['PKGBUILD', 'Shell'],
      ['util.m', 'Mathematica'],
      ['top.v', 'SystemVerilog'],
      ['defs.h', 'C'],
      ['release.sig', 'PGP'],
      ['Notes.MD', null],
      ['LICENSE', null],
      ['settings.conf', null],
    ];
    for (const [name, language] of cases) expect(languageFor(name)?.name ?? null, name).toBe(language);
  });
});
