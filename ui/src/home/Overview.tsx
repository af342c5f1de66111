import type { Store } from '../store';
import { texts } from '../texts';
import { cardModel } from './card_model';
import { ProjectCard } from './ProjectCard';
import './home.css';

/** All projects at a glance (view "home"), each card opening its project. */
export function Overview({ store }: { store: Store }) {
  const state = {
    status: store.status.value,
    paused: store.paused.value,
    approvals: store.approvals.value,
    limits: store.limits.value,
    runs: store.runs.value,
    events: store.events.value,
    unread: store.unread.value,
  };
  const now = Date.now();
  const cards = store.teams.value.map((team) => ({ team, card: cardModel(team, state, now) }));
  const running = cards.filter((c) => c.card.running).length;
  const openDialog = () => store.actions.setNewProjectOpen(true);
  return (
    <div class="home" data-testid="overview">
      <div class="home-header">
        <h2>
          {texts.homeTitle}
          <span class="muted small">{texts.homeCounts(cards.length, running)}</span>
        </h2>
        <button onClick={openDialog}>{texts.homeNewProject}</button>
      </div>
      <div class="home-grid">
        {cards.map(({ team, card }) => (
          <ProjectCard key={team.id} store={store} team={team} card={card} />
        ))}
        <button class="home-card home-add" data-testid="add-card" onClick={openDialog}>
          <span class="home-add-mark">{texts.homeAddMark}</span>
          <span>{texts.homeAddTitle}</span>
          <span class="muted small">{texts.homeAddHint}</span>
        </button>
      </div>
    </div>
  );
}
