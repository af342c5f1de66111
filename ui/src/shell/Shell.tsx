import { CommandRoom } from '../room/CommandRoom';
import type { Store } from '../store';
import { ApprovalStack } from './ApprovalStack';
import { LimitBanner } from './LimitBanner';
import { Sidebar } from './Sidebar';

/** The page around every view: sidebar, usage-limit banner, the open view and the approvals. */
export function Shell({ store }: { store: Store }) {
  const team = store.shown.value;
  const view = store.view.value;
  const overview = view === 'home' || !team;
  return (
    <div class="shell" data-testid="shell">
      <Sidebar store={store} />
      <main class="main">
        <LimitBanner store={store} overview={overview} />
        {view === 'chat' && team && <CommandRoom key={team.id} store={store} team={team} />}
      </main>
      <ApprovalStack store={store} />
    </div>
  );
}
