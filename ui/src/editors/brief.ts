import { texts } from '../texts';

/** The new-project questionnaire. */
export interface ProjectBrief {
  what: string;
  kind: string;
  users: string;
  features: string;
  tech: string;
  done: string;
  refs: string;
  /** Whether the first member asks about unclear points before starting. */
  askFirst: boolean;
}

/** An unanswered questionnaire: the first kind chosen, asking first. */
export function emptyBrief(): ProjectBrief {
  return { what: '', kind: texts.edProjectKinds[0], users: '', features: '', tech: '', done: '', refs: '', askFirst: true };
}

/** A free-text list as "- " lines: bullets the owner typed are dropped, empty lines skipped. */
export function briefList(text: string): string {
  return text
    .split('\n')
    .map((line) => line.trim().replace(/^[-•*]\s*/, ''))
    .filter((line) => line !== '')
    .map((line) => `- ${line}`)
    .join('\n');
}

/** The project's brief as Markdown, with a section for every field the owner filled. */
export function briefText(brief: ProjectBrief): string {
  let text = `${texts.edBriefWhatHead}\n${brief.what.trim()}\n\n${texts.edBriefKindLine(brief.kind)}`;
  if (brief.users.trim()) text += `\n${texts.edBriefUsersLine(brief.users.trim())}`;
  const sections: [string, string][] = [
    [texts.edBriefFeaturesHead, brief.features],
    [texts.edBriefTechHead, brief.tech],
    [texts.edBriefDoneHead, brief.done],
    [texts.edBriefRefsHead, brief.refs],
  ];
  for (const [head, field] of sections) {
    if (field.trim()) text += `\n\n${head}\n${briefList(field)}`;
  }
  return text;
}

/** The first owner message of a new project: the brief and what to do now. */
export function kickoffText(brief: string, askFirst: boolean, hasBoss: boolean): string {
  const steps = [askFirst ? texts.edKickoffAskFirst : texts.edKickoffDecide, ...(hasBoss ? texts.edKickoffBossSteps : texts.edKickoffSoloSteps)];
  return `${texts.edKickoffLead}\n\n${brief}\n\n${texts.edKickoffNow}\n${steps.join('\n')}`;
}
