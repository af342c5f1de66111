import { texts } from '../texts';
import type { ApprovalRequest } from '../types';

/** The always-buttons of a request: the rule sent after "always:" and its label. */
export function alwaysRules(request: ApprovalRequest): { rule: string; label: string }[] {
  if (request.tool !== 'Bash') return [{ rule: request.tool, label: texts.alwaysTool(request.tool) }];
  const word = String(request.args?.command ?? '').trim().split(/\s+/)[0] ?? '';
  const rules = [];
  if (word && /^[A-Za-z0-9_./-]+$/.test(word)) rules.push({ rule: `Bash(${word}:*)`, label: texts.alwaysCommand(word) });
  rules.push({ rule: 'Bash', label: texts.alwaysBash });
  return rules;
}

/** What a request card shows in its code block. */
export function requestDetail(request: ApprovalRequest): string {
  const args = request.args ?? {};
  const shown = args.command ?? args.file_path ?? args.url;
  return shown !== undefined ? String(shown) : Array.from(JSON.stringify(args)).slice(0, 200).join('');
}
