import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ModelPicker, type ModelList } from '../components/ModelPicker';
import { VirtualList } from '../components/VirtualList';
import { ApprovalButtons } from '../shell/ApprovalButtons';
import type { Store } from '../store';
import { texts } from '../texts';
import { confirmDialog } from '../transport/framework';
import type { Team } from '../types';
import { AttachmentChip } from './AttachmentChip';
import { Composer } from './Composer';
import { chooseInspected } from './inspector/choose';
import { Inspector, type InspectorTab } from './inspector/Inspector';
import { memberColor, memberName } from './members';
import { buildTimeline, formatTime, type Step, type TimelineItem, type Turn } from './timeline';
import { TurnCard } from './TurnCard';

const noEvents: never[] = [];

/** The command room of one project: header, timeline of turns, and the composer. */
export function CommandRoom({ store, team }: { store: Store; team: Team }) {
  const [scope, setScope] = useState<'agent' | 'all'>('agent');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [now, setNow] = useState(Date.now());
  const stick = useRef(true);
  const storage = store.storage;
  const [inspectorOpen, setInspectorOpen] = useState(storage?.getItem('insp') !== '0');
  const [tab, setTab] = useState<InspectorTab>((store.inspectorTab.value as InspectorTab) || 'activity');
  const [following, setFollowing] = useState(true);
  const [pickedStep, setPickedStep] = useState<number | null>(null);
  const [pickedTurn, setPickedTurn] = useState<string | null>(null);
  const [fileToOpen, setFileToOpen] = useState<string | null>(null);
  const [previewAddress, setPreviewAddress] = useState(team.preview_url ?? '');

  useEffect(() => storage?.setItem('insp', inspectorOpen ? '1' : '0'), [inspectorOpen]);
  /** Opens the inspector on a tab. */
  const inspect = (next: InspectorTab) => {
    setTab(next);
    setInspectorOpen(true);
  };
  const openFile = (path: string) => {
    setFileToOpen(path);
    inspect('files');
  };

  const events = store.events.value[team.id] ?? noEvents;
  const status = store.status.value;
  const target = store.selectedMember.value;
  const members = team.agents ?? [];
  const targetStatus = status[`${team.id}/${target}`];
  const anyRunning = members.some((m) => status[`${team.id}/${m.id}`]?.running);

  const items = useMemo(
    () => buildTimeline(events, status, team.id, scope === 'agent' && target ? target : null),
    [events, status, team.id, target, scope],
  );

  useEffect(() => {
    if (!anyRunning) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [anyRunning]);

  const turns = useMemo(() => items.filter((item): item is Turn => item.type === 'turn'), [items]);
  const inspected = chooseInspected(turns, following, pickedStep, pickedTurn);
  const pick = (step: Step, turn: Turn) => {
    setPickedStep(step.event.id);
    setPickedTurn(turn.key);
    setFollowing(false);
    inspect('activity');
  };

  const live = store.live.value;
  const liveLength = Object.keys(live)
    .filter((key) => key.startsWith(`${team.id}/`))
    .reduce((sum, key) => sum + live[key].text.length + live[key].thinking.length, 0);

  const renderItem = (item: TimelineItem) => {
    switch (item.type) {
      case 'user': {
        const e = item.event;
        const to = String(e.data?.to ?? target);
        return (
          <div class="user-item" data-testid="user-item">
            <div>
              {texts.userTo}
              <span style={{ color: memberColor(team, to) }}>{memberName(team, to)}</span>{' '}
              <span class="muted">{formatTime(e.ts)}</span>
            </div>
            <div class="user-text">{e.text}</div>
            {Array.isArray(e.data?.attachments) && e.data.attachments.length > 0 && (
              <div class="attachments">
                {(e.data.attachments as string[]).map((path) => (
                  <AttachmentChip key={path} path={String(path)} fsBase={store.fsBase.value} team={team.id} onOpen={() => openFile(String(path))} />
                ))}
              </div>
            )}
            <button class="link" title={texts.editResendTip} onClick={() => (store.actions.selectMember(to), store.actions.setDraft(e.text))}>
              {texts.editResend}
            </button>
            <button
              class="link"
              title={texts.resendTip}
              onClick={() => store.actions.sendUser(team.id, to, e.text, (e.data?.attachments as string[]) ?? [])}
            >
              {texts.resend}
            </button>
            <button class="link" title={texts.copy} onClick={() => navigator.clipboard?.writeText(e.text).catch(() => {})}>
              ⧉
            </button>
          </div>
        );
      }
      case 'incoming': {
        const e = item.event;
        return (
          <div class="incoming-item">
            ✉ {memberName(team, e.agent)}
            {texts.sentTo}
            {memberName(team, String(e.data?.to ?? ''))} <span class="muted">{formatTime(e.ts)}</span>
            <div>{e.text}</div>
          </div>
        );
      }
      case 'note': {
        const e = item.event;
        const name = e.agent ? memberName(team, e.agent) : null;
        return (
          <div class="note-item">
            {e.kind === 'limit'
              ? texts.limitNote(name ?? '', e.text, e.data?.switched_to as string | undefined)
              : texts.infoNote(name, e.text)}
          </div>
        );
      }
      default:
        return (
          <TurnCard
            team={team}
            turn={item}
            live={live[`${team.id}/${item.member}`]}
            now={now}
            approvals={store.approvals.value}
            expanded={expanded.has(item.key)}
            onToggle={() =>
              setExpanded((old) => {
                const next = new Set(old);
                if (!next.delete(item.key)) next.add(item.key);
                return next;
              })
            }
            onRelease={(from, to, text) => store.actions.releaseHeld(team.id, from, to, text)}
            renderApproval={(request) => <ApprovalButtons request={request} resolve={store.actions.resolveApproval} />}
            marked={inspected.step?.step.event.id ?? null}
            onPick={pick}
            onInspect={(next, turn) => {
              setPickedTurn(turn.key);
              inspect(next);
            }}
            onPreview={(url) => {
              setPreviewAddress(url);
              inspect('preview');
            }}
          />
        );
    }
  };

  return (
    <section class="room" data-testid="room">
      <div class="room-main">
        <header class="room-head">
          <b>{texts.roomTitle}</b>
          <select value={target} onChange={(event) => store.actions.selectMember(event.currentTarget.value)}>
            {members.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
                {m.id === team.boss_id ? texts.bossSuffix : ''} · {m.provider === 'codex' ? 'ChatGPT' : 'Claude'}
              </option>
            ))}
          </select>
          {target && (
            <span class="muted" data-testid="target-state">
              {targetStatus?.running ? texts.busy : texts.idle}
              {(targetStatus?.queued ?? 0) > 0 ? texts.queued(targetStatus!.queued!) : ''}
            </span>
          )}
          <span class="scope">
            <button class={scope === 'agent' ? 'on' : ''} onClick={() => setScope('agent')}>
              {texts.scopeAgent}
            </button>
            <button class={scope === 'all' ? 'on' : ''} onClick={() => setScope('all')}>
              {texts.scopeAll}
            </button>
          </span>
          {target && (
            <button disabled={!targetStatus?.running && !targetStatus?.queued} onClick={() => store.actions.stopAgent(team.id, target)}>
              {texts.stop}
            </button>
          )}
          {target && (
            <button
              title={texts.resetSessionTip}
              onClick={async () => {
                if (await confirmDialog(texts.resetSessionAsk(memberName(team, target)))) store.actions.quietly((api) => api.resetSession(team.id, target));
              }}
            >
              {texts.resetSession}
            </button>
          )}
          <button class={inspectorOpen ? 'on' : ''} title={texts.detailsTip} onClick={() => setInspectorOpen(!inspectorOpen)}>
            {texts.details}
          </button>
        </header>
        {items.length === 0 ? (
          <div class="room-empty">
            <div>{texts.emptyLead}</div>
            <div class="example">{texts.emptyExample}</div>
            <div class="muted">{texts.emptyHint}</div>
          </div>
        ) : (
          <VirtualList
            class="timeline"
            testId="timeline"
            items={items}
            itemKey={(item) => item.key}
            render={renderItem}
            follow={`${events.length}/${liveLength}/${target}/${scope}`}
            stick={stick}
          />
        )}
        <Composer
          api={store.api}
          team={team}
          fsBase={store.fsBase.value}
          target={target}
          targetRunning={Boolean(targetStatus?.running)}
          targetQueued={targetStatus?.queued ?? 0}
          draft={store.draft.value}
          clearDraft={() => store.actions.setDraft('')}
          send={(to, text, attachments) => {
            stick.current = true;
            store.actions.sendUser(team.id, to, text, attachments);
          }}
          stop={(to) => store.actions.stopAgent(team.id, to)}
          picker={(to) => {
            const member = members.find((m) => m.id === to);
            if (!member) return null;
            return (
              <ModelPicker
                provider={member.provider ?? 'claude'}
                model={member.model ?? ''}
                effort={member.effort ?? ''}
                models={store.models.value as ModelList | null}
                compact
                onChange={(model, effort) => store.actions.saveMember(team.id, { ...member, model, effort }).catch(() => {})}
              />
            );
          }}
        />
      </div>
      {inspectorOpen && (
        <Inspector
          api={store.api}
          listen={store.listen}
          team={team}
          events={events}
          tab={tab}
          setTab={setTab}
          shown={inspected.step}
          planTurn={inspected.planTurn}
          promptTurn={inspected.promptTurn}
          following={following}
          setFollowing={(on) => {
            setFollowing(on);
            if (on) {
              setPickedStep(null);
              setPickedTurn(null);
            }
          }}
          fsBase={store.fsBase.value}
          run={store.runs.value[team.id]?.cmd}
          saveProject={(change) => store.actions.saveProject(team.id, change)}
          fileToOpen={fileToOpen}
          clearFileToOpen={() => setFileToOpen(null)}
          openFile={openFile}
          previewAddress={previewAddress}
          setPreviewAddress={setPreviewAddress}
          editFile={store.actions.editFile}
          close={() => setInspectorOpen(false)}
        />
      )}
    </section>
  );
}
