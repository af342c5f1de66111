import { useState } from 'preact/hooks';
import { Dialog } from '../components/Dialog';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import { openPicker } from '../transport/framework';
import type { Team } from '../types';
import { briefText, emptyBrief, kickoffText, type ProjectBrief } from './brief';
import './editors.css';
import { chosenPath, folderName, isGitAddress } from './locations';
import { projectFromTemplate, templateKeys, templateMembers, type TemplateKey } from './templates';

/** The new-project dialog while the shell has it open. */
export function NewProjectDialog({ store }: { store: Store }) {
  return store.newProjectOpen.value ? <NewProjectForm store={store} /> : null;
}

type Step = 'template' | 'brief' | 'open';

/** Creates a project from a team template (with an optional brief), or opens an existing one. */
function NewProjectForm({ store }: { store: Store }) {
  const [step, setStep] = useState<Step>('template');
  const [template, setTemplate] = useState<TemplateKey>(templateKeys[0]);
  const [name, setName] = useState('');
  const [cwd, setCwd] = useState('');
  const [brief, setBrief] = useState<ProjectBrief>(emptyBrief);
  const [failure, setFailure] = useState('');
  const close = () => store.actions.setNewProjectOpen(false);
  const go = (next: Step) => {
    setFailure('');
    setStep(next);
  };
  const pickFolder = (start: string, use: (path: string) => void) =>
    openPicker({ directory: true, defaultPath: start }).then(
      (chosen) => {
        const path = chosenPath(chosen);
        if (path !== null) use(path);
      },
      (error) => setFailure(failureText(error)),
    );

  function create(withBrief: boolean) {
    const team = projectFromTemplate(template, name, cwd);
    if (!withBrief || !brief.what.trim()) {
      void store.actions.createProject(team, '');
      return;
    }
    team.brief = briefText(brief);
    void store.actions.createProject(team, kickoffText(team.brief, brief.askFirst, team.boss_id !== ''));
  }

  const creating = step !== 'open';
  const title = step === 'open' ? texts.edOpenTitle : step === 'brief' ? texts.edBriefTitle(name.trim()) : texts.edCreateTitle;
  return (
    <Dialog class="ed-dialog" testId="new-project" onClose={close}>
      <div class="ed-switch">
        <button class={creating ? 'on' : ''} onClick={() => go('template')}>
          {texts.edCreateMode}
        </button>
        <button class={creating ? '' : 'on'} onClick={() => go('open')}>
          {texts.edOpenMode}
        </button>
      </div>
      <h2>{title}</h2>
      {step === 'template' && (
        <TemplateStep
          template={template}
          setTemplate={setTemplate}
          name={name}
          setName={setName}
          cwd={cwd}
          setCwd={setCwd}
          chooseFolder={() =>
            pickFolder(cwd, (path) => {
              setCwd(path);
              setName((typed) => (typed.trim() ? typed : folderName(path)));
            })
          }
          cancel={close}
          next={() => go('brief')}
        />
      )}
      {step === 'brief' && (
        <BriefStep
          firstMember={templateMembers(template)[0]?.name ?? texts.edNoFirstMember}
          brief={brief}
          setBrief={setBrief}
          back={() => go('template')}
          create={create}
        />
      )}
      {step === 'open' && <OpenStep store={store} pickFolder={pickFolder} cancel={close} onFailure={setFailure} />}
      {failure && (
        <pre class="error" data-testid="dialog-error">
          {failure}
        </pre>
      )}
    </Dialog>
  );
}

function TemplateStep(props: {
  template: TemplateKey;
  setTemplate: (key: TemplateKey) => void;
  name: string;
  setName: (name: string) => void;
  cwd: string;
  setCwd: (cwd: string) => void;
  chooseFolder: () => void;
  cancel: () => void;
  next: () => void;
}) {
  return (
    <>
      <div class="ed-templates">
        {templateKeys.map((key) => (
          <button key={key} class={`ed-card${key === props.template ? ' on' : ''}`} data-testid="template" onClick={() => props.setTemplate(key)}>
            <b>{texts.edTemplates[key].title}</b>
            <span class="muted small">{texts.edTemplates[key].description}</span>
            <span>
              {templateMembers(key).map((m) => (
                <span key={m.name} class="ed-dot" style={{ background: m.color }} title={texts.edMemberTip(m.name, m.provider)} />
              ))}
            </span>
          </button>
        ))}
      </div>
      <label>
        {texts.edProjectName}
        <input data-testid="project-name" value={props.name} placeholder={texts.edProjectNamePlaceholder} onInput={(e) => props.setName(e.currentTarget.value)} />
      </label>
      <label>
        {texts.edProjectFolder}
        <span class="ed-row">
          <input data-testid="project-folder" value={props.cwd} placeholder={texts.edProjectFolderPlaceholder} onInput={(e) => props.setCwd(e.currentTarget.value)} />
          <button onClick={props.chooseFolder}>{texts.edChoose}</button>
        </span>
      </label>
      <div class="muted small">{texts.edLaterHint}</div>
      <div class="ed-footer">
        <button onClick={props.cancel}>{texts.edCancel}</button>
        <button class="ed-primary" data-testid="next" disabled={!props.name.trim() || !props.cwd.trim()} onClick={props.next}>
          {texts.edNext}
        </button>
      </div>
    </>
  );
}

function BriefStep(props: {
  firstMember: string;
  brief: ProjectBrief;
  setBrief: (change: (brief: ProjectBrief) => ProjectBrief) => void;
  back: () => void;
  create: (withBrief: boolean) => void;
}) {
  const { brief } = props;
  const field = (key: 'what' | 'users' | 'features' | 'tech' | 'done' | 'refs', label: string, rows: number) => (
    <label>
      {label}
      <textarea rows={rows} data-testid={`brief-${key}`} value={brief[key]} onInput={(e) => {
        const value = e.currentTarget.value;
        props.setBrief((b) => ({ ...b, [key]: value }));
      }} />
    </label>
  );
  return (
    <>
      <div class="muted">{texts.edBriefIntro(props.firstMember)}</div>
      {field('what', texts.edBriefWhat, 3)}
      <div class="ed-pair">
        <label>
          {texts.edBriefKind}
          <select value={brief.kind} onChange={(e) => {
            const kind = e.currentTarget.value;
            props.setBrief((b) => ({ ...b, kind }));
          }}>
            {texts.edProjectKinds.map((kind) => (
              <option key={kind} value={kind}>
                {kind}
              </option>
            ))}
          </select>
        </label>
        {field('users', texts.edBriefUsers, 1)}
      </div>
      {field('features', texts.edBriefFeatures, 4)}
      <div class="ed-pair">
        {field('tech', texts.edBriefTech, 2)}
        {field('done', texts.edBriefDone, 2)}
      </div>
      {field('refs', texts.edBriefRefs, 2)}
      <label class="ed-check">
        <input type="checkbox" data-testid="ask-first" checked={brief.askFirst} onChange={(e) => {
            const askFirst = e.currentTarget.checked;
            props.setBrief((b) => ({ ...b, askFirst }));
          }} />
        {texts.edAskFirst(props.firstMember)}
      </label>
      <div class="ed-footer">
        <button onClick={props.back}>{texts.edBack}</button>
        <button data-testid="skip-brief" onClick={() => props.create(false)}>
          {texts.edSkipBrief}
        </button>
        <button class="ed-primary" data-testid="create" disabled={!brief.what.trim()} onClick={() => props.create(true)}>
          {texts.edCreateAndStart}
        </button>
      </div>
    </>
  );
}

function OpenStep(props: {
  store: Store;
  pickFolder: (start: string, use: (path: string) => void) => void;
  cancel: () => void;
  onFailure: (text: string) => void;
}) {
  const { api, actions } = props.store;
  const [source, setSource] = useState('');
  const [parent, setParent] = useState('');
  const [working, setWorking] = useState(false);
  const git = isGitAddress(source);
  const ready = source.trim() !== '' && (!git || parent.trim() !== '');

  async function open() {
    props.onFailure('');
    setWorking(true);
    try {
      const folder: string = git ? await api.gitClone(source.trim(), parent.trim()) : source.trim();
      const team: Team = await api.importProject(folder);
      await actions.projectImported(team);
    } catch (error) {
      props.onFailure(failureText(error));
      setWorking(false);
    }
  }

  return (
    <>
      <label>
        {texts.edOpenField}
        <span class="ed-row">
          <input data-testid="open-source" value={source} onInput={(e) => setSource(e.currentTarget.value)} />
          <button onClick={() => props.pickFolder(source, setSource)}>{texts.edChooseFolder}</button>
        </span>
      </label>
      <div class="muted small">{texts.edOpenLine}</div>
      <div class="muted small">{texts.edOpenHint}</div>
      {git && (
        <label>
          {texts.edCloneParent}
          <span class="ed-row">
            <input data-testid="clone-parent" value={parent} placeholder={texts.edCloneParentPlaceholder} onInput={(e) => setParent(e.currentTarget.value)} />
            <button onClick={() => props.pickFolder(parent, setParent)}>{texts.edChoose}</button>
          </span>
        </label>
      )}
      <div class="ed-footer">
        <button onClick={props.cancel}>{texts.edCancel}</button>
        <button class="ed-primary" data-testid="open" disabled={!ready || working} onClick={open}>
          {working ? texts.edOpening : git ? texts.edCloneAndOpen : texts.edOpen}
        </button>
      </div>
    </>
  );
}
