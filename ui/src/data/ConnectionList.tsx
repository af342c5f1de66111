import { texts } from '../texts';
import type { DbConn } from '../types';
import { accessLabel, accessLevel, connectionAddress, kindBadge } from './connections';
import type { DiscoveredConn } from './discovery';

interface Props {
  conns: readonly DbConn[];
  selected: string;
  proposals: readonly DiscoveredConn[];
  failure: string;
  onAdd: () => void;
  onSelect: (id: string) => void;
  onEdit: (conn: DbConn) => void;
  onAdopt: (proposal: DiscoveredConn) => void;
}

/** The project's connections, then what was found in its files. */
export function ConnectionList({ conns, selected, proposals, failure, onAdd, onSelect, onEdit, onAdopt }: Props) {
  return (
    <aside class="db-side" data-testid="db-list">
      <div class="db-side-head">
        <strong class="db-grow">{texts.dataListTitle}</strong>
        <button data-testid="db-add" onClick={onAdd}>
          {texts.dataAdd}
        </button>
      </div>
      {conns.length === 0 && <p class="muted small">{texts.dataNoConnections}</p>}
      {conns.map((conn) => (
        <div key={conn.id} class={conn.id === selected ? 'db-conn on' : 'db-conn'} data-testid="db-conn" onClick={() => onSelect(conn.id)}>
          <span class="db-kind">{kindBadge(conn.kind)}</span>
          <div class="db-grow db-conn-text">
            <div>{conn.name}</div>
            <div class="muted small">{connectionAddress(conn)}</div>
          </div>
          {accessLevel(conn.ai) !== 'off' && (
            <span class="db-ai" title={accessLabel(conn.ai)}>
              {texts.dataAiBadge}
            </span>
          )}
          <button
            class="db-icon"
            title={texts.edit}
            data-testid="db-conn-edit"
            onClick={(e) => {
              e.stopPropagation();
              onEdit(conn);
            }}
          >
            {texts.gear}
          </button>
        </div>
      ))}
      {proposals.length > 0 && (
        <div class="db-found" data-testid="db-proposals">
          <div class="muted small">{texts.dataFound}</div>
          {proposals.map((p) => (
            <button key={p.conn.id} class="db-item" onClick={() => onAdopt(p)}>
              {texts.dataProposal(p.conn.name, p.conn.kind)}
            </button>
          ))}
        </div>
      )}
      {failure && (
        <div class="error small" data-testid="db-list-error">
          {failure}
        </div>
      )}
    </aside>
  );
}
