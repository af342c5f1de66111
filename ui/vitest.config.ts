import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'happy-dom',
      // Room for a busy two-core machine; a passing test takes a fraction of this.
      testTimeout: 60_000,
      include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
      reporters: ['default', './reporters/plain_summary.ts'],
    },
  }),
);
