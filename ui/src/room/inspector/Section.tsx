import type { ComponentChildren } from 'preact';
import { CopyButton } from '../../components/CopyButton';
import { texts } from '../../texts';

/** A titled block of the inspector, with a copy button when there is a text to copy. */
export function Section({ title, copy, children }: { title: ComponentChildren; copy?: string; children?: ComponentChildren }) {
  return (
    <section class="insp-section">
      <div class="insp-section-head">
        <span>{title}</span>
        {copy !== undefined && <CopyButton text={copy} label={texts.inspCopy} done={texts.inspCopied} />}
      </div>
      {children}
    </section>
  );
}
