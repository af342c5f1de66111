import { texts } from '../texts';
import { Panel } from './Panel';

/** Panel 02: events per minute over the last 30 minutes, oldest left. */
export function ActivityPanel({ counts }: { counts: readonly number[] }) {
  const scale = Math.max(1, ...counts);
  const last = counts.length - 1;
  return (
    <Panel number="02" title={texts.dashActivity} testId="dash-activity">
      <div class="dash-bars">
        {counts.map((count, i) => (
          <span
            key={i}
            class="dash-bar"
            data-count={count}
            style={{ height: `${(count / scale) * 100}%`, opacity: count > 0 ? 0.35 + (i / last) * 0.65 : 0.12 }}
          />
        ))}
      </div>
    </Panel>
  );
}
