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
      testTimeout: 60_000,
      hookTimeout: 90_000,
      reporters: ['default', './reporters/plain_summary.ts'],
    },
  }),
);
