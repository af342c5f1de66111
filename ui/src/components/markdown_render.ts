import taskLists from '@hackmd/markdown-it-task-lists';
import MarkdownIt from 'markdown-it';
import footnote from 'markdown-it-footnote';

// GitHub-flavoured Markdown: tables and strikethrough are markdown-it's own, autolinks come
// from linkify, task lists and footnotes from plugins. Raw HTML stays text: member, tool and
// file output reaches the DOM only as escaped output, and markdown-it's link check already
// refuses javascript: and similar schemes.
const md = new MarkdownIt({ html: false, linkify: true }).use(footnote).use(taskLists);

/** Markdown as HTML that is safe to put into the page. */
export function renderMarkdown(text: string): string {
  return md.render(text);
}
