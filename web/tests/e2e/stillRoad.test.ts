import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RoadPage, openRoadPage } from "./support/roadPage";
import { Stage } from "./support/stage";
import { TestHost } from "./support/testHost";

describe("still road", () => {
  let stage: Stage;
  let host: TestHost;
  let road: RoadPage;
  let dataDir: string;

  beforeAll(async () => {
    stage = await Stage.start({
      cloud: "still",
      windows: [{ title: "Larkpin road window", x: 200, y: 150, width: 640, height: 480, colour: "3366CC" }],
    });
    dataDir = await mkdtemp(path.join(tmpdir(), "larkpin-road-"));
    host = await TestHost.start(dataDir, stage.environment());
    road = await openRoadPage(host);
  });

  afterAll(async () => {
    await road?.close();
    await host?.stop();
    await stage?.close();
    if (dataDir !== undefined) await rm(dataDir, { recursive: true, force: true });
  });

  it("opens with the host's own answers and moves on to the target screen", async () => {
    await road.page.locator('.stage[data-beat="target"]').waitFor();
    expect(road.problems.errors).toEqual([]);
    expect(road.problems.violations).toEqual([]);
  });
});
