#!/usr/bin/env python3
"""Makes the small fallback font the page carries, for the characters of its own texts that a
stock Debian desktop cannot draw.

A stock Debian 12 desktop has DejaVu (through fontconfig) and Symbola (recommended by every
desktop task); Thai comes only with a Thai-language installation. So the page carries:

  - the Thai block, regular and bold, from Noto Sans Thai;
  - every other character of ui/src that neither DejaVu Sans, DejaVu Sans Mono nor Symbola
    has (today only the fullwidth plus), from Noto Sans CJK.

Writes ui/public/fonts/*.woff2 with the fonts' licence and ui/src/fonts.css, which declares
them as the family 'Velmora Fallback' with their exact character ranges. Run it again after a
text gains a character; it fetches the Debian packages it reads into a scratch folder and
installs nothing.

    python3 scripts/page-fonts.py
"""

import glob
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONTS_OUT = os.path.join(ROOT, 'ui', 'public', 'fonts')
CSS_OUT = os.path.join(ROOT, 'ui', 'src', 'fonts.css')
PACKAGES = ['fonts-dejavu-core', 'fonts-symbola', 'fonts-noto-core', 'fonts-noto-cjk', 'python3-fonttools', 'python3-brotli']

THAI = range(0x0E00, 0x0E80)
# Shaping draws a lone Thai mark on a dotted circle; zero-width joiners steer line breaks.
THAI_HELPERS = [0x25CC, 0x200B, 0x200C, 0x200D]


def unpack(scratch):
    subprocess.run(['apt-get', 'download', *PACKAGES], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
    tree = os.path.join(scratch, 'root')
    for deb in glob.glob(os.path.join(scratch, '*.deb')):
        subprocess.run(['dpkg-deb', '-x', deb, tree], check=True)
    sys.path.insert(0, os.path.join(tree, 'usr', 'lib', 'python3', 'dist-packages'))
    return os.path.join(tree, 'usr', 'share')


def page_characters():
    found = set()
    for path in glob.glob(os.path.join(ROOT, 'ui', 'src', '**', '*.*'), recursive=True):
        if path == CSS_OUT:
            continue
        with open(path, encoding='utf-8') as source:
            found.update(ord(c) for c in source.read() if ord(c) > 0x7F)
    return found


def ranges(codes):
    """CSS unicode-range text for a set of code points, runs joined."""
    parts, run = [], []
    for code in sorted(codes):
        if run and code == run[-1] + 1:
            run.append(code)
            continue
        if run:
            parts.append(run)
        run = [code]
    if run:
        parts.append(run)
    return ', '.join(f'U+{r[0]:04X}' if len(r) == 1 else f'U+{r[0]:04X}-{r[-1]:04X}' for r in parts)


def main():
    with tempfile.TemporaryDirectory(prefix='velmora-fonts-') as scratch:
        share = unpack(scratch)
        from fontTools import subset
        from fontTools.ttLib import TTFont

        def cmap(path, number=0):
            return set(TTFont(path, fontNumber=number).getBestCmap())

        stock = set()
        for path in ['fonts/truetype/dejavu/DejaVuSans.ttf', 'fonts/truetype/dejavu/DejaVuSansMono.ttf',
                     'fonts/truetype/ancient-scripts/Symbola_hint.ttf']:
            stock |= cmap(os.path.join(share, path))

        cjk = os.path.join(share, 'fonts/opentype/noto/NotoSansCJK-Regular.ttc')
        missing = {c for c in page_characters() - stock if c not in THAI}
        unreachable = missing - cmap(cjk)
        if unreachable:
            sys.exit('no source font has ' + ', '.join(f'U+{c:04X}' for c in sorted(unreachable)))

        os.makedirs(FONTS_OUT, exist_ok=True)
        for old in glob.glob(os.path.join(FONTS_OUT, '*.woff2')):
            os.remove(old)

        def cut(source, codes, name, number=0):
            options = subset.Options()
            options.flavor = 'woff2'
            options.layout_features = ['*']
            options.hinting = False
            options.font_number = number
            font = subset.load_font(source, options)
            subsetter = subset.Subsetter(options)
            subsetter.populate(unicodes=codes)
            subsetter.subset(font)
            subset.save_font(font, os.path.join(FONTS_OUT, name), options)

        faces = []
        for weight, style in [(400, 'Regular'), (700, 'Bold')]:
            name = f'thai-{weight}.woff2'
            source = os.path.join(share, f'fonts/truetype/noto/NotoSansThai-{style}.ttf')
            cut(source, [*THAI, *THAI_HELPERS], name)
            faces.append((name, weight, ranges(set(THAI) & cmap(source))))
        for weight, style in [(400, 'Regular'), (700, 'Bold')] if missing else []:
            name = f'symbols-{weight}.woff2'
            cut(os.path.join(share, f'fonts/opentype/noto/NotoSansCJK-{style}.ttc'), sorted(missing), name)
            faces.append((name, weight, ranges(missing)))

        # The licence's own text, as Debian records it: the stand-alone "License:" paragraph,
        # each line indented by one space and "." for an empty line.
        with open(os.path.join(share, 'doc/fonts-noto-cjk/copyright'), encoding='utf-8') as copyright_file:
            paragraphs = copyright_file.read().split('\n\n')
        text = next(p for p in paragraphs if p.startswith('License: SIL-1.1\n'))
        licence = '\n'.join('' if line == ' .' else line[1:] for line in text.splitlines()[1:])
        with open(os.path.join(FONTS_OUT, 'OFL.txt'), 'w', encoding='utf-8') as out:
            out.write('Subsets of Noto Sans Thai (Copyright 2016 Google Inc.) and Noto Sans CJK\n'
                      '(Copyright 2014-2021 Adobe), both under the SIL Open Font License, Version 1.1:\n\n')
            out.write(licence.strip() + '\n')

        with open(CSS_OUT, 'w', encoding='utf-8') as css:
            css.write('/* Made by scripts/page-fonts.py: what a stock Debian desktop cannot draw of the page\'s\n'
                      '   texts, carried by the page (licence in /fonts/OFL.txt). First in every font stack. */\n')
            for name, weight, unicode_range in faces:
                css.write('\n@font-face {\n  font-family: \'Velmora Fallback\';\n'
                          f'  src: url(\'/fonts/{name}\') format(\'woff2\');\n'
                          f'  font-weight: {weight};\n'
                          f'  unicode-range: {unicode_range};\n}}\n')
    for name in sorted(os.listdir(FONTS_OUT)):
        print(f'{os.path.getsize(os.path.join(FONTS_OUT, name)):>8}  ui/public/fonts/{name}')


if __name__ == '__main__':
    main()
