import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../src/components/markdown_render';

describe('markdown', () => {
  it('renders the GitHub extensions', () => {
    const html = renderMarkdown(
      ['| a | b |', '|---|---|', '| 1 | 2 |', '', '- [x] done', '- [ ] open', '', '~~old~~ see https://example.com[^1]', '', '[^1]: note'].join('\n'),
    );
    const page = document.createElement('div');
    page.innerHTML = html;
    expect(page.querySelectorAll('td')).toHaveLength(2);
    expect([...page.querySelectorAll<HTMLInputElement>('input[type=checkbox]')].map((box) => [box.checked, box.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(page.querySelector('s')?.textContent).toBe('old');
    expect(page.querySelector('a[href="https://example.com"]')).not.toBeNull();
    expect(page.querySelector('.footnotes')?.textContent).toContain('note');
  });

  it('keeps raw HTML and script links as text', () => {
    const page = document.createElement('div');
    page.innerHTML = renderMarkdown('<script>x()</script> <b onclick="y()">b</b> [go](javascript:alert(1)) - [ ] <img src=x>');
    expect(page.querySelector('script, b, img')).toBeNull();
    expect(page.querySelector('a')).toBeNull();
    expect(page.textContent).toContain('<script>');
  });

  it('loads no image from elsewhere: a remote image is a link to it, an inline data image stays', () => {
    const page = document.createElement('div');
    page.innerHTML = renderMarkdown(
      [
        '![build chart](https://tracker.example/c.png "weekly") and ![](http://127.0.0.1:9/x.gif) and ![local](docs/shot.png)',
        '',
        '[![badge](https://img.example/b.svg)](https://ci.example/run)',
        '',
        '![dot](data:image/png;base64,iVBORw0KGgo=)',
      ].join('\n'),
    );
    expect([...page.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual(['data:image/png;base64,iVBORw0KGgo=']);
    expect([...page.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.textContent, a.getAttribute('title')])).toEqual([
      ['https://tracker.example/c.png', 'build chart', 'weekly'],
      ['http://127.0.0.1:9/x.gif', 'http://127.0.0.1:9/x.gif', null],
      ['docs/shot.png', 'local', null],
      ['https://ci.example/run', 'badge', null],
    ]);
  });
});
