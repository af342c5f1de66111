import { invoke } from './transport/index';
import type { DbConn } from './types';

type Args = Record<string, unknown>;
type Call = <T = any>(cmd: string, args?: Args) => Promise<T>;

/**
 * The page's only way to native commands: one method per command, each sending exactly the
 * argument keys the command reads (with the defaults filled in), resolving with the command's
 * JSON result or rejecting with its failure text.
 */
export function createApi(invokeCommand: Call = invoke) {
  const call: Call = (cmd, args = {}) => invokeCommand(cmd, args);
  return {
    getState: () => call('get_state'),
    saveConfig: (config: unknown) => call('save_config', { config }),
    sendUser: (team: string, agent: string, text: string, attachments: string[] = []) =>
      call('send_user', { team, agent, text, attachments }),
    releaseHeld: (team: string, from: string, to: string, text: string) => call('release_held', { team, from, to, text }),
    stopAgent: (team: string, agent: string) => call('stop_agent', { team, agent }),
    resetSession: (team: string, agent: string) => call('reset_session', { team, agent }),
    setPaused: (team: string, paused: boolean) => call('set_paused', { team, paused }),
    getEvents: (team: string, limit: number) => call('get_events', { team, limit }),
    clearLog: (team: string) => call('clear_log', { team }),
    resolveApproval: (id: string, decision: string, note = '') => call('resolve_approval', { id, decision, note }),
    retryLimit: (provider: string) => call('retry_limit', { provider }),
    setActiveAccount: (provider: string, account: string) => call('set_active_account', { provider, account }),
    addAccount: (provider: string, name: string) => call('add_account', { provider, name }),
    removeAccount: (id: string) => call('remove_account', { id }),
    switchTeamProvider: (team: string, from: string, to: string) => call('switch_team_provider', { team, from, to }),
    readFile: (team: string, path: string) => call('read_file', { team, path }),
    projectChanges: (team: string) => call('project_changes', { team }),
    fileDiff: (team: string, path: string) => call<string>('file_diff', { team, path }),
    runStart: (team: string) => call('run_start', { team }),
    runStop: (team: string) => call('run_stop', { team }),
    runLog: (team: string) => call<string[]>('run_log', { team }),
    listDir: (team: string, path: string) => call('list_dir', { team, path }),
    writeFile: (team: string, path: string, content: string, expectedMtime: number | null) =>
      call('write_file', { team, path, content, expectedMtime }),
    fileMtime: (team: string, path: string) => call('file_mtime', { team, path }),
    createPath: (team: string, path: string, dir: boolean) => call('create_path', { team, path, dir }),
    renamePath: (team: string, from: string, to: string) => call('rename_path', { team, from, to }),
    trashPath: (team: string, path: string) => call('trash_path', { team, path }),
    saveAttachment: (team: string, name: string, data: string) => call<string>('save_attachment', { team, name, data }),
    importAttachment: (team: string, path: string) => call<string>('import_attachment', { team, path }),
    /** `db` is the record being saved: a password answers only for the address it was saved for. */
    dbSetPassword: (conn: string, password: string, db?: DbConn) =>
      call('db_set_password', db ? { conn, password, db } : { conn, password }),
    dbHasPassword: (conn: string) => call<boolean>('db_has_password', { conn }),
    dbTest: (team: string, conn: string) => call('db_test', { team, conn }),
    dbObjects: (team: string, conn: string) => call('db_objects', { team, conn }),
    /** `total`: the count the page holds for this table and filter; the native side then does not count again. */
    dbTable: (team: string, conn: string, table: string, offset: number, limit: number, order: string | null, desc: boolean, filter: string, total?: number) =>
      call('db_table', { team, conn, table, offset, limit, order, desc, filter, ...(total === undefined ? {} : { total }) }),
    dbExec: (team: string, conn: string, text: string) => call('db_exec', { team, conn, text }),
    dbUpdateCell: (team: string, conn: string, table: string, key: unknown, column: string, value: unknown) =>
      call('db_update_cell', { team, conn, table, key, column, value }),
    dbDeleteRow: (team: string, conn: string, table: string, key: unknown) => call('db_delete_row', { team, conn, table, key }),
    dbRedisKeys: (team: string, conn: string, pattern: string, cursor: unknown) =>
      call('db_redis_keys', { team, conn, pattern, cursor }),
    dbRedisGet: (team: string, conn: string, key: string) => call('db_redis_get', { team, conn, key }),
    dbRedisEdit: (team: string, conn: string, action: string, key: string, field = '', value = '') =>
      call('db_redis_edit', { team, conn, action, key, field, value }),
    dbMongoFind: (team: string, conn: string, collection: string, filter: string, skip: number, limit: number) =>
      call('db_mongo_find', { team, conn, collection, filter, skip, limit }),
    dbMongoSave: (team: string, conn: string, collection: string, doc: string) => call('db_mongo_save', { team, conn, collection, doc }),
    dbMongoDelete: (team: string, conn: string, collection: string, id: unknown) =>
      call('db_mongo_delete', { team, conn, collection, id }),
    termOpen: (team: string, cols: number, rows: number) => call('term_open', { team, cols, rows }),
    termWrite: (id: string, data: string) => call('term_write', { id, data }),
    termResize: (id: string, cols: number, rows: number) => call('term_resize', { id, cols, rows }),
    termClose: (id: string) => call('term_close', { id }),
    termList: (team: string) => call('term_list', { team }),
    termBuffer: (id: string) => call('term_buffer', { id }),
    searchProject: (team: string, query: string) => call('search_project', { team, query }),
    ghStatus: () => call('gh_status'),
    ghCreate: (team: string, name: string, isPrivate: boolean) => call('gh_create', { team, name, private: isPrivate }),
    ghLogin: () => call('gh_login'),
    setIsolated: (team: string, agent: string, on: boolean) => call('set_isolated', { team, agent, on }),
    worktreeStatus: (team: string) => call('worktree_status', { team }),
    worktreeDiff: (team: string, agent: string) => call('worktree_diff', { team, agent }),
    mergeMember: (team: string, agent: string) => call('merge_member', { team, agent }),
    gitInfo: (team: string) => call('git_info', { team }),
    gitAction: (team: string, action: string, a = '', b = '') => call('git_action', { team, action, a, b }),
    gitClone: (url: string, parent: string) => call('git_clone', { url, parent }),
    importProject: (folder: string) => call('import_project', { folder }),
    exportHistory: (team: string) => call('export_history', { team }),
    importClaudeMcp: () => call('import_claude_mcp'),
    authStatus: () => call('auth_status'),
    authAction: (provider: string, action: string, account = '') => call('auth_action', { provider, action, account }),
    listModels: () => call('list_models'),
    updateCheck: () => call('update_check'),
    updateInstall: () => call('update_install'),
    checkTools: () => call('check_tools'),
  };
}

export type Api = ReturnType<typeof createApi>;
