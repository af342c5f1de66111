import { formatClock, formatCount } from '../format';
import { memberKey } from '../store';
import { texts } from '../texts';
import type { MemberStatus, Team } from '../types';
import { memberColor } from '../room/members';
import { idleTrack, memberTokens, type CrewTrack } from './dashboard_model';
import { Panel } from './Panel';

interface Props {
  team: Team;
  status: Record<string, MemberStatus>;
  tracks: Map<string, CrewTrack>;
  now: number;
  onPick: (member: string) => void;
}

/** Panel 01: one row per member with its state, a sweeping bar and what it does. */
export function CrewPanel({ team, status, tracks, now, onPick }: Props) {
  return (
    <Panel number="01" title={texts.dashCrewStatus} testId="dash-crew">
      {(team.agents ?? []).map((m) => {
        const s = status[memberKey(team.id, m.id)];
        const track = tracks.get(m.id) ?? idleTrack;
        const running = Boolean(s?.running);
        const queued = s?.queued ?? 0;
        const state = running
          ? texts.dashRunningFor(formatClock(track.since === null ? 0 : now - track.since))
          : queued > 0
            ? texts.dashQueue(queued)
            : texts.dashStandby;
        const line = running ? track.doing || texts.dashNoDoing : texts.dashIdleLine(track.done, formatCount(memberTokens(s)));
        return (
          <div
            key={m.id}
            class={running ? 'dash-crew-row running' : 'dash-crew-row'}
            style={{ '--member': memberColor(team, m.id) }}
            onClick={() => onPick(m.id)}
            data-testid="dash-crew-row"
          >
            <div class="dash-crew-top">
              <span class="dash-dot" />
              <span class="dash-crew-name">{m.name}</span>
              <span class="dash-crew-state" data-testid="dash-crew-state">
                {state}
              </span>
            </div>
            <div class="dash-sweep">{running && <span />}</div>
            <div class="dash-crew-line" data-testid="dash-crew-line">
              {line}
            </div>
          </div>
        );
      })}
    </Panel>
  );
}
