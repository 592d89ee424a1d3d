import { defineConfig } from "vitest/config";

// Roads through the real page, the test host's real command layer and its
// X11 capture on a private display, with the fake cloud service: one file at
// a time, since each owns a display, a host and a browser. CTest runs them
// after the build (tests/e2e/CMakeLists.txt), pointing LARKPIN_BUILD_DIR at
// the build tree.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/e2e/**/*.test.ts"],
    // Deadlines for failure only, sized for two busy cores: a slow machine
    // makes a test slower, never red.
    testTimeout: 300_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    expect: { poll: { timeout: 30_000 } },
  },
});
