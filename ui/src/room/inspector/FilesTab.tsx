import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Api } from '../../api';
import { texts } from '../../texts';
import type { Team, TeamEvent } from '../../types';
import { failureText } from '../../format';
import { memberColor, memberName } from '../members';
import { FileView, type OpenedFile } from './FileView';
import { fileList, statusLetter } from './paths';
import type { FileContent, ProjectChanges } from './shapes';

export interface FilesTabProps {
  api: Api;
  team: Team;
  events: readonly TeamEvent[];
  fsBase: string;
  fileToOpen: string | null;
  clearFileToOpen: () => void;
  showPreview: (address: string) => void;
  editFile: (path: string) => void;
}

/** The files the team touched and git's changes; a click shows a file's content and diff. */
export function FilesTab({ api, team, events, fsBase, fileToOpen, clearFileToOpen, showPreview, editFile }: FilesTabProps) {
  const [changes, setChanges] = useState<ProjectChanges | null>(null);
  const [opened, setOpened] = useState<OpenedFile | null>(null);
  // Answers of calls that a later call has overtaken are dropped.
  const changesCall = useRef(0);
  const openCall = useRef(0);

  const finishedTurns = useMemo(() => events.filter((e) => e.kind === 'status' && e.data?.running === false).length, [events]);

  const refresh = () => {
    const call = ++changesCall.current;
    api
      .projectChanges(team.id)
      .then((answer) => {
        if (call === changesCall.current) setChanges(readChanges(answer));
      })
      .catch(() => {});
  };
  useEffect(refresh, [team.id, finishedTurns]);

  const open = (path: string) => {
    const call = ++openCall.current;
    const current = (change: (file: OpenedFile) => OpenedFile) => {
      if (call === openCall.current) setOpened((file) => (file ? change(file) : file));
    };
    setOpened({ path, file: null, diff: '', error: '', view: 'content' });
    api.readFile(team.id, path).then(
      (file) => current((o) => ({ ...o, file: file as FileContent })),
      (error) => current((o) => ({ ...o, error: failureText(error) })),
    );
    // Before the first change list has come the folder may well be a repository; a needless
    // diff call only fails quietly.
    if (changes?.repo !== false) {
      api.fileDiff(team.id, path).then(
        (diff) => current((o) => ({ ...o, diff: typeof diff === 'string' ? diff : '' })),
        () => {},
      );
    }
  };

  useEffect(() => {
    if (fileToOpen === null) return;
    open(fileToOpen);
    clearFileToOpen();
  }, [fileToOpen]);

  const entries = useMemo(() => fileList(events, changes?.repo ? changes.files : [], team.cwd), [events, changes, team.cwd]);

  if (opened) {
    return (
      <FileView
        team={team}
        fsBase={fsBase}
        opened={opened}
        setView={(view) => setOpened({ ...opened, view })}
        back={() => {
          openCall.current++;
          setOpened(null);
        }}
        showPreview={showPreview}
        editFile={editFile}
      />
    );
  }

  return (
    <div class="insp-files">
      <div class="insp-files-head">
        <span class="muted" data-testid="files-head">
          {changes && (changes.repo ? texts.inspGitHead(changes.branch ?? '', changes.files.length) : texts.inspNotRepo)}
        </span>
        <button class="link" onClick={refresh}>
          {texts.inspRefresh}
        </button>
      </div>
      {entries.length === 0 ? (
        <div class="insp-empty">
          <div>{texts.inspNoFiles}</div>
          <div class="muted">{texts.inspNoFilesHint}</div>
        </div>
      ) : (
        entries.map((entry) => (
          <div key={entry.path} class="insp-file" data-testid="file-row" onClick={() => open(entry.path)}>
            <span class="insp-letter">{statusLetter(entry.status)}</span>
            <span class="insp-path" title={fullPath(entry.path, team.cwd)}>
              {entry.path}
            </span>
            {entry.members.map((member) => (
              <span key={member} class="dot" data-testid="toucher" style={{ background: memberColor(team, member) }} title={memberName(team, member)} />
            ))}
            {entry.touches > 1 && <span class="muted">{texts.inspTouches(entry.touches)}</span>}
          </div>
        ))
      )}
    </div>
  );
}

/** A change list as the native side sent it, with missing parts filled in. */
function readChanges(answer: unknown): ProjectChanges {
  const raw = (answer ?? {}) as Partial<ProjectChanges>;
  return { repo: raw.repo === true, branch: raw.branch ?? '', files: Array.isArray(raw.files) ? raw.files : [] };
}

function fullPath(path: string, folder: string | undefined): string {
  return path.startsWith('/') || !folder ? path : `${folder.replace(/\/+$/, '')}/${path}`;
}
