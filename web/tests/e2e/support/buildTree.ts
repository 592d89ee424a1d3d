import path from "node:path";

// The programs of the CMake build tree these runs start: the test host (the
// whole command layer and the real X11 capture) and the stage around it.

export const BUILD_DIR = path.resolve(process.env.LARKPIN_BUILD_DIR ?? path.resolve(import.meta.dirname, "../../../../build"));

export const PROGRAMS = {
  testHost: path.join(BUILD_DIR, "larkpin-test-host"),
  stage: path.join(BUILD_DIR, "tests", "larkpin-e2e-stage"),
} as const;
