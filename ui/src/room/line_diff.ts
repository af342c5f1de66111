/** One line of a line diff: kept (" "), removed ("-") or added ("+"). */
export interface DiffLine {
  mark: '+' | '-' | ' ';
  text: string;
}

/** The table below is quadratic; beyond this many line pairs the diff gives up on matching. */
const maxLinePairs = 250_000;

/**
 * The lines of `oldText` against those of `newText`: kept lines, and where they differ the old
 * line removed first whenever that keeps at least as long a common subsequence.
 */
export function lineDiff(oldText: string, newText: string): DiffLine[] {
  const a = oldText.split(/\r?\n/);
  const b = newText.split(/\r?\n/);

  // The walk keeps equal lines at its front anyway, so the common head can be taken first
  // without changing the result. Only when the rest is still beyond the pair limit is the common
  // tail taken off too: an edit inside a long file is then still matched line by line instead of
  // being shown as the whole file removed and added again.
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  if ((a.length - head) * (b.length - head) > maxLinePairs) {
    while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  }

  const kept = (lines: string[]): DiffLine[] => lines.map((text) => ({ mark: ' ', text }));
  return [
    ...kept(a.slice(0, head)),
    ...diffMiddle(a.slice(head, a.length - tail), b.slice(head, b.length - tail)),
    ...kept(a.slice(a.length - tail)),
  ];
}

function diffMiddle(a: readonly string[], b: readonly string[]): DiffLine[] {
  const removed = (text: string): DiffLine => ({ mark: '-', text });
  const added = (text: string): DiffLine => ({ mark: '+', text });
  if (a.length * b.length > maxLinePairs) return [...a.map(removed), ...b.map(added)];

  // lcs[i * width + j]: length of the longest common subsequence of a[i..] and b[j..].
  const width = b.length + 1;
  const lcs = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      lcs[i * width + j] = a[i] === b[j] ? lcs[(i + 1) * width + j + 1] + 1 : Math.max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
    }
  }

  const out: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      out.push({ mark: ' ', text: a[i] });
      i++;
      j++;
    } else if (lcs[(i + 1) * width + j] >= lcs[i * width + j + 1]) {
      out.push(removed(a[i++]));
    } else {
      out.push(added(b[j++]));
    }
  }
  while (i < a.length) out.push(removed(a[i++]));
  while (j < b.length) out.push(added(b[j++]));
  return out;
}
