import { access, mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { overlappingControls } from "../browser/support/mainApp";
import { SCREENSHOT_DIR } from "../browser/support/chromium";
import { overflowingText } from "../browser/support/sharedRules";
import { readJson } from "./support/captureFolder";
import { type CaptureUnderWay, type JournalLine, readJournal, recordTwoSteps } from "./support/interruptedCapture";
import { type RoadPage, keepRoadPicture, openRoadPage } from "./support/roadPage";
import { Stage } from "./support/stage";
import { TestHost } from "./support/testHost";

// A capture the program did not live to finish: the host is killed with two
// steps committed, and the next start lists the folder on the target screen,
// where one such capture is kept (it becomes a finished capture that opens
// like any other) and another is discarded (its folder goes).

const WINDOW = { title: "Larkpin recovery window", x: 200, y: 150, width: 640, height: 480, colour: "2E8B57" };
const DEFAULT_SIZE = { width: 1040, height: 780 };
const MINIMUM_SIZE = { width: 720, height: 640 };

async function exists(file: string): Promise<boolean> {
  return access(file).then(
    () => true,
    () => false,
  );
}

function ofType(lines: JournalLine[], type: string): JournalLine[] {
  return lines.filter((line) => line.type === type);
}

describe("recovery road", () => {
  let stage: Stage;
  let dataDir: string;
  const hosts: TestHost[] = [];
  const pages: RoadPage[] = [];

  const startProgram = async (): Promise<{ host: TestHost; road: RoadPage }> => {
    const host = await TestHost.start(dataDir, stage.environment());
    hosts.push(host);
    const road = await openRoadPage(host, DEFAULT_SIZE);
    pages.push(road);
    return { host, road };
  };

  const shot = (page: Page) => (screen: string) => keepRoadPicture(page, `road-recovery-${screen}`);

  // What a crash leaves: the page is gone with its program, and nothing of
  // the program runs after the signal.
  const crash = async (host: TestHost, road: RoadPage) => {
    const problems = { errors: [...road.problems.errors], violations: [...road.problems.violations] };
    await host.kill();
    await road.close();
    return problems;
  };

  const recoveryEntries = (page: Page) => page.locator(".recovery-list > .banner");

  beforeAll(async () => {
    await mkdir(SCREENSHOT_DIR, { recursive: true });
    stage = await Stage.start({ windows: [WINDOW] });
    dataDir = await mkdtemp(path.join(tmpdir(), "larkpin-road-"));
  });

  afterAll(async () => {
    // Each part is closed on its own, so a browser that hangs on its close
    // leaves no test host or display running after the suite.
    await Promise.allSettled([...pages.map((road) => road.close()), ...hosts.map((host) => host.stop()), stage?.close()]);
    if (dataDir !== undefined) await rm(dataDir, { recursive: true, force: true });
  });

  it("lists a capture killed mid-way, keeps one and discards another from the target screen", async () => {
    // 1. A capture with two committed steps, then the program dies.
    const a = await startProgram();
    const firstClicks = [
      { x: 520, y: 420 },
      { x: 380, y: 330 },
    ] as const;
    const first: CaptureUnderWay = await recordTwoSteps(a.road.page, a.host, stage, WINDOW.title, firstClicks, shot(a.road.page));
    expect(await crash(a.host, a.road)).toEqual({ errors: [], violations: [] });

    const atCrash = await readJournal(first.directory);
    expect(atCrash[0]).toMatchObject({ type: "session-started", protocol_version: 1, session_id: first.sessionId });
    expect(ofType(atCrash, "state-changed").at(-1)).toEqual({ type: "state-changed", status: "recording" });
    const committedAssets = ofType(atCrash, "asset-committed").map((line) => line.asset);
    const committedSteps = ofType(atCrash, "step-committed").map((line) => line.step);
    expect(committedSteps).toHaveLength(2);
    expect(committedAssets).toHaveLength(3);
    // The two clicks, chained from the screenshot taken at selection; the canvas is
    // the window at its own size, so the second click lies where the pointer moved.
    type Step = { id: string; index: number; stepType: string; beforeAssetId: string; afterAssetId: string; trigger: { x: number; y: number } };
    const [one, two] = committedSteps as [Step, Step];
    expect([one, two].map(({ id, index, stepType, beforeAssetId, afterAssetId }) => [id, index, stepType, beforeAssetId, afterAssetId])).toEqual([
      ["step-0000", 0, "click", "asset-native-0000", "asset-native-0001"],
      ["step-0001", 1, "click", "asset-native-0001", "asset-native-0002"],
    ]);
    expect(two.trigger.x - one.trigger.x).toBeCloseTo(firstClicks[1].x - firstClicks[0].x, 0);
    expect(two.trigger.y - one.trigger.y).toBeCloseTo(firstClicks[1].y - firstClicks[0].y, 0);
    expect(await exists(path.join(first.directory, "manifest-v1.json"))).toBe(false);

    // 2. The next start lists it on the target screen.
    const b = await startProgram();
    const page = b.road.page;
    await page.locator('.stage[data-beat="target"]').waitFor();
    const listed = {
      sessionId: first.sessionId,
      status: "recording",
      assetCount: 3,
      stepCount: 2,
      directory: first.directory,
      corrupt: false,
      olderThan30Days: false,
    };
    expect((await b.host.invoke("recoverable_sessions")).ok).toEqual([listed]);
    await expect.poll(() => recoveryEntries(page).count()).toBe(1);
    const entry = page.locator(`.recovery-list > .banner.is-warn[data-session="${first.sessionId}"]`);
    expect(await entry.locator("strong").textContent()).toBe("복구 가능한 세션");
    expect(await entry.locator(".banner-meta").textContent()).toBe("3개 캡처 · 2개 장면 · 해시 검증 완료");
    // Without a connected account there is no upload button at all.
    expect((await entry.getByRole("button").allTextContents()).map((text) => text.trim())).toEqual(["부분 완료", "폐기"]);
    expect(await entry.getByRole("button", { name: "부분 완료" }).isEnabled()).toBe(true);
    await shot(page)("target-list");

    await page.setViewportSize(MINIMUM_SIZE);
    expect(await overflowingText(page)).toEqual([]);
    expect(await overlappingControls(page)).toEqual([]);
    await shot(page)("target-list-720");
    await page.setViewportSize(DEFAULT_SIZE);

    // 3. Keep it: the folder becomes a finished capture rebuilt from its journal.
    await entry.getByRole("button", { name: "부분 완료" }).click();
    await expect.poll(() => recoveryEntries(page).count()).toBe(0);
    expect(await page.locator(".recovery-list").count()).toBe(0);
    expect(await page.locator(".stage .banner.is-danger").count()).toBe(0);
    await shot(page)("after-keep");

    const manifest = await readJson(path.join(first.directory, "manifest-v1.json"));
    const header = atCrash[0] as JournalLine & Record<"project_id" | "title" | "created_at" | "source" | "canvas", unknown>;
    expect(manifest).toMatchObject({
      protocolVersion: 1,
      sessionId: first.sessionId,
      projectId: `project-${first.sessionId}`,
      title: header.title,
      createdAt: header.created_at,
      source: header.source,
      canvas: header.canvas,
    });
    expect(header.project_id).toBe(`project-${first.sessionId}`);
    expect(manifest.assets).toEqual(committedAssets);
    expect(manifest.steps).toEqual(committedSteps);
    const partialText = await readFile(path.join(first.directory, "recovered-partial.json"), "utf8");
    expect(partialText.startsWith('{\n  "sessionId": ')).toBe(true);
    const partial = JSON.parse(partialText) as Record<string, unknown>;
    expect(Object.entries(partial)).toEqual(Object.entries({ ...listed, status: "completed" }));
    expect(await readJournal(first.directory)).toEqual([...atCrash, { type: "state-changed", status: "completed" }]);
    expect((await b.host.invoke("recoverable_sessions")).ok).toEqual([]);

    // A kept capture opens like any finished one.
    await b.host.request("POST", "/shell/dialog", { answers: [first.directory] });
    await page.getByRole("button", { name: "저장된 녹화 열기" }).click();
    await page.locator('.stage[data-beat="save"]').waitFor();
    expect(await page.locator(".result-figures").textContent()).toContain("2Step");
    expect(await page.locator('[data-panel="local"] code.path').textContent()).toBe(first.directory);
    await shot(page)("kept-opened");
    await page.getByRole("button", { name: "새 녹화 시작" }).click();

    // 4. A second capture, killed the same way.
    const second = await recordTwoSteps(page, b.host, stage, WINDOW.title, [
      { x: 300, y: 300 },
      { x: 600, y: 500 },
    ]);
    // The folder of the capture in progress is listed like any other; the page leaves it out.
    expect(((await b.host.invoke("recoverable_sessions")).ok as Array<{ sessionId: string }>).map((s) => s.sessionId)).toEqual([second.sessionId]);
    expect(await crash(b.host, b.road)).toEqual({ errors: [], violations: [] });
    expect(ofType(await readJournal(second.directory), "step-committed")).toHaveLength(2);

    // 5. Discard it from the target screen: two presses, then the folder is gone.
    const c = await startProgram();
    const again = c.road.page;
    await again.locator('.stage[data-beat="target"]').waitFor();
    await expect.poll(() => recoveryEntries(again).count()).toBe(1);
    const doomed = again.locator(`.recovery-list > .banner[data-session="${second.sessionId}"]`);
    expect(await doomed.locator(".banner-meta").textContent()).toBe("3개 캡처 · 2개 장면 · 해시 검증 완료");
    await doomed.getByRole("button", { name: "폐기" }).click();
    await doomed.getByRole("button", { name: "다시 눌러 확인" }).waitFor();
    expect(await exists(second.directory)).toBe(true);
    await shot(again)("discard-confirm");
    await doomed.getByRole("button", { name: "다시 눌러 확인" }).click();
    await expect.poll(() => recoveryEntries(again).count()).toBe(0);
    expect(await again.locator(".stage .banner.is-danger").count()).toBe(0);
    await shot(again)("after-discard");

    expect(await exists(second.directory)).toBe(false);
    expect(await exists(path.join(first.directory, "manifest-v1.json"))).toBe(true);
    expect((await c.host.invoke("recoverable_sessions")).ok).toEqual([]);
    expect(c.road.problems).toEqual({ errors: [], violations: [] });
  });
});
