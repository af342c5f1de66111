import { useEffect, useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog } from '../transport/framework';
import type { DbConn, Team } from '../types';
import type { BrowserDeps } from './browser_deps';
import { ConnectionEditor } from './ConnectionEditor';
import { ConnectionList } from './ConnectionList';
import { newConnection, projectConnections, withConnection, withoutConnection } from './connections';
import './data.css';
import { discoverConnections, newProposals, type DiscoveredConn } from './discovery';
import { EmptyData } from './EmptyData';
import { MongoBrowser } from './MongoBrowser';
import { RedisBrowser } from './RedisBrowser';
import { SqlBrowser } from './SqlBrowser';

/** A refused password: the store's own reason, then in Thai what happened and what to do. */
function passwordRefused(reason: string, passwordFile: string | null): string {
  const todo = passwordFile === null ? texts.dataPasswordRefusedKeyring : texts.dataPasswordRefusedFile(passwordFile);
  return `${reason}\n${texts.dataPasswordRefused}\n${todo}`;
}

/** The browser for the connection's kind. */
function Browser({ deps, conn }: { deps: BrowserDeps; conn: DbConn }) {
  if (conn.kind === 'redis') return <RedisBrowser deps={deps} conn={conn} />;
  if (conn.kind === 'mongodb') return <MongoBrowser deps={deps} conn={conn} />;
  return <SqlBrowser deps={deps} conn={conn} />;
}

/**
 * The data view of one project: its database connections with the editor and the proposals
 * found in its files, and the browser of the selected connection.
 */
export function DataView({ store, team }: { store: Store; team: Team }) {
  const conns = projectConnections(team);
  const [selectedId, setSelectedId] = useState('');
  const [editing, setEditing] = useState<{ conn: DbConn; isNew: boolean } | null>(null);
  const [found, setFound] = useState<DiscoveredConn[]>([]);
  const [listFailure, setListFailure] = useState('');
  // While a save is on its way the native side may not know the connection yet, so no browser
  // asks about it; afterwards the browser starts afresh and tries the saved settings at once.
  const [saving, setSaving] = useState(false);
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    let shown = true;
    void discoverConnections(store.api, team.id).then((proposals) => shown && setFound(proposals));
    return () => {
      shown = false;
    };
  }, []);

  const selected = conns.find((c) => c.id === selectedId) ?? conns[0] ?? null;

  /**
   * Stores the password when one is given, then the project with the connection. Resolves with
   * null once saved, else with the text to show: a refused password stops the save, leaving the
   * configuration as it was and an open editor open with what was typed, and shows the store's
   * reason with what to do about it.
   */
  async function save(conn: DbConn, password: string | undefined): Promise<string | null> {
    try {
      if (password !== undefined) await store.api.dbSetPassword(conn.id, password, password ? conn : undefined);
    } catch (error) {
      return passwordRefused(failureText(error), store.passwordFile.value);
    }
    setSaving(true);
    try {
      await store.actions.saveProject(team.id, (t) => withConnection(t, conn));
    } catch (error) {
      return failureText(error);
    } finally {
      setSaving(false);
    }
    setSelectedId(conn.id);
    setGeneration((g) => g + 1);
    setEditing(null);
    return null;
  }

  async function remove(conn: DbConn): Promise<string | null> {
    if (!(await confirmDialog(texts.dataDeleteAsk(conn.name)))) return null;
    try {
      await store.api.dbSetPassword(conn.id, '');
      await store.actions.saveProject(team.id, (t) => withoutConnection(t, conn.id));
    } catch (error) {
      return failureText(error);
    }
    setEditing(null);
    return null;
  }

  async function adopt(proposal: DiscoveredConn): Promise<void> {
    setListFailure('');
    const failed = await save(proposal.conn, proposal.password);
    if (failed !== null) setListFailure(failed);
  }

  const add = () => setEditing({ conn: newConnection(), isNew: true });
  const deps: BrowserDeps | null = selected && { api: store.api, team: team.id, conn: selected.id, confirm: (text) => confirmDialog(text) };
  return (
    <div class="data-view" data-testid="data-view">
      <ConnectionList
        conns={conns}
        selected={selected?.id ?? ''}
        proposals={newProposals(found, conns)}
        failure={listFailure}
        onAdd={add}
        onSelect={setSelectedId}
        onEdit={(conn) => setEditing({ conn, isNew: false })}
        onAdopt={(proposal) => void adopt(proposal)}
      />
      <section class="db-main">
        {!selected || !deps ? <EmptyData onAdd={add} /> : saving ? null : <Browser key={`${selected.id}:${generation}`} deps={deps} conn={selected} />}
      </section>
      {editing && (
        <ConnectionEditor
          api={store.api}
          conn={editing.conn}
          isNew={editing.isNew}
          conns={conns}
          folder={team.cwd ?? ''}
          passwordFile={store.passwordFile.value}
          onSave={save}
          onDelete={() => remove(editing.conn)}
          onClose={() => setEditing(null)}
        />
      )}
    </div>
  );
}
