import { openLink } from '../transport/framework';
import { renderMarkdown } from './markdown_render';

/** Markdown as HTML; links leave the page only through the framework's opener. */
export function Markdown({ text, class: className, onDblClick }: { text: string; class?: string; onDblClick?: () => void }) {
  return (
    <div
      class={`markdown ${className ?? ''}`}
      onClick={(event) => {
        const link = (event.target as HTMLElement).closest?.('a');
        if (!link) return;
        event.preventDefault();
        const href = link.getAttribute('href');
        // Footnote references jump within the text; everything else opens outside the page.
        if (href && !href.startsWith('#')) openLink(href);
      }}
      onDblClick={onDblClick}
      dangerouslySetInnerHTML={{ __html: renderMarkdown(text) }}
    />
  );
}
