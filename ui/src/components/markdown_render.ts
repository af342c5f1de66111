import taskLists from '@hackmd/markdown-it-task-lists';
import MarkdownIt from 'markdown-it';
import footnote from 'markdown-it-footnote';
import type { Token } from 'markdown-it';

// GitHub-flavoured Markdown: tables and strikethrough are markdown-it's own, autolinks come
// from linkify, task lists and footnotes from plugins. Raw HTML stays text: member, tool and
// file output reaches the DOM only as escaped output, and markdown-it's link check already
// refuses javascript: and similar schemes.
const md = new MarkdownIt({ html: false, linkify: true }).use(footnote).use(taskLists);

// An image would be fetched the moment the text is shown, telling whoever wrote it that the
// owner is reading (and from where). So only an inline data: image is drawn; any other image
// becomes a link with its description, which the owner may open or not.
const { escapeHtml } = md.utils;

function insideLink(tokens: Token[], index: number): boolean {
  let depth = 0;
  for (let i = index - 1; i >= 0; i--) {
    if (tokens[i].type === 'link_close') depth++;
    else if (tokens[i].type === 'link_open' && depth-- === 0) return true;
  }
  return false;
}

const drawImage = md.renderer.rules.image!;
md.renderer.rules.image = (tokens, index, options, env, self) => {
  const image = tokens[index];
  const source = image.attrGet('src') ?? '';
  if (/^data:/i.test(source)) return drawImage(tokens, index, options, env, self);
  const label = escapeHtml(self.renderInlineAsText(image.children ?? [], options, env) || source);
  // A badge inside a link keeps that link; a second anchor inside it is not valid HTML.
  if (insideLink(tokens, index)) return label;
  const title = image.attrGet('title');
  return `<a href="${escapeHtml(source)}" class="image-link"${title ? ` title="${escapeHtml(title)}"` : ''}>${label}</a>`;
};

/** Markdown as HTML that is safe to put into the page and loads nothing by itself. */
export function renderMarkdown(text: string): string {
  return md.render(text);
}
