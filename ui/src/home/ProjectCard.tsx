import { useState } from 'preact/hooks';
import { failureText } from '../format';
import type { Store } from '../store';
import { texts } from '../texts';
import type { Team } from '../types';
import type { CardModel } from './card_model';

/** One project on the overview: its state, crew, activity, figures and a quick-send field. */
export function ProjectCard({ store, team, card }: { store: Store; team: Team; card: CardModel }) {
  const [text, setText] = useState('');
  const [failure, setFailure] = useState('');
  const target = card.target;

  // The field's own value, since Enter may come before the last keystroke has been rendered.
  function send(field: HTMLInputElement): void {
    const message = field.value.trim();
    if (!message || !target) return;
    setText('');
    setFailure('');
    // A failed send says why and gives the text back, unless the owner has typed anew meanwhile.
    store.actions.send(team.id, target.id, message, []).catch((error) => {
      setFailure(failureText(error));
      setText((current) => current || message);
    });
  }

  return (
    <div class={`home-card${card.running ? ' active' : ''}`} data-testid="project-card">
      <div class="home-card-head" data-testid="card-head" onClick={() => store.actions.open(team.id)}>
        <span class="dot" style={{ background: card.running ? '#b7f04a' : '#4a4a70' }} />
        <span class="home-card-name">{team.name}</span>
        {card.paused && <span class="tag">{texts.homePaused}</span>}
        {card.approvals > 0 && <span class="tag">{texts.homeApprovals(card.approvals)}</span>}
        {card.limited && <span class="tag home-warn">{texts.homeLimited}</span>}
        {card.unread > 0 && <span class="badge">{card.unread}</span>}
      </div>
      <code class="home-card-folder">{card.folder}</code>
      <div class="home-crew">
        {card.crew.length === 0 && <span class="muted">{texts.noMembers}</span>}
        {card.crew.map((c) => (
          <button
            key={c.id}
            class="home-chip"
            data-testid="crew-chip"
            title={c.tip}
            onClick={() => store.actions.open(team.id, c.id)}
          >
            <span class={`dot${c.running ? ' blink glow' : ''}`} style={{ background: c.color }} />
            {c.name}
            {c.queued > 0 && <span class="home-chip-queue">{c.queued}</span>}
          </button>
        ))}
      </div>
      <div class="home-happening" data-testid="happening">
        {card.happening.map((line, i) => (
          <div key={i} class={line.name ? '' : 'muted'}>
            {line.name && <span style={{ color: line.color }}>{line.name} </span>}
            {line.text}
          </div>
        ))}
      </div>
      <div class="home-figures muted small" data-testid="figures">
        {card.figures.map((f) => (
          <span key={f}>{f}</span>
        ))}
      </div>
      <div class="home-quick">
        <input
          data-testid="quick-send"
          value={text}
          disabled={!target}
          placeholder={target ? texts.homeSendTo(target.name) : texts.addMemberFirst}
          onInput={(event) => setText((event.target as HTMLInputElement).value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || event.isComposing) return;
            event.preventDefault();
            send(event.currentTarget);
          }}
        />
        <button onClick={() => store.actions.open(team.id)}>{texts.homeChat}</button>
        <button onClick={() => store.actions.open(team.id, undefined, 'orbit')}>{texts.homeDashboard}</button>
      </div>
      {failure && <div class="error small">{failure}</div>}
    </div>
  );
}
