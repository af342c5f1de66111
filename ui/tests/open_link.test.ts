import { afterEach, describe, expect, it, vi } from 'vitest';
import { openLink } from '../src/transport/framework';

// Outside the desktop window (the page host, a plain browser) a link from a member's output
// reaches the browser's own window.open; only web and mail addresses may get there.
describe('openLink outside the window', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['https://example.com/docs', true],
    ['http://localhost:3000/', true],
    ['HTTPS://EXAMPLE.COM', true],
    ['mailto:owner@example.com', true],
    ['javascript:alert(1)', false],
    [' JavaScript:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['file:///etc/passwd', false],
    ['vbscript:msgbox(1)', false],
    ['/settings', false],
    ['', false],
  ])('%j opens a tab: %s', (url, opens) => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    openLink(url);
    expect(open.mock.calls).toEqual(opens ? [[url, '_blank', 'noopener,noreferrer']] : []);
  });
});
