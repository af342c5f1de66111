import type { Signal } from '@preact/signals';

/** A one-line text field that keeps what is typed in `field`; Enter runs `onEnter`. */
export function EnterField({
  field,
  onEnter,
  class: className,
  testId,
  placeholder,
}: {
  field: Signal<string>;
  onEnter: () => void;
  class: string;
  testId: string;
  placeholder: string;
}) {
  return (
    <input
      class={className}
      data-testid={testId}
      placeholder={placeholder}
      value={field.value}
      onInput={(e) => (field.value = e.currentTarget.value)}
      onKeyDown={(e) => e.key === 'Enter' && onEnter()}
    />
  );
}
