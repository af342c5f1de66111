import { Markdown } from '../../components/Markdown';
import { texts } from '../../texts';
import type { Team } from '../../types';
import { isHtml, isImage, projectFileUrl, projectRelative } from './paths';
import type { FileContent } from './shapes';

/** A file opened in the files tab, while and after its content and diff arrive. */
export interface OpenedFile {
  path: string;
  file: FileContent | null;
  diff: string;
  error: string;
  view: 'content' | 'diff';
}

export interface FileViewProps {
  team: Team;
  fsBase: string;
  opened: OpenedFile;
  setView: (view: 'content' | 'diff') => void;
  back: () => void;
  showPreview: (address: string) => void;
  editFile: (path: string) => void;
}

/** One file: its content (text, Markdown or image) or its diff, with the ways to act on it. */
export function FileView({ team, fsBase, opened, setView, back, showPreview, editFile }: FileViewProps) {
  const path = projectRelative(opened.path, team.cwd);
  const { file, diff, error, view } = opened;
  const hasDiff = diff.trim() !== '';
  const text = file && !file.binary ? (file.content ?? '') : null;
  return (
    <div class="insp-file-view">
      <div class="insp-files-head">
        <button class="link" onClick={back}>
          {texts.inspAllFiles}
        </button>
        <code class="insp-path" title={path}>
          {path}
        </code>
      </div>
      <div class="insp-actions">
        {hasDiff && (
          <span class="insp-switch">
            <button class={view === 'content' ? 'on' : ''} onClick={() => setView('content')}>
              {texts.inspContent}
            </button>
            <button class={view === 'diff' ? 'on' : ''} data-testid="diff-switch" onClick={() => setView('diff')}>
              {texts.inspDiff}
            </button>
          </span>
        )}
        {isHtml(path) && <button onClick={() => showPreview(path)}>{texts.inspPreviewFile}</button>}
        {text !== null && <button onClick={() => editFile(path)}>{texts.inspEditFile}</button>}
      </div>
      {error && (
        <div class="error" data-testid="file-error">
          {error}
        </div>
      )}
      {file?.binary &&
        (isImage(path) ? (
          <img class="insp-image" src={projectFileUrl(fsBase, team.id, path)} alt={path} />
        ) : (
          <div class="muted">{texts.inspBinary(Number(file.size ?? 0).toLocaleString('en-US'))}</div>
        ))}
      {text !== null &&
        (view === 'diff' && hasDiff ? (
          <UnifiedDiff diff={diff} />
        ) : /\.(md|markdown)$/i.test(path) ? (
          <Markdown text={text} />
        ) : (
          <pre data-testid="file-content">{text}</pre>
        ))}
      {text !== null && file?.truncated && <div class="muted">{texts.inspTruncated}</div>}
    </div>
  );
}

function diffLineClass(line: string): string {
  if (line.startsWith('+') && !line.startsWith('+++')) return 'added';
  if (line.startsWith('-') && !line.startsWith('---')) return 'removed';
  if (line.startsWith('@@')) return 'hunk';
  return '';
}

/** Git's unified diff, its added, removed and hunk-head lines marked. */
function UnifiedDiff({ diff }: { diff: string }) {
  return (
    <pre class="line-diff" data-testid="file-diff">
      {diff.split('\n').map((line, i) => (
        <div key={i} class={diffLineClass(line)}>
          {line}
        </div>
      ))}
    </pre>
  );
}
