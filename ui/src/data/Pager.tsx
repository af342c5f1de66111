import { texts } from '../texts';

/** Where the page of rows or documents stands, and where ‹ and › lead (null when off). */
export interface Paging {
  range: string;
  prev: number | null;
  next: number | null;
}

/** ‹, the shown range and ›; the test ids are `<testIds>-prev`, `<testIds>-range` and `<testIds>-next`. */
export function Pager({ testIds, paging, onGo }: { testIds: string; paging: Paging; onGo: (to: number) => void }) {
  return (
    <>
      <button data-testid={`${testIds}-prev`} disabled={paging.prev === null} onClick={() => paging.prev !== null && onGo(paging.prev)}>
        {texts.dataPrev}
      </button>
      <span data-testid={`${testIds}-range`}>{paging.range}</span>
      <button data-testid={`${testIds}-next`} disabled={paging.next === null} onClick={() => paging.next !== null && onGo(paging.next)}>
        {texts.dataNext}
      </button>
    </>
  );
}
