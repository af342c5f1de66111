import { formatCount } from '../format';
import { texts } from '../texts';
import type { Team } from '../types';
import type { Totals } from './dashboard_model';

/** The dashboard's header: the badge, the project and six figures. */
export function DashboardHeader({ team, totals }: { team: Team; totals: Totals }) {
  const figures: [string, string, boolean][] = [
    [texts.dashCrew, String((team.agents ?? []).length), false],
    [texts.dashActive, String(totals.running), totals.running > 0],
    [texts.dashTurns, String(totals.turns), false],
    [texts.dashToolCalls, String(totals.toolCalls), false],
    [texts.dashTokens, formatCount(totals.tokens), false],
    [texts.dashCost, texts.dashDollars(totals.cost.toFixed(2)), false],
  ];
  return (
    <header class="dash-header" data-testid="dash-header">
      <span class="dash-badge">{texts.dashBadge}</span>
      <div class="dash-project">
        <div class="dash-project-name">{team.name}</div>
        <div class="dash-project-folder">{team.cwd || texts.dashNoFolder}</div>
      </div>
      <div class="dash-figures">
        {figures.map(([label, value, hot]) => (
          <div class={hot ? 'dash-figure hot' : 'dash-figure'} key={label} data-testid="dash-figure">
            <div class="dash-figure-label">{label}</div>
            <div class="dash-figure-value">{value}</div>
          </div>
        ))}
      </div>
    </header>
  );
}
