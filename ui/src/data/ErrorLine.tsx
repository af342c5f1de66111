/** The browser's one error line, shown while it holds a failure. */
export function ErrorLine({ error }: { error: string }) {
  if (!error) return null;
  return (
    <div class="error db-error" data-testid="db-error">
      {error}
    </div>
  );
}
