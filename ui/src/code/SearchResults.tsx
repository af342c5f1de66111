import { texts } from '../texts';
import { hitsHeader, type CodeModel, type SearchHit } from './code_model';

/** The hits of a project search, shown in place of the tree. */
export function SearchResults({ model, hits }: { model: CodeModel; hits: SearchHit[] }) {
  return (
    <div class="code-results" data-testid="code-results">
      <div class="code-results-head muted" data-testid="code-results-head">
        {hitsHeader(hits.length)}
      </div>
      {hits.map((hit, i) => (
        <div key={i} class="code-hit" title={texts.codeHitTip(hit.path, hit.line)} data-testid="code-hit" onClick={() => model.jumpTo(hit)}>
          <div class="code-hit-place">
            {hit.path}:{hit.line}
          </div>
          <div class="code-hit-text">{hit.text}</div>
        </div>
      ))}
    </div>
  );
}
