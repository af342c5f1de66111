import type { Signal } from '@preact/signals';
import { texts } from '../texts';
import { EnterField } from './EnterField';

/**
 * The filter field of a page of rows or documents with its apply and reload buttons; the test
 * ids are `<testIds>-filter` and `<testIds>-filter-apply`.
 */
export function FilterFields({
  testIds,
  class: className,
  placeholder,
  field,
  onApply,
  onReload,
}: {
  testIds: string;
  class: string;
  placeholder: string;
  field: Signal<string>;
  onApply: () => void;
  onReload: () => void;
}) {
  return (
    <>
      <EnterField class={className} testId={`${testIds}-filter`} placeholder={placeholder} field={field} onEnter={onApply} />
      <button data-testid={`${testIds}-filter-apply`} onClick={onApply}>
        {texts.dataFilter}
      </button>
      <button title={texts.dataReloadTip} onClick={onReload}>
        {texts.dataReload}
      </button>
    </>
  );
}
