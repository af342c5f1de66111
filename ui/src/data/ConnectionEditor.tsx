import { useEffect, useState } from 'preact/hooks';
import type { Api } from '../api';
import { Dialog } from '../components/Dialog';
import { failureText } from '../format';
import { texts } from '../texts';
import { openPicker } from '../transport/framework';
import type { DbConn } from '../types';
import { accessLevels, dbKinds, defaultPort, type DbKind } from './connections';
import { canSave, connOf, formOf, passwordToSave, pickedPath, type ConnForm } from './conn_form';

interface Props {
  api: Api;
  conn: DbConn;
  isNew: boolean;
  /** The project's connections, for the name rule. */
  conns: readonly DbConn[];
  /** The project folder, where the file picker opens. */
  folder: string;
  /** Where a test copy keeps passwords; null when they go to the keyring. */
  passwordFile: string | null;
  /** Saves the connection (and the password when given); resolves with a failure text or null. */
  onSave: (conn: DbConn, password: string | undefined) => Promise<string | null>;
  onDelete: () => Promise<string | null>;
  onClose: () => void;
}

function databaseLabel(kind: DbKind): string {
  if (kind === 'redis') return texts.dataRedisDatabase;
  if (kind === 'mongodb') return texts.dataMongoDatabase;
  return texts.dataDatabase;
}

/** The editor of one connection; nothing is kept until "บันทึก". Passwords go to the keyring only. */
export function ConnectionEditor({ api, conn, isNew, conns, folder, passwordFile, onSave, onDelete, onClose }: Props) {
  const [form, setForm] = useState<ConnForm>(() => formOf(conn));
  const [stored, setStored] = useState(false);
  const [failure, setFailure] = useState('');
  const [pickFailure, setPickFailure] = useState('');
  const [busy, setBusy] = useState(false);
  const edit = (change: Partial<ConnForm>) => setForm((f) => ({ ...f, ...change }));

  useEffect(() => {
    api.dbHasPassword(conn.id).then(
      (has) => setStored(has === true),
      () => setStored(false),
    );
  }, []);

  async function run(action: () => Promise<string | null>) {
    setBusy(true);
    setFailure('');
    const failed = await action();
    setBusy(false);
    if (failed !== null) setFailure(failed);
  }

  // Without a window (the page in a browser) the picker fails with a text that says to type
  // the path instead; it shows by the button.
  function pickFile() {
    setPickFailure('');
    openPicker({ defaultPath: folder }).then(
      (chosen) => typeof chosen === 'string' && edit({ path: pickedPath(chosen, folder) }),
      (error) => setPickFailure(failureText(error)),
    );
  }

  const keepsStored = stored && !form.passwordTouched;
  return (
    <Dialog class="db-dialog" testId="db-editor" onClose={onClose}>
      <h2>{isNew ? texts.dataNewTitle : texts.dataEditTitle(conn.name)}</h2>
      <label class="db-field">
        {texts.dataName}
        <input data-testid="db-name" value={form.name} placeholder={texts.dataNamePlaceholder} onInput={(e) => edit({ name: e.currentTarget.value })} />
      </label>
      <label class="db-field">
        {texts.dataKind}
        <select data-testid="db-kind" value={form.kind} onChange={(e) => edit({ kind: e.currentTarget.value as DbKind })}>
          {dbKinds.map((kind) => (
            <option key={kind} value={kind}>
              {texts.dataKinds[kind]}
            </option>
          ))}
        </select>
      </label>
      {form.kind === 'sqlite' ? (
        <label class="db-field">
          {texts.dataFile}
          <div class="db-bar">
            <input class="db-grow" data-testid="db-path" value={form.path} placeholder={texts.dataFilePlaceholder} onInput={(e) => edit({ path: e.currentTarget.value })} />
            <button type="button" data-testid="db-pick" onClick={pickFile}>
              {texts.dataPick}
            </button>
          </div>
          {pickFailure && (
            <span class="error small" data-testid="db-pick-error">
              {pickFailure}
            </span>
          )}
        </label>
      ) : (
        <>
          <div class="db-field-row">
            <label class="db-field db-grow">
              {texts.dataHost}
              <input data-testid="db-host" value={form.host} placeholder={texts.dataHostPlaceholder} onInput={(e) => edit({ host: e.currentTarget.value })} />
            </label>
            <label class="db-field db-port">
              {texts.dataPort}
              <input
                data-testid="db-port"
                inputMode="numeric"
                value={form.port}
                placeholder={String(defaultPort(form.kind))}
                onInput={(e) => edit({ port: e.currentTarget.value })}
              />
            </label>
          </div>
          <div class="db-field-row">
            <label class="db-field db-grow">
              {form.kind === 'redis' ? texts.dataUserOptional : texts.dataUser}
              <input data-testid="db-user" value={form.user} onInput={(e) => edit({ user: e.currentTarget.value })} />
            </label>
            <label class="db-field db-grow">
              {texts.dataPassword}
              {keepsStored && texts.dataPasswordStored}
              <input
                data-testid="db-password"
                type="password"
                autocomplete="new-password"
                value={form.password}
                placeholder={keepsStored ? texts.dataPasswordKeep : ''}
                onInput={(e) => edit({ password: e.currentTarget.value, passwordTouched: true })}
              />
            </label>
          </div>
          <label class="db-field">
            {databaseLabel(form.kind)}
            <input data-testid="db-database" value={form.database} onInput={(e) => edit({ database: e.currentTarget.value })} />
          </label>
          <label class="db-check">
            <input type="checkbox" data-testid="db-tls" checked={form.tls} onChange={(e) => edit({ tls: e.currentTarget.checked })} />
            {texts.dataTls}
          </label>
        </>
      )}
      {form.kind === 'mongodb' && <div class="db-warning">{texts.dataMongoWarning}</div>}
      <label class="db-field">
        {texts.dataAccess}
        <select data-testid="db-ai" value={form.ai} onChange={(e) => edit({ ai: e.currentTarget.value })}>
          {accessLevels.map((level) => (
            <option key={level} value={level}>
              {texts.dataAccessLong[level]}
            </option>
          ))}
        </select>
      </label>
      {form.kind !== 'sqlite' && (
        <p class="muted small" data-testid="db-password-note">
          {passwordFile === null ? texts.dataPasswordNote : texts.dataPasswordFileNote(passwordFile)}
        </p>
      )}
      {failure && (
        <div class="error small db-error" data-testid="db-editor-error">
          {failure}
        </div>
      )}
      <div class="db-footer">
        {!isNew && (
          <button class="db-danger" data-testid="db-delete" disabled={busy} onClick={() => void run(onDelete)}>
            {texts.dataDelete}
          </button>
        )}
        <span class="db-grow muted small">{texts.dataSaveHint}</span>
        <button onClick={onClose}>{texts.dataCancel}</button>
        <button
          class="db-primary"
          data-testid="db-save"
          disabled={busy || !canSave(form, conn.id, conns)}
          onClick={() => void run(() => onSave(connOf(conn, form), passwordToSave(form)))}
        >
          {texts.dataSave}
        </button>
      </div>
    </Dialog>
  );
}
