import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

// The page in headless Chromium against the real binary's page host: one binary and one
// browser per file, files one after another.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      include: ['e2e/**/*.test.ts'],
      fileParallelism: false,
      // Each wait inside a test is bounded by `patience` (e2e/harness.ts); a test holds several,
      // and a busy two-core machine may need much of each.
      testTimeout: 300_000,
      hookTimeout: 300_000,
      expect: { poll: { timeout: 60_000 } },
      reporters: ['default', './reporters/plain_summary.ts'],
    },
  }),
);
