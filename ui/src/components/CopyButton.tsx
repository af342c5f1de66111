import { useEffect, useState } from 'preact/hooks';

/** How long a copy button shows that it copied. */
const copiedFor = 1200;

/** Copies a text to the clipboard and says so on the button for a moment. */
export function CopyButton({ text, label, done, title, class: className }: { text: string; label: string; done: string; title?: string; class?: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedFor);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      class={className ?? 'link'}
      title={title}
      onClick={(event) => {
        event.stopPropagation();
        navigator.clipboard?.writeText(text).then(() => setCopied(true), () => {});
      }}
    >
      {copied ? done : label}
    </button>
  );
}
