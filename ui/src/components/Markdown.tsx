import MarkdownIt from 'markdown-it';
import { openLink } from '../transport/framework';

// Raw HTML stays text: member, tool and file output reaches the DOM only as markdown-it's
// escaped output, and its link check already refuses javascript: and similar schemes.
const md = new MarkdownIt({ html: false, linkify: true });

/** Markdown as HTML; links leave the page only through the framework's opener. */
export function Markdown({ text, class: className }: { text: string; class?: string }) {
  return (
    <div
      class={`markdown ${className ?? ''}`}
      onClick={(event) => {
        const link = (event.target as HTMLElement).closest?.('a');
        if (!link) return;
        event.preventDefault();
        const href = link.getAttribute('href');
        if (href) openLink(href);
      }}
      dangerouslySetInnerHTML={{ __html: md.render(text) }}
    />
  );
}
