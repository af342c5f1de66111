import type { Api } from '../../api';
import { texts } from '../../texts';
import type { Team, TeamEvent } from '../../types';
import type { Step, Turn } from '../timeline';
import { ActivityTab } from './ActivityTab';
import { FilesTab } from './FilesTab';
import './inspector.css';
import { PlanTab, planProgress } from './PlanTab';
import { PreviewTab } from './PreviewTab';
import { PromptTab } from './PromptTab';

export type InspectorTab = 'activity' | 'plan' | 'files' | 'preview' | 'prompt';

export interface InspectorProps {
  api: Api;
  listen: (event: string, callback: (payload: unknown) => void) => () => void;
  team: Team;
  events: readonly TeamEvent[];
  tab: InspectorTab;
  setTab: (tab: InspectorTab) => void;
  shown: { step: Step; turn: Turn } | null;
  planTurn: Turn | null;
  promptTurn: Turn | null;
  following: boolean;
  setFollowing: (on: boolean) => void;
  fsBase: string;
  run: string | undefined;
  saveProject: (change: (team: Team) => Team) => Promise<unknown>;
  fileToOpen: string | null;
  clearFileToOpen: () => void;
  openFile: (path: string) => void;
  previewAddress: string;
  setPreviewAddress: (address: string) => void;
  editFile: (path: string) => void;
  close: () => void;
}

/** The command room's right-hand panel: one step, the plan, files, preview and prompt of a turn. */
export function Inspector(props: InspectorProps) {
  const { team, tab, setTab, planTurn, run } = props;
  const progress = planTurn ? planProgress(planTurn) : null;
  const showPreview = (address: string) => {
    props.setPreviewAddress(address);
    setTab('preview');
  };
  const tabs: { id: InspectorTab; label: string; badge?: string }[] = [
    { id: 'activity', label: texts.inspTabActivity },
    { id: 'plan', label: texts.inspTabPlan, badge: progress && progress.total > 0 ? texts.inspPlanBadge(progress.done, progress.total) : undefined },
    { id: 'files', label: texts.inspTabFiles },
    { id: 'preview', label: texts.inspTabPreview, badge: run ? texts.inspRunningBadge : undefined },
    { id: 'prompt', label: texts.inspTabPrompt },
  ];

  return (
    <aside class="inspector" data-testid="inspector">
      <nav class="insp-tabs">
        {tabs.map((t) => (
          <button key={t.id} class={t.id === tab ? 'on' : ''} data-testid={`insp-tab-${t.id}`} onClick={() => setTab(t.id)}>
            {t.label}
            {t.badge && <span class="insp-badge">{t.badge}</span>}
          </button>
        ))}
        <span class="insp-spacer" />
        <button class="link" title={texts.inspCloseTip} onClick={props.close}>
          {texts.inspClose}
        </button>
      </nav>
      <div class="insp-body">
        {tab === 'activity' && (
          <ActivityTab
            team={team}
            shown={props.shown}
            following={props.following}
            setFollowing={props.setFollowing}
            openFile={props.openFile}
            showPreview={showPreview}
          />
        )}
        {tab === 'plan' && <PlanTab team={team} turn={planTurn} />}
        {tab === 'files' && (
          <FilesTab
            api={props.api}
            team={team}
            events={props.events}
            fsBase={props.fsBase}
            fileToOpen={props.fileToOpen}
            clearFileToOpen={props.clearFileToOpen}
            showPreview={showPreview}
            editFile={props.editFile}
          />
        )}
        {tab === 'preview' && (
          <PreviewTab
            api={props.api}
            listen={props.listen}
            team={team}
            events={props.events}
            fsBase={props.fsBase}
            running={Boolean(run)}
            saveProject={props.saveProject}
            previewAddress={props.previewAddress}
            setPreviewAddress={props.setPreviewAddress}
          />
        )}
        {tab === 'prompt' && <PromptTab team={team} turn={props.promptTurn} />}
      </div>
    </aside>
  );
}
