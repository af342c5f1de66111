import { batch, signal } from '@preact/signals';
import type { Api } from '../api';
import { failureText } from '../format';
import { projectRelative } from '../room/inspector/paths';
import { texts } from '../texts';
import { codeAskText, type CodeSelection } from './ask_text';
import { ancestorFolders, isWithin, joinPath, parentPath } from './paths';

/** One entry of a folder listing. */
export interface DirItem {
  name: string;
  dir: boolean;
}

/** One search result. */
export interface SearchHit {
  path: string;
  line: number;
  text: string;
}

/** One open file: what the editor shows, what disk held when last read or written, and when. */
export interface EditorTab {
  path: string;
  text: string;
  saved: string;
  /** Modification time (epoch ms) of the file as last read or written; 0 when unknown. */
  mtime: number;
  /** The file changed on disk while this tab held unsaved edits. */
  stale: boolean;
}

/** The tree's inline name field. */
export interface NameBox {
  mode: 'file' | 'dir' | 'rename';
  value: string;
}

/** The editor as far as a jump to a search hit needs it. */
export interface JumpTarget {
  /** The path whose text the editor shows ("" when none). */
  showing(): string;
  lineCount(): number;
  /** Selects a whole line (1-based), scrolls it into view and focuses the editor. */
  selectLine(line: number): void;
}

export interface CodeModelDeps {
  api: Api;
  team: string;
  /** The project folder, to turn an absolute hand-off path into a project path. */
  folder: string;
  confirm: (text: string) => Promise<boolean>;
  /** Hands a text to the command room's composer. */
  askAi: (text: string) => void;
}

/** How many 80 ms checks a jump waits for its file to be in the editor. */
const jumpChecks = 31;

/** A tab holds edits that are not on disk. */
export function isDirty(tab: EditorTab): boolean {
  return tab.text !== tab.saved;
}

/** The number of lines of a text: its line breaks plus one. */
export function lineCount(text: string): number {
  let count = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

/** The results header: "พบ n จุด", "+" from the cap of 400, or "ไม่พบ". */
export function hitsHeader(count: number): string {
  if (count === 0) return texts.codeNotFound;
  return texts.codeFound(count >= 400 ? `${count}+` : String(count));
}

interface FileAnswer {
  binary?: boolean;
  size?: number;
  content?: string;
  truncated?: boolean;
  mtime?: number;
}

/** The content of a `read_file` answer when it is the whole file as text, else null. */
function wholeText(file: FileAnswer | null | undefined): string | null {
  if (!file || file.binary || file.truncated || typeof file.content !== 'string') return null;
  return file.content;
}

/**
 * The code view's state for one showing on one project, and everything the owner does with it:
 * the tree, tabs, saving with the changed-on-disk guard, the disk watch, search and ask-AI.
 */
export function createCodeModel(deps: CodeModelDeps) {
  const { api, team } = deps;
  const listings = signal<Record<string, DirItem[]>>({});
  const expanded = signal<ReadonlySet<string>>(new Set(['']));
  const selection = signal<{ path: string; dir: boolean }>({ path: '', dir: true });
  const tabs = signal<EditorTab[]>([]);
  const active = signal('');
  const status = signal('');
  const nameBox = signal<NameBox | null>(null);
  const query = signal('');
  const results = signal<SearchHit[] | null>(null);
  const askBox = signal<string | null>(null);
  const pendingJump = signal<{ path: string; line: number } | null>(null);

  // Answers can arrive after the owner moved on; only the newest listing of a folder and the
  // newest search count.
  const listTickets = new Map<string, number>();
  let searchTicket = 0;
  let failedChecks = 0;
  // One write per file at a time: a second Ctrl+S while the first is on its way would send the same
  // expected time after the first write changed it, and be refused as a change from elsewhere.
  const saving = new Map<string, Promise<void>>();

  const tabOf = (path: string) => tabs.peek().find((t) => t.path === path);
  function updateTab(path: string, change: Partial<EditorTab>): void {
    tabs.value = tabs.peek().map((t) => (t.path === path ? { ...t, ...change } : t));
  }
  function fail(error: unknown): void {
    status.value = failureText(error);
  }

  async function list(path: string): Promise<void> {
    const ticket = (listTickets.get(path) ?? 0) + 1;
    listTickets.set(path, ticket);
    try {
      const answer = await api.listDir(team, path);
      if (listTickets.get(path) !== ticket) return;
      listings.value = { ...listings.peek(), [path]: Array.isArray(answer?.items) ? answer.items : [] };
    } catch (error) {
      if (listTickets.get(path) === ticket) fail(error);
    }
  }

  function refresh(): void {
    for (const path of expanded.peek()) void list(path);
  }

  function expand(path: string): void {
    if (!expanded.peek().has(path)) expanded.value = new Set([...expanded.peek(), path]);
  }

  /** Forgets the folders under a path that moved or went to the Trash, so refreshes skip them. */
  function forgetFolders(path: string): void {
    expanded.value = new Set([...expanded.peek()].filter((p) => p === '' || !isWithin(p, path)));
    listings.value = Object.fromEntries(Object.entries(listings.peek()).filter(([p]) => p === '' || !isWithin(p, path)));
  }

  function dropJump(path: string): void {
    if (pendingJump.peek()?.path === path) pendingJump.value = null;
  }

  async function openFile(path: string): Promise<void> {
    status.value = '';
    if (tabOf(path)) {
      active.value = path;
      return;
    }
    let file: FileAnswer;
    try {
      file = await api.readFile(team, path);
    } catch (error) {
      dropJump(path);
      fail(error);
      return;
    }
    if (tabOf(path)) {
      active.value = path; // opened twice before the first answer came
      return;
    }
    if (file?.binary) {
      dropJump(path);
      status.value = texts.codeNotText(path, Number(file.size ?? 0).toLocaleString('en-US'));
      return;
    }
    const content = wholeText(file);
    if (content === null) {
      dropJump(path);
      status.value = texts.codeTooLarge(path);
      return;
    }
    batch(() => {
      tabs.value = [...tabs.peek(), { path, text: content, saved: content, mtime: Number(file.mtime) || 0, stale: false }];
      active.value = path;
    });
  }

  async function writeActive(path: string, force: boolean): Promise<void> {
    const tab = tabOf(path);
    if (!tab || (!force && !isDirty(tab))) return;
    const text = tab.text;
    try {
      const answer = await api.writeFile(team, path, text, force ? null : tab.mtime);
      // What was written is what disk holds now, even if the owner typed on meanwhile.
      if (tabOf(path)) updateTab(path, { saved: text, mtime: Number(answer?.mtime) || 0, stale: false });
      status.value = texts.codeSaved(path);
      void list(parentPath(path));
    } catch (error) {
      const message = failureText(error);
      if (message.includes('CHANGED')) {
        if (tabOf(path)) updateTab(path, { stale: true });
      } else status.value = message;
    }
  }

  /** Reads the file again and puts it in its tab when it is whole text; false otherwise. */
  async function reread(path: string, watchedMtime: number): Promise<boolean> {
    const before = tabOf(path)?.text;
    let file: FileAnswer;
    try {
      file = await api.readFile(team, path);
    } catch {
      return false;
    }
    const content = wholeText(file);
    const tab = tabOf(path);
    if (content === null || !tab) return false;
    if (tab.text !== before) {
      // The owner typed while the file was being read: their text is never replaced unasked.
      if (isDirty(tab)) updateTab(path, { stale: true });
      return false;
    }
    updateTab(path, { text: content, saved: content, mtime: Number(file.mtime) || watchedMtime, stale: false });
    return true;
  }

  let watching = false;

  return {
    listings,
    expanded,
    selection,
    tabs,
    active,
    status,
    nameBox,
    query,
    results,
    askBox,
    pendingJump,
    /** Lists every expanded folder again (mount, a member's turn ended, "↻"). */
    refresh,
    /** A click on a tree row: selects it; a folder also opens or closes, a file opens. */
    clickRow(path: string, dir: boolean): void {
      selection.value = { path, dir };
      if (!dir) {
        void openFile(path);
        return;
      }
      if (expanded.peek().has(path)) {
        const next = new Set(expanded.peek());
        next.delete(path);
        expanded.value = next;
      } else {
        expand(path);
        void list(path);
      }
    },
    selectRoot(): void {
      selection.value = { path: '', dir: true };
    },
    openFile,
    /** Opens a path handed over by the command room and unfolds the folders above it. */
    handOff(raw: string): void {
      const path = projectRelative(raw, deps.folder);
      void openFile(path);
      // A path outside the project (a member's own work folder) has no place in the tree.
      if (path.startsWith('/')) return;
      for (const folder of ancestorFolders(path)) {
        expand(folder);
        if (!(folder in listings.peek())) void list(folder);
      }
    },
    activate(path: string): void {
      active.value = path;
    },
    /** The owner edited the text of an open file. */
    edit(path: string, text: string): void {
      const tab = tabOf(path);
      if (tab && tab.text !== text) updateTab(path, { text });
    },
    /** Writes the active file when it has edits, or in any case when forced (overwrite). */
    save(force = false): Promise<void> {
      const path = active.peek();
      if (!path) return Promise.resolve();
      const before = saving.get(path);
      const next = before ? before.then(() => writeActive(path, force)) : writeActive(path, force);
      saving.set(path, next);
      void next.finally(() => saving.get(path) === next && saving.delete(path));
      return next;
    },
    /** One tick of the disk watch on the active file. */
    async watchTick(): Promise<void> {
      const path = active.peek();
      if (!path || watching) return;
      watching = true;
      try {
        let mtime = 0;
        try {
          mtime = Number(await api.fileMtime(team, path)) || 0;
        } catch {
          mtime = 0;
        }
        // The tab is looked at only now: a save that finished meanwhile has set its new time.
        const tab = tabOf(path);
        if (!tab || mtime === 0 || mtime === tab.mtime) return;
        if (isDirty(tab)) updateTab(path, { stale: true });
        else await reread(path, mtime);
      } finally {
        watching = false;
      }
    },
    /** The stale bar's "take theirs": the file's current content replaces the owner's. */
    async takeTheirs(): Promise<void> {
      const path = active.peek();
      if (!path) return;
      let file: FileAnswer;
      try {
        file = await api.readFile(team, path);
      } catch (error) {
        fail(error);
        return;
      }
      const content = wholeText(file);
      if (content === null) {
        status.value = file?.binary ? texts.codeNotText(path, Number(file.size ?? 0).toLocaleString('en-US')) : texts.codeTooLarge(path);
        return;
      }
      if (tabOf(path)) updateTab(path, { text: content, saved: content, mtime: Number(file.mtime) || 0, stale: false });
    },
    /** Closes a tab; one with unsaved edits only after the owner agrees. */
    async closeTab(path: string): Promise<void> {
      const tab = tabOf(path);
      if (!tab) return;
      if (isDirty(tab) && !(await deps.confirm(texts.codeCloseDirtyAsk(path)))) return;
      batch(() => {
        const rest = tabs.peek().filter((t) => t.path !== path);
        tabs.value = rest;
        if (active.peek() === path) active.value = rest.at(-1)?.path ?? '';
      });
    },
    openNameBox(mode: NameBox['mode']): void {
      const value = mode === 'rename' ? selection.peek().path.slice(selection.peek().path.lastIndexOf('/') + 1) : '';
      nameBox.value = { mode, value };
    },
    setNameValue(value: string): void {
      const box = nameBox.peek();
      if (box) nameBox.value = { ...box, value };
    },
    closeNameBox(): void {
      nameBox.value = null;
    },
    /** The folder a new file or folder goes into: the selected folder, else the selected file's. */
    targetFolder(): string {
      const sel = selection.peek();
      return sel.dir ? sel.path : parentPath(sel.path);
    },
    /** Enter or leaving the name field: creates or renames, then closes the box either way. */
    async commitNameBox(): Promise<void> {
      const box = nameBox.peek();
      if (!box) return;
      nameBox.value = null; // closed first, so the blur that follows Enter commits nothing more
      const name = box.value.trim();
      if (!name) return;
      const sel = selection.peek();
      try {
        if (box.mode === 'rename') {
          if (!sel.path) return;
          const to = joinPath(parentPath(sel.path), name);
          await api.renamePath(team, sel.path, to);
          batch(() => {
            tabs.value = tabs.peek().map((t) => (t.path === sel.path ? { ...t, path: to } : t));
            if (active.peek() === sel.path) active.value = to;
            selection.value = { path: to, dir: sel.dir };
            if (sel.dir) forgetFolders(sel.path);
            status.value = '';
          });
          void list(parentPath(sel.path));
          if (parentPath(to) !== parentPath(sel.path) && expanded.peek().has(parentPath(to))) void list(parentPath(to));
          return;
        }
        const folder = sel.dir ? sel.path : parentPath(sel.path);
        const path = joinPath(folder, name);
        await api.createPath(team, path, box.mode === 'dir');
        status.value = '';
        expand(folder);
        await list(folder);
        if (box.mode === 'file') await openFile(path);
      } catch (error) {
        fail(error);
      }
    },
    /** Moves the selected file or folder to the Trash after the owner agrees. */
    async trash(): Promise<void> {
      const path = selection.peek().path;
      if (!path || !(await deps.confirm(texts.codeTrashAsk(path)))) return;
      try {
        await api.trashPath(team, path);
      } catch (error) {
        fail(error);
        return;
      }
      batch(() => {
        tabs.value = tabs.peek().filter((t) => !isWithin(t.path, path));
        if (isWithin(active.peek(), path)) active.value = '';
        forgetFolders(path);
        selection.value = { path: '', dir: true };
        status.value = '';
      });
      void list(parentPath(path));
    },
    /** Enter in the search field. */
    async search(): Promise<void> {
      const text = query.peek().trim();
      const ticket = ++searchTicket;
      if (!text) {
        results.value = null;
        return;
      }
      try {
        const hits = await api.searchProject(team, text);
        if (ticket !== searchTicket) return;
        batch(() => {
          results.value = Array.isArray(hits) ? hits : [];
          status.value = '';
        });
      } catch (error) {
        if (ticket === searchTicket) fail(error);
      }
    },
    /** Escape in the search field or "✕": back to the tree. */
    clearSearch(): void {
      searchTicket++;
      batch(() => {
        query.value = '';
        results.value = null;
      });
    },
    /** A click on a search hit: opens its file and selects the line once the editor shows it. */
    jumpTo(hit: SearchHit): void {
      failedChecks = 0;
      pendingJump.value = { path: hit.path, line: hit.line };
      void openFile(hit.path);
    },
    /** One 80 ms check of the pending jump against the editor (null while it is not loaded). */
    tryJump(editor: JumpTarget | null): void {
      const jump = pendingJump.peek();
      if (!jump) return;
      if (editor && editor.showing() === jump.path) {
        editor.selectLine(Math.min(Math.max(jump.line, 1), Math.max(editor.lineCount(), 1)));
        pendingJump.value = null;
        return;
      }
      if (++failedChecks >= jumpChecks) pendingJump.value = null;
    },
    openAskBox(): void {
      askBox.value = '';
    },
    setAskText(text: string): void {
      if (askBox.peek() !== null) askBox.value = text;
    },
    closeAskBox(): void {
      askBox.value = null;
    },
    /** Hands the instruction, the path and the selected lines (if any) to the chat. */
    sendAsk(selected: CodeSelection | null): void {
      const path = active.peek();
      const instruction = askBox.peek();
      if (!path || instruction === null) return;
      deps.askAi(codeAskText(instruction, path, selected));
      askBox.value = null;
    },
  };
}

export type CodeModel = ReturnType<typeof createCodeModel>;
