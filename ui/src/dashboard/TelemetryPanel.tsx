import { formatAge } from '../format';
import { texts } from '../texts';
import type { TelemetryRow } from './dashboard_model';
import { Panel } from './Panel';

/** The newest row flashes when it arrived less than this long ago. */
const flashMs = 4_000;

/** Panel 03: the newest tool calls and errors. */
export function TelemetryPanel({ rows, now }: { rows: readonly TelemetryRow[]; now: number }) {
  return (
    <Panel number="03" title={texts.dashTelemetry} live grow testId="dash-telemetry">
      {rows.length === 0 && <div class="dash-empty">{texts.dashNoSignal}</div>}
      {rows.map((row, i) => {
        const classes = ['dash-feed-row', row.error ? 'error' : '', i === 0 && now - row.ts < flashMs ? 'flash' : ''];
        return (
          <div key={row.id} class={classes.filter(Boolean).join(' ')} style={{ '--member': row.color }} data-testid="dash-telemetry-row">
            <span class="dash-accent" />
            <span class="dash-feed-name">{row.name}</span>
            <span class="dash-feed-text">
              {row.error ? (
                texts.dashErrorMark + row.detail
              ) : (
                <>
                  <b>{row.tool}</b> {row.detail}
                </>
              )}
            </span>
            <span class="dash-age">{formatAge(now - row.ts)}</span>
          </div>
        );
      })}
    </Panel>
  );
}
