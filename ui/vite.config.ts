import { defineConfig } from 'vite';

// The native build sets VELMORA_UI_OUT_DIR to a folder of its own build tree, so several
// build folders can build the page at once.
export default defineConfig({
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: process.env.VELMORA_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
  },
});
