import { formatAge } from '../format';
import { texts } from '../texts';
import type { CommsRow } from './dashboard_model';
import { Panel } from './Panel';

/** Panel 04: the newest messages between the owner and the members. */
export function CommsPanel({ rows, now }: { rows: readonly CommsRow[]; now: number }) {
  return (
    <Panel number="04" title={texts.dashComms} grow testId="dash-comms">
      {rows.length === 0 && <div class="dash-empty">{texts.dashNoComms}</div>}
      {rows.map((row) => (
        <div key={row.id} class="dash-comms-row" data-testid="dash-comms-row">
          <div class="dash-comms-head">
            <span style={{ color: row.fromColor }}>{row.fromName}</span>
            {texts.dashArrow}
            <span style={{ color: row.toColor }}>{row.toName}</span>
            {row.held && <span class="dash-tag">{texts.dashHeld}</span>}
            <span class="dash-age">{formatAge(now - row.ts)}</span>
          </div>
          <div class="dash-comms-text">{row.text}</div>
        </div>
      ))}
    </Panel>
  );
}
