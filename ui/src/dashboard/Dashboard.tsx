import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Store } from '../store';
import type { Team, TeamEvent } from '../types';
import { ActivityPanel } from './ActivityPanel';
import { CommsPanel } from './CommsPanel';
import { CrewPanel } from './CrewPanel';
import { DashboardHeader } from './DashboardHeader';
import { activity, activityTimes, comms, crewTracks, mapMembers, telemetry, totals } from './dashboard_model';
import { MissionMap } from './MissionMap';
import { TelemetryPanel } from './TelemetryPanel';
import './dashboard.css';

const noEvents: TeamEvent[] = [];

/** The one-second clock of the view; it stops when the view closes. */
function useClock(): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/**
 * The mission dashboard of one project (view "orbit"): figures, the animated map and four
 * panels. It reads only the store; picking a member opens the command room on it.
 */
export function Dashboard({ store, team }: { store: Store; team: Team }) {
  const now = useClock();
  const events = store.events.value[team.id] ?? noEvents;
  const status = store.status.value;
  // Everything that walks the event list (up to 3,001 entries) is kept until the list changes.
  const tracks = useMemo(() => crewTracks(team, events), [team, events]);
  const times = useMemo(() => activityTimes(events), [events]);
  const telemetryRows = useMemo(() => telemetry(team, events), [team, events]);
  const commsRows = useMemo(() => comms(team, events), [team, events]);
  const counts = useMemo(() => activity(times, now), [times, now]);
  const sums = useMemo(() => totals(team, status), [team, status]);
  const members = useMemo(() => mapMembers(team, status, tracks), [team, status, tracks]);
  const pick = (member: string) => store.actions.open(team.id, member, 'chat');

  return (
    <div class="dashboard" data-testid="dashboard">
      <DashboardHeader team={team} totals={sums} />
      <div class="dash-grid">
        <MissionMap team={team} events={events} members={members} onPick={pick} />
        <aside class="dash-side">
          <CrewPanel team={team} status={status} tracks={tracks} now={now} onPick={pick} />
          <ActivityPanel counts={counts} />
          <TelemetryPanel rows={telemetryRows} now={now} />
          <CommsPanel rows={commsRows} now={now} />
        </aside>
      </div>
    </div>
  );
}
