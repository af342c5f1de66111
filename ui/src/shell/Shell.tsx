import { CommandRoom } from '../room/CommandRoom';
import type { Store } from '../store';
import { texts } from '../texts';
import { ApprovalStack } from './ApprovalStack';
import { LimitBanner } from './LimitBanner';
import { Sidebar } from './Sidebar';

/** What this release shows where a view or dialog is still to come. */
function NotInThisRelease({ onClose }: { onClose?: () => void }) {
  return (
    <div class={onClose ? 'dialog' : 'placeholder'} data-testid="not-in-release">
      {texts.notInThisRelease}
      {onClose && (
        <button class="link" onClick={onClose}>
          {texts.close}
        </button>
      )}
    </div>
  );
}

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
        {/* The overview, the welcome screen and the other views come in later releases. */}
        {view === 'chat' && team ? <CommandRoom key={team.id} store={store} team={team} /> : <NotInThisRelease />}
      </main>
      <ApprovalStack store={store} />
      {store.editingMember.value && <NotInThisRelease onClose={() => store.actions.editMember('', null)} />}
      {store.newProjectOpen.value && <NotInThisRelease onClose={() => store.actions.setNewProjectOpen(false)} />}
    </div>
  );
}
