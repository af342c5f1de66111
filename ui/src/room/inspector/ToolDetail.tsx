import { Markdown } from '../../components/Markdown';
import { texts } from '../../texts';
import { openLink } from '../../transport/framework';
import type { Team } from '../../types';
import { LineDiff } from '../LineDiff';
import { memberName } from '../members';
import { formatDuration, formatTime, toolIcon, type Step } from '../timeline';
import { baseName, isHtml, projectRelative, touchedFiles } from './paths';
import { Section } from './Section';

export interface ToolDetailProps {
  team: Team;
  step: Step;
  openFile: (path: string) => void;
  showPreview: (address: string) => void;
}

type Args = Record<string, unknown>;

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const json = (value: unknown) => JSON.stringify(value, null, 2);
/** Argument keys that say on their own what a tool worked on. */
const telling = ['file_path', 'path', 'pattern', 'url', 'query', 'glob'];

/** A tool call in full: its head and state, its input by tool, the files it touched and its result. */
export function ToolDetail({ team, step, openFile, showPreview }: ToolDetailProps) {
  const e = step.event;
  const data = e.data ?? {};
  const args: Args | undefined = data.args && typeof data.args === 'object' ? data.args : undefined;
  const result = step.result;
  const failed = Boolean(result?.data?.error);
  const relative = (path: string) => projectRelative(path, team.cwd);
  const touched = touchedFiles(e).map(relative);
  const url = text(args?.url);
  const subtask = e.text === 'Task' || e.text === 'Agent';

  return (
    <div class="insp-tool" data-testid="step-detail">
      <div class="insp-head">
        <span class="icon">{toolIcon(e.text)}</span> <b>{e.text}</b>
        {texts.inspToolBy}
        {memberName(team, e.agent)}
        <span class="muted">
          {' '}
          {formatTime(e.ts)}
          {result && texts.inspDuration(formatDuration(result.ts - e.ts))}
        </span>{' '}
        <span class={`insp-state${result ? (failed ? ' failed' : ' ok') : ''}`} data-testid="tool-state">
          {result ? (failed ? texts.inspToolFailed : texts.inspToolOk) : texts.inspToolRunning}
        </span>
      </div>
      <ToolInput name={e.text} args={args} input={data.input} relative={relative} openFile={openFile} />
      {(touched.length > 0 || url) && (
        <div class="insp-actions">
          {touched.map((path) => (
            <button key={`open-${path}`} onClick={() => openFile(path)}>
              {texts.inspOpenFile(baseName(path))}
            </button>
          ))}
          {touched.filter(isHtml).map((path) => (
            <button key={`preview-${path}`} onClick={() => showPreview(path)}>
              {texts.inspPreviewFile}
            </button>
          ))}
          {url && <button onClick={() => openLink(url)}>{texts.inspOpenUrl}</button>}
        </div>
      )}
      {result && (result.text.trim() !== '' || failed) && (
        <Section title={failed ? texts.inspResultError : texts.inspResult} copy={result.text}>
          {result.text === '' ? (
            <div class="muted">{texts.inspNoResultText}</div>
          ) : subtask ? (
            <Markdown text={result.text} />
          ) : (
            <pre class={failed ? 'error' : ''}>{result.text}</pre>
          )}
        </Section>
      )}
    </div>
  );
}

interface InputProps {
  name: string;
  args: Args | undefined;
  input: unknown;
  relative: (path: string) => string;
  openFile: (path: string) => void;
}

/** What the call was given, shown the way that suits the tool. */
function ToolInput({ name, args, input, relative, openFile }: InputProps) {
  const edits = args?.edits;
  const changes = args?.changes;
  switch (true) {
    case name === 'Bash' || name === 'shell': {
      const command = text(args?.command) ?? (Array.isArray(args?.command) ? args.command.join(' ') : String(input ?? ''));
      const description = text(args?.description);
      return (
        <>
          {description && <div class="muted">{description}</div>}
          <Section title={texts.inspCommand} copy={command}>
            <pre>{command}</pre>
          </Section>
        </>
      );
    }
    case name === 'Edit':
      return (
        <Section title={texts.inspEdit(relative(text(args?.file_path) ?? ''))}>
          <LineDiff oldText={text(args?.old_string) ?? ''} newText={text(args?.new_string) ?? ''} />
        </Section>
      );
    case name === 'MultiEdit' && Array.isArray(edits): {
      const list = edits as (Args | null)[];
      const path = relative(text(args?.file_path) ?? '');
      return (
        <>
          {list.map((edit, i) => (
            <Section key={i} title={texts.inspMultiEdit(i + 1, list.length, path)}>
              <LineDiff oldText={text(edit?.old_string) ?? ''} newText={text(edit?.new_string) ?? ''} />
            </Section>
          ))}
        </>
      );
    }
    case name === 'Write': {
      const content = text(args?.content) ?? '';
      return (
        <Section title={texts.inspWrite(relative(text(args?.file_path) ?? ''))} copy={content}>
          <pre>{content}</pre>
        </Section>
      );
    }
    case name === 'edit' && Array.isArray(changes):
      return (
        <Section title={texts.inspChanges}>
          {(changes as (Args | null)[]).map((change, i) => {
            const path = relative(text(change?.path) ?? '');
            const letter = change?.kind === 'add' ? texts.inspChangeAdded : change?.kind === 'delete' ? texts.inspChangeDeleted : texts.inspChangeModified;
            return (
              <div key={i} class="insp-row" data-testid="change-row" onClick={() => path && openFile(path)}>
                <span class="insp-letter">{letter}</span> {path}
              </div>
            );
          })}
        </Section>
      );
    case name === 'Task' || name === 'Agent': {
      const description = text(args?.description);
      return (
        <Section title={description ? texts.inspSubtaskOf(description) : texts.inspSubtask}>
          <pre>{text(args?.prompt) ?? ''}</pre>
        </Section>
      );
    }
    default:
      return (
        <Section title={texts.inspToolInput}>
          <GenericInput args={args} input={input} />
        </Section>
      );
  }
}

/** A few telling arguments as rows, else all of them as JSON, else the call's one-line summary. */
function GenericInput({ args, input }: { args: Args | undefined; input: unknown }) {
  if (!args) return <pre>{String(input ?? '')}</pre>;
  const keys = Object.keys(args);
  const rows = telling.filter((key) => typeof args[key] === 'string');
  if (keys.length <= 4 && rows.length > 0) {
    return (
      <div>
        {rows.map((key) => (
          <div key={key} class="insp-row">
            <span class="muted">{key}</span> <code>{String(args[key])}</code>
          </div>
        ))}
      </div>
    );
  }
  return <pre>{json(args)}</pre>;
}
