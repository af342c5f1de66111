import { accessLabel } from './connections';

/** What the team's members may do with this connection, at the right of a browser's tabs. */
export function AccessPill({ ai }: { ai: string }) {
  return (
    <span class="db-pill" data-testid="db-access">
      {accessLabel(ai)}
    </span>
  );
}
