/**
 * The browser's one error line, shown while it holds a failure: the client's own text as it
 * came, and under it, when given, a Thai line that says what to check.
 */
export function ErrorLine({ error, hint }: { error: string; hint?: string }) {
  if (!error) return null;
  return (
    <div class="error db-error" data-testid="db-error">
      {error}
      {hint && (
        <div class="db-error-hint" data-testid="db-error-hint">
          {hint}
        </div>
      )}
    </div>
  );
}
