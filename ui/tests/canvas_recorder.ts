/**
 * A 2D context that records what is drawn, for the map tests: the page's test DOM has no canvas
 * rendering. Every method is accepted; texts and calls are kept for the test to read.
 */
export function canvasRecorder() {
  const calls: { name: string; args: unknown[] }[] = [];
  const gradient = { addColorStop: () => {} };
  const state: Record<string | symbol, unknown> = {};
  const context = new Proxy(state, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === 'measureText') return (text: string) => ({ width: text.length * 7 });
      if (key === 'createRadialGradient' || key === 'createLinearGradient') return () => gradient;
      return (...args: unknown[]) => void calls.push({ name: String(key), args });
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
  return {
    context: context as unknown as CanvasRenderingContext2D,
    calls,
    texts: () => calls.filter((c) => c.name === 'fillText').map((c) => String(c.args[0])),
    count: (name: string) => calls.filter((c) => c.name === name).length,
    clear: () => void calls.splice(0),
  };
}
