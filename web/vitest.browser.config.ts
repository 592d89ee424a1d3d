import { defineConfig } from "vitest/config";

// Browser tests drive the system's Chromium against the built dist/ folder;
// they run one file at a time so that only one browser is up at once.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    // Deadlines for failure only, sized for two busy cores: a slow machine
    // makes a test slower, never red.
    testTimeout: 120_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    expect: { poll: { timeout: 30_000 } },
  },
});
