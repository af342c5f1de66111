import type { Step, Turn } from '../timeline';

/** What the inspector shows: a step with its turn, the turn of the plan tab and of the prompt tab. */
export interface Inspected {
  step: { step: Step; turn: Turn } | null;
  planTurn: Turn | null;
  promptTurn: Turn | null;
}

/**
 * Chooses the inspected step, plan turn and prompt turn from the room's turns (oldest first):
 * a picked step while not following, else the newest tool call or thought of the newest open turn.
 */
export function chooseInspected(
  turns: readonly Turn[],
  following: boolean,
  pickedStep: number | null,
  pickedTurn: string | null,
): Inspected {
  const picked = pickedTurn === null ? undefined : turns.find((t) => t.key === pickedTurn);
  const newest = (has: (turn: Turn) => boolean) => findLast(turns, has) ?? null;
  const hasPlan = (turn: Turn) => (turn.plan?.length ?? 0) > 0;
  const hasPrompt = (turn: Turn) => turn.prompt !== undefined;
  return {
    step: shownStep(turns, following, pickedStep),
    planTurn: picked && hasPlan(picked) ? picked : newest(hasPlan),
    promptTurn: picked && hasPrompt(picked) ? picked : newest(hasPrompt),
  };
}

function shownStep(turns: readonly Turn[], following: boolean, pickedStep: number | null): Inspected['step'] {
  if (!following && pickedStep !== null) {
    for (const turn of turns) {
      const step = turn.steps.find((s) => s.event.id === pickedStep);
      if (step) return { step, turn };
    }
    // A picked step no longer in view (scope or member changed) falls back to the newest.
  }
  const turn = findLast(turns, (t) => t.end === null) ?? turns[turns.length - 1];
  if (!turn || turn.steps.length === 0) return null;
  const step = findLast(turn.steps, (s) => s.event.kind === 'tool' || s.event.kind === 'thinking') ?? turn.steps[turn.steps.length - 1];
  return { step, turn };
}

function findLast<T>(list: readonly T[], test: (item: T) => boolean): T | undefined {
  for (let i = list.length - 1; i >= 0; i--) if (test(list[i])) return list[i];
  return undefined;
}
