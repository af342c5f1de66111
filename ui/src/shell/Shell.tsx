import { AccountsView } from '../accounts/AccountsView';
import { McpView } from '../accounts/McpView';
import { CodeView } from '../code/CodeView';
import { TerminalView } from '../code/TerminalView';
import { Dashboard } from '../dashboard/Dashboard';
import { DataView } from '../data/DataView';
import { MemberEditor } from '../editors/MemberEditor';
import { NewProjectDialog } from '../editors/NewProjectDialog';
import { ProjectSettings } from '../editors/ProjectSettings';
import { GitView } from '../git/GitView';
import { Overview } from '../home/Overview';
import { Welcome } from '../home/Welcome';
import { CommandRoom } from '../room/CommandRoom';
import type { Store } from '../store';
import { ApprovalStack } from './ApprovalStack';
import { LimitBanner } from './LimitBanner';
import { Sidebar } from './Sidebar';
import { UnsavedBanner } from './UnsavedBanner';

/** The open view of the main area. */
function MainView({ store }: { store: Store }) {
  const team = store.shown.value;
  const view = store.view.value;
  const hasProjects = store.teams.value.length > 0;
  if (hasProjects && (view === 'home' || !team)) return <Overview store={store} />;
  if (!hasProjects && view !== 'accounts' && view !== 'mcp') return <Welcome store={store} />;
  if (view === 'accounts') return <AccountsView store={store} />;
  if (view === 'mcp') return <McpView store={store} />;
  if (view === 'chat' && team) return <CommandRoom key={team.id} store={store} team={team} />;
  if (view === 'team' && team) return <ProjectSettings key={team.id} store={store} team={team} />;
  if (view === 'git' && team) return <GitView key={team.id} store={store} team={team} />;
  if (view === 'orbit' && team) return <Dashboard key={team.id} store={store} team={team} />;
  if (view === 'code' && team) return <CodeView key={team.id} store={store} team={team} />;
  if (view === 'term' && team) return <TerminalView key={team.id} store={store} team={team} />;
  if (view === 'data' && team) return <DataView key={team.id} store={store} team={team} />;
  return null;
}

/**
 * The page around every view: sidebar, the banners of unsaved work and usage limits, the open
 * view and the approvals.
 */
export function Shell({ store }: { store: Store }) {
  const view = store.view.value;
  const overview = view === 'home' || !store.shown.value;
  return (
    <div class="shell" data-testid="shell">
      <Sidebar store={store} />
      <main class="main">
        <UnsavedBanner store={store} />
        <LimitBanner store={store} overview={overview} />
        <MainView store={store} />
      </main>
      <ApprovalStack store={store} />
      <MemberEditor store={store} />
      <NewProjectDialog store={store} />
    </div>
  );
}
