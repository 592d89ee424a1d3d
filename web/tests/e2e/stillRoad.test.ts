import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SCREENSHOT_DIR } from "../browser/support/chromium";
import { overflowingText } from "../browser/support/sharedRules";
import { type Json, type JsonObject, keysAscending, readCaptureFolder, sha256 } from "./support/captureFolder";
import { type RoadPage, keepRoadPicture, openRoadPage } from "./support/roadPage";
import { type LoggedRequest, STAGE_API_TOKEN, Stage, header } from "./support/stage";
import { TestHost } from "./support/testHost";

// The still road: the real page in Chromium against the test host's real
// command layer, X11 capture on the stage's display and the fake cloud over
// TLS, from the first refresh to the studio link, with real clicks on the
// stage's test window while recording.

const WINDOW = { title: "Larkpin road window", x: 200, y: 150, width: 640, height: 480, colour: "3366CC" };
/** Screen points of the clicks, all inside the test window's client area. */
const CLICKS = [
  { x: 380, y: 330 },
  { x: 460, y: 360 },
  { x: 540, y: 390 },
];
/** An RFC 3339 time in UTC, with a fraction only when it is not zero. */
const TIME_TEXT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d*[1-9])?Z$/;
const PAIRING_CODE = "lpair_0f1e2d3c4b5a69788796a5b4c3d2e1f0";

interface SentCommand {
  name: string;
  args: unknown;
}

function shot(page: Page, screen: string) {
  return keepRoadPicture(page, `road-still-${screen}`);
}

function beatIs(page: Page, beat: string) {
  return page.locator(`.stage[data-beat="${beat}"]`).waitFor();
}

function metric(page: Page, kicker: string) {
  return page.locator(".metric", { has: page.locator(".kicker", { hasText: new RegExp(`^${kicker}$`) }) }).locator("strong");
}

function field(request: LoggedRequest, name: string) {
  return request.parts?.find((part) => part.name === name);
}

describe("still road", () => {
  let stage: Stage;
  let host: TestHost;
  let road: RoadPage;
  let dataDir: string;
  /** Every command the page sent, with its argument, in order. */
  const sent: SentCommand[] = [];
  /** What the page could ever read or print: console lines and the host's answers to it. */
  const seenByPage: string[] = [];

  beforeAll(async () => {
    stage = await Stage.start({ cloud: "still", windows: [WINDOW] });
    dataDir = await mkdtemp(path.join(tmpdir(), "larkpin-road-"));
    host = await TestHost.start(dataDir, stage.environment());
    road = await openRoadPage(host);
    const page = road.page;
    page.on("request", (request) => {
      const url = new URL(request.url());
      if (url.pathname.startsWith("/invoke/")) {
        sent.push({ name: decodeURIComponent(url.pathname.slice(8)), args: JSON.parse(request.postData() ?? "{}") });
      }
    });
    page.on("console", (message) => seenByPage.push(message.text()));
    page.on("response", async (response) => {
      if (new URL(response.url()).pathname.startsWith("/asset/")) return;
      seenByPage.push(await response.text().catch(() => ""));
    });
    // The stages the page passes through from its very first drawing, the
    // preparation beat of the first refresh included.
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { __beats: string[] }).__beats = seen;
      new MutationObserver(() => {
        const beat = document.querySelector(".stage")?.getAttribute("data-beat");
        if (beat !== null && beat !== undefined && seen[seen.length - 1] !== beat) seen.push(beat);
      }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-beat"] });
    });
    await page.reload();
  });

  afterAll(async () => {
    // Each part is closed on its own, so a browser that hangs on its close
    // leaves no test host or display running after the suite.
    await Promise.allSettled([road?.close(), host?.stop(), stage?.close()]);
    if (dataDir !== undefined) await rm(dataDir, { recursive: true, force: true });
  });

  it("records three clicks on the test window and takes them to the studio link", async () => {
    const page = road.page;
    const stageWindow = stage.ready.windows[0];
    if (stageWindow === undefined) throw new Error("the stage has no test window");
    const cloudBase = stage.ready.cloud?.baseUrl ?? "";

    // 1. Preparation: shown while the first refresh runs, left by itself
    //    once screen capture is reported granted; reopened from the target
    //    screen's back button to look at it.
    await beatIs(page, "target");
    expect(await page.evaluate(() => (window as unknown as { __beats: string[] }).__beats)).toEqual(["prepare", "target"]);
    await page.getByRole("button", { name: "준비 단계" }).click();
    await beatIs(page, "prepare");
    expect(await page.textContent(".permission-progress small")).toBe("3 / 3 준비됨");
    expect(await page.locator(".permission-row .chip.is-ready").count()).toBe(3);
    expect(await page.textContent("[data-card=account] .connection-title small")).toBe("저장에 필요 · 미연결");
    expect(await page.locator("[data-card=account]").getByRole("button", { name: /브라우저에서 연결/ }).count()).toBe(1);
    await shot(page, "prepare");
    await page.getByRole("button", { name: /대상 고르기/ }).click();

    // 2. Target: the whole display first, through its warning.
    await beatIs(page, "target");
    expect(await page.locator(".target-card").count()).toBe(4);
    await shot(page, "target");
    await page.getByRole("button", { name: /화면 전체 녹화/ }).click();
    await page.getByRole("alert").filter({ hasText: "화면에 보이는 모든 것이 PNG에 담깁니다" }).waitFor();
    await shot(page, "display-warning");
    await page.getByRole("button", { name: "확인하고 고르기" }).click();
    await beatIs(page, "mode");
    expect(await page.textContent(".session-identity p")).toBe("선택한 디스플레이 · 1920 × 1080");
    await shot(page, "mode-display");
    const displaySession = (await host.invoke("smart_capture_snapshot")).ok as { sessionId: string; targetKind: string };
    expect(displaySession.targetKind).toBe("display");
    await page.getByRole("button", { name: "대상 다시 고르기" }).click();
    await beatIs(page, "target");
    // Given up on the native side, it leaves no interrupted capture behind,
    // on disk or on the screen.
    expect((await host.invoke("recoverable_sessions")).ok).toEqual([]);
    expect(await page.locator(".recovery-list").count()).toBe(0);

    //    Then the window card, and the stage's window from the picker.
    await page.getByRole("button", { name: /앱 창만 녹화/ }).click();
    const tile = page.locator(".window-tile", { has: page.locator("strong", { hasText: WINDOW.title }) });
    await tile.waitFor();
    expect(await page.textContent("#window-sheet-title")).toBe("앱 창");
    const preview = await tile.locator("img").evaluate((img: HTMLImageElement) => ({ src: img.src.slice(0, 22), width: img.naturalWidth, height: img.naturalHeight }));
    expect(preview.src).toBe("data:image/png;base64,");
    expect(Math.max(preview.width, preview.height)).toBeGreaterThan(0);
    expect(Math.max(preview.width, preview.height)).toBeLessThanOrEqual(320);
    await shot(page, "window-picker");
    await tile.click();
    await beatIs(page, "mode");
    const picked = sent.filter((command) => command.name === "select_smart_capture_target").map((command) => command.args);
    expect(picked).toEqual([{ target: "display", windowId: null }, { target: "window", windowId: String(stageWindow.id) }]);
    const ready = (await host.invoke("smart_capture_snapshot")).ok as { sessionId: string; targetKind: string; canvas: { width: number; height: number }; directory: string };
    expect(ready.targetKind).toBe("window");
    expect(ready.sessionId).not.toBe(displaySession.sessionId);
    const canvas = ready.canvas;
    expect(await page.textContent(".session-identity p")).toBe(`선택한 창 · ${canvas.width} × ${canvas.height}`);

    // 3. Mode: still snaps, three seconds' delay; the countdown window
    //    counts down while the page waits, then the record screen.
    await page.locator(".mode-card", { hasText: "사진 스냅" }).click();
    await page.getByRole("group", { name: "녹화 시작" }).getByRole("button", { name: "3초 뒤" }).click();
    await expect.poll(() => page.locator(".segmented .is-chosen").textContent()).toBe("3초 뒤");
    expect(await page.getAttribute(".mode-card.is-chosen", "class")).toBe("mode-card is-chosen");
    expect(await page.locator(".mode-card.is-chosen strong").textContent()).toBe("사진 스냅");
    await shot(page, "mode");
    await page.getByRole("button", { name: /^녹화 시작/ }).click();
    await expect
      .poll(async () => ((await host.shell()).windows as Array<{ label: string; url: string }>).find((w) => w.label === "countdown")?.url)
      .toBe("index.html?window=countdown&seconds=3");
    expect(await page.locator(".stage").getAttribute("data-beat")).toBe("mode");
    const countdown = await page.context().newPage();
    await countdown.setViewportSize({ width: 1040, height: 780 });
    await countdown.goto(`${host.origin}/index.html?window=countdown&seconds=3`);
    expect(await countdown.locator(".countdown p").textContent()).toBe("초 뒤에 녹화가 시작됩니다");
    await countdown.screenshot({ path: path.join(SCREENSHOT_DIR, "road-still-countdown.png") });
    await countdown.close();
    await beatIs(page, "record");
    const startOrder = sent.map((command) => command.name).filter((name) => ["show_countdown_overlay", "hide_countdown_overlay", "start_smart_capture"].includes(name));
    expect(startOrder).toEqual(["show_countdown_overlay", "hide_countdown_overlay", "start_smart_capture"]);
    expect(sent.find((command) => command.name === "show_countdown_overlay")?.args).toEqual({ seconds: 3 });
    expect(((await host.shell()).windows as Array<{ label: string }>).map((w) => w.label)).toEqual(["main"]);

    // 4. Recording: real clicks on the test window, each left to commit
    //    before the next (a quick second click would join the first action).
    expect(await page.textContent(".session-identity h1")).toBe("녹화 중");
    expect(await metric(page, "장면").textContent()).toBe("1");
    expect(await metric(page, "Step").textContent()).toBe("0");
    expect(await page.textContent(".last-scene strong")).toBe("아직 없음");
    for (const [k, click] of CLICKS.entries()) {
      await stage.xdotool("mousemove", String(click.x), String(click.y), "click", "1");
      await expect.poll(() => metric(page, "Step").textContent(), { timeout: 60_000 }).toBe(String(k + 1));
      expect(await metric(page, "장면").textContent()).toBe(String(k + 2));
    }
    expect(await stage.reports(0)).toEqual(["button 1", "button 1", "button 1"]);
    expect(await page.textContent(".last-scene strong")).toBe("클릭");
    const lastAsset = `asset-native-${String(CLICKS.length).padStart(4, "0")}.png`;
    expect(await page.textContent(".last-scene .name")).toBe(lastAsset);
    const lastImage = page.locator(".last-scene img");
    await expect.poll(() => lastImage.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    const shown = await lastImage.evaluate((img: HTMLImageElement) => ({ src: img.src, width: img.naturalWidth, height: img.naturalHeight }));
    const lastAssetPath = `${ready.directory}/assets/${lastAsset}`;
    // An image sends no header, so its address carries the host's token.
    expect(shown).toEqual({ src: `${host.origin}/asset/${encodeURIComponent(lastAssetPath)}?test-host-token=${host.ready.token}`, width: canvas.width, height: canvas.height });
    const servedImage = Buffer.from(await (await fetch(shown.src)).arrayBuffer());
    expect(sha256(servedImage)).toBe(sha256(await readFile(lastAssetPath)));
    // The lane carries one click segment per committed step.
    const laneSteps = await page.locator(".step-lane .lane-clips .clip:not(.is-pending) strong").allTextContents();
    expect(laneSteps.filter((label) => label === "클릭")).toHaveLength(CLICKS.length);
    await shot(page, "record");
    await page.getByRole("button", { name: /^녹화 완료/ }).click();

    // 5. Save: what the capture holds, and its last scene in the file manager.
    await beatIs(page, "save");
    expect(await page.textContent(".result-copy h1")).toBe("녹화가 PC에 저장되었습니다");
    const figures = await page.locator(".result-figure").evaluateAll((nodes) => nodes.map((node) => [node.querySelector(".kicker")?.textContent, node.querySelector("strong")?.textContent]));
    expect(figures.slice(0, 2)).toEqual([["장면", String(CLICKS.length + 1)], ["Step", String(CLICKS.length)]]);
    expect(await page.textContent(".result-columns .panel code.path")).toBe(ready.directory);
    await page.getByRole("button", { name: /마지막 장면 보기/ }).click();
    await expect.poll(async () => (await host.shell()).revealedPaths).toEqual([lastAssetPath]);
    expect(await page.textContent(".step-bar .btn.is-primary")).toContain("로그인하고 Studio에 저장");
    expect(await page.getByRole("checkbox", { name: /전송 후 이 PC의 원본 삭제/ }).isChecked()).toBe(true);
    await shot(page, "save");

    // 6. The capture folder: the journal, the manifest and one PNG per scene.
    const captures = path.join(dataDir, "captures");
    expect(await readdir(captures)).toEqual([ready.sessionId]);
    expect(ready.directory).toBe(path.join(captures, ready.sessionId));
    const folder = await readCaptureFolder(ready.directory);
    expect(folder.entries).toEqual(["assets", "journal.jsonl", "manifest-v1.json"]);
    const journalLines = folder.journalText.split("\n");
    expect(journalLines.pop()).toBe("");
    for (const line of journalLines) {
      expect(line).not.toContain("\r");
      expect(line.startsWith('{"type":')).toBe(true);
    }
    const kinds = folder.journal.map((record) => (record.type === "state-changed" ? `state-changed ${String(record.status)}` : record.type));
    expect(kinds).toEqual([
      "session-started",
      "asset-committed",
      "state-changed ready",
      "state-changed recording",
      ...CLICKS.flatMap(() => ["asset-committed", "step-committed"]),
      "state-changed finalizing",
      "state-changed completed",
    ]);
    const started = folder.journal[0] as JsonObject;
    const manifest = folder.manifest;
    expect(Object.keys(manifest)).toEqual(["protocolVersion", "sessionId", "projectId", "title", "createdAt", "source", "canvas", "assets", "steps"]);
    expect(folder.manifestText.endsWith("}\n")).toBe(true);
    expect(folder.manifestText.endsWith("\n\n")).toBe(false);
    expect(folder.manifestText.split("\n")[1]).toBe('  "protocolVersion": 1,');
    const projectId = `project-${ready.sessionId}`;
    expect(manifest).toMatchObject({ protocolVersion: 1, sessionId: ready.sessionId, projectId, title: "Larkpin Desktop Capture" });
    expect(started).toMatchObject({
      protocol_version: 1,
      session_id: ready.sessionId,
      project_id: projectId,
      title: manifest.title,
      created_at: manifest.createdAt,
      source: manifest.source,
      canvas: manifest.canvas,
    });
    expect(manifest.createdAt).toMatch(TIME_TEXT);
    expect(manifest.canvas).toEqual({ width: canvas.width, height: canvas.height, framesPerSecond: 30 });
    const source = manifest.source as { kind: string; platform: string; targetKind: string };
    expect(source).toMatchObject({ kind: "desktop", targetKind: "window" });
    const producer = { windows: "windows.gdi", macos: "macos.screencapturekit" }[source.platform];
    expect(producer).toBeDefined();
    const assets = manifest.assets as JsonObject[];
    const steps = manifest.steps as JsonObject[];
    expect(assets.map((asset) => asset.id)).toEqual(["0000", "0001", "0002", "0003"].map((n) => `asset-native-${n}`));
    expect(folder.journal.filter((record) => record.type === "asset-committed").map((record) => record.asset)).toEqual(assets);
    expect(folder.journal.filter((record) => record.type === "step-committed").map((record) => record.step)).toEqual(steps);
    expect(folder.assets.map((file) => file.name)).toEqual(assets.map((asset) => asset.fileName));
    for (const [k, asset] of assets.entries()) {
      const file = folder.assets[k];
      expect(asset).toMatchObject({
        sequence: k + 1,
        filePath: `assets/${String(asset.id)}.png`,
        fileName: `${String(asset.id)}.png`,
        mimeType: "image/png",
        width: canvas.width,
        height: canvas.height,
        sha256: file?.sha256,
        producer,
        capture: { targetKind: "window", rotationDegrees: 0, transform: { canvasWidth: canvas.width, canvasHeight: canvas.height } },
      });
      expect(file?.size).toEqual({ width: canvas.width, height: canvas.height });
      expect(asset.capturedAt).toMatch(TIME_TEXT);
      expect(Object.keys(asset)).toEqual(["id", "sequence", "filePath", "fileName", "mimeType", "width", "height", "sha256", "capturedAt", "producer", "capture"]);
      expect(Object.keys(asset.capture as JsonObject)).toEqual(["targetKind", "sourceBoundsPoints", "sourcePixelSize", "pointToPixelScale", "transform", "rotationDegrees"]);
    }
    for (const [k, step] of steps.entries()) {
      const click = CLICKS[k] as { x: number; y: number };
      const capture = (assets[k + 1] as { capture: { sourceBoundsPoints: { x: number; y: number }; transform: { scale: number; offsetX: number; offsetY: number } } }).capture;
      const trigger = step.trigger as { x: number; y: number; normalizedX: number; normalizedY: number; label: string };
      expect(step).toMatchObject({ id: `step-${String(k).padStart(4, "0")}`, index: k, stepType: "click", beforeAssetId: assets[k]?.id, afterAssetId: assets[k + 1]?.id });
      // The click's screen point, carried into the canvas by the asset's own mapping.
      const canvasX = capture.transform.offsetX + capture.transform.scale * (click.x - capture.sourceBoundsPoints.x);
      const canvasY = capture.transform.offsetY + capture.transform.scale * (click.y - capture.sourceBoundsPoints.y);
      expect(Math.abs(trigger.x - canvasX)).toBeLessThanOrEqual(1);
      expect(Math.abs(trigger.y - canvasY)).toBeLessThanOrEqual(1);
      expect(trigger.normalizedX).toBeCloseTo(trigger.x / canvas.width, 3);
      expect(trigger.normalizedY).toBeCloseTo(trigger.y / canvas.height, 3);
      expect(Object.keys(trigger)).toEqual(["occurredAtMs", "x", "y", "normalizedX", "normalizedY", "label", "selector", "accessibleName", "interactionContext", "role", "rect", "url"]);
      expect(trigger.label.length).toBeGreaterThan(0);
      expect(typeof (trigger as unknown as JsonObject).interactionContext).toBe("object");
      expect((trigger as unknown as JsonObject).interactionContext).not.toBeNull();
    }

    // 7. Connect: the primary begins the sign-in in the browser, with the
    //    upload waiting; the service's page answers with the pairing link,
    //    which a second start of the program delivers.
    await page.getByRole("button", { name: /로그인하고 Studio에 저장/ }).click();
    await expect.poll(async () => (await host.shell()).openedUrls as string[]).toHaveLength(1);
    const connectUrl = new URL(((await host.shell()).openedUrls as string[])[0] ?? "");
    expect(`${connectUrl.origin}${connectUrl.pathname}`).toBe(`${cloudBase}/desktop/connect`);
    const state = connectUrl.searchParams.get("state") ?? "";
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    await expect.poll(() => page.textContent(".status-bar [data-cell=account] .value")).toBe("브라우저 승인 대기");
    expect(await stage.requests()).toEqual([]);
    await shot(page, "save-connecting");
    const callsBefore = ((await host.shell()).windowCalls as string[]).length;
    await host.secondStart(`larkpin://pair?code=${PAIRING_CODE}&state=${state}`);
    // A second start also brings the main window back to the front.
    expect(((await host.shell()).windowCalls as string[]).slice(callsBefore)).toEqual(["unminimize main", "show main", "focus main"]);

    // 8. The connection, and the upload that waited for it: the studio link.
    await expect.poll(() => page.textContent(".status-bar [data-cell=account] .value"), { timeout: 60_000 }).toBe("계정 연결됨");
    await expect.poll(() => page.textContent(".result-copy h1"), { timeout: 30_000 }).toBe("Studio에서 이어서 다듬으세요");
    const studioUrl = `${cloudBase}/projects/${projectId}/edit`;
    expect(await page.textContent(".panel.is-primary code.path")).toBe(studioUrl);
    expect(await page.getAttribute(".panel.is-primary code.path", "title")).toBe(studioUrl);
    expect(await page.textContent(".panel.is-primary h2")).toBe("클라우드 프로젝트가 준비되었습니다");
    expect(await page.textContent(".panel.is-primary p")).toBe(`${CLICKS.length + 1}개 asset · ${CLICKS.length}개 장면을 올렸습니다.`);
    // The setting left as it comes deletes the local originals after the upload.
    expect(await page.textContent(".result-copy p")).toBe("Studio로 올렸습니다. 로컬 원본은 삭제되었습니다.");
    expect(await page.textContent(".result-columns .panel:not(.is-primary) h2")).toBe("업로드 후 삭제됨");
    expect(await page.getByRole("button", { name: /마지막 장면 보기/ }).count()).toBe(0);
    expect(await readdir(captures)).toEqual([]);
    await shot(page, "save-uploaded");
    await page.getByRole("button", { name: /웹 Studio 열기/ }).click();
    await expect.poll(async () => ((await host.shell()).openedUrls as string[]).slice(1)).toEqual([studioUrl]);

    // 9. What the page sent: the manifest it read, converted into the upload commands.
    const uploadCommand = sent.find((command) => command.name === "upload_capture_to_cloud")?.args as { directory: string; commands: JsonObject };
    expect(sent.map((command) => command.name).filter((name) => ["session_clips", "read_capture_manifest", "upload_capture_to_cloud"].includes(name)).slice(-3)).toEqual([
      "session_clips",
      "read_capture_manifest",
      "upload_capture_to_cloud",
    ]);
    expect(uploadCommand.directory).toBe(ready.directory);
    const plan = uploadCommand.commands;
    expect(Object.keys(plan)).toEqual(["project", "assets", "steps", "projectId"]);
    expect(plan.projectId).toBe(projectId);
    const project = {
      id: projectId,
      title: manifest.title,
      createdAt: manifest.createdAt,
      source: manifest.source,
      viewport: { cssWidth: canvas.width, cssHeight: canvas.height, devicePixelRatio: 1 },
      output: { width: canvas.width, height: canvas.height, fps: 30 },
    };
    expect(plan.project).toEqual(project);
    expect(plan.assets).toEqual(
      assets.map((asset) => ({
        assetId: asset.id,
        filePath: asset.filePath,
        fileName: asset.fileName,
        mimeType: asset.mimeType,
        width: asset.width,
        height: asset.height,
        cssWidth: canvas.width,
        cssHeight: canvas.height,
        devicePixelRatio: 1,
        sha256: asset.sha256,
        capturedAt: asset.capturedAt,
        producer: asset.producer,
        capture: asset.capture,
      })),
    );
    expect((plan.steps as JsonObject[]).map((step) => [step.clientStepId, step.type, step.beforeAssetId, step.afterAssetId, step.content])).toEqual(
      steps.map((step) => [step.id, step.stepType, step.beforeAssetId, step.afterAssetId, { title: (step.trigger as JsonObject).label, description: "" }]),
    );

    // 10. The fake service's log: pair, create, every asset, every step,
    //     finalize; each after the pair with the bearer token and the
    //     revision the previous answer handed out.
    const requests = await stage.requests();
    expect(requests.map((request) => `${request.method} ${request.target}`)).toEqual([
      "POST /api/recorder/pair",
      "POST /api/projects",
      ...assets.map(() => `POST /api/projects/${projectId}/assets`),
      ...steps.map(() => `POST /api/projects/${projectId}/steps`),
      `POST /api/projects/${projectId}/finalize`,
    ]);
    const [pair, create, ...rest] = requests as [LoggedRequest, LoggedRequest, ...LoggedRequest[]];
    expect(pair.body).toBe(`{"client":"desktop","pairingCode":"${PAIRING_CODE}"}`);
    expect(header(pair, "Authorization")).toBeUndefined();
    for (const request of [create, ...rest]) expect(header(request, "Authorization")).toBe(`Bearer ${STAGE_API_TOKEN}`);
    for (const request of [pair, create, ...rest.slice(assets.length)]) expect(header(request, "Content-Type")).toMatch(/^application\/json/);
    const createBody = JSON.parse(create.body ?? "null") as Json;
    expect(createBody).toEqual(project);
    expect(keysAscending(createBody)).toBe(true);

    const assetRequests = rest.slice(0, assets.length);
    for (const [k, request] of assetRequests.entries()) {
      const asset = assets[k] as JsonObject;
      expect(header(request, "Content-Type")).toMatch(/^multipart\/form-data; ?boundary=/);
      expect(request.parts?.map((part) => part.name)).toEqual([
        "assetId", "clientUploadId", "width", "height", "cssWidth", "cssHeight", "devicePixelRatio",
        "mimeType", "producer", "capture", "sha256", "capturedAt", "expectedRevision", "file",
      ]);
      const values = Object.fromEntries((request.parts ?? []).filter((part) => part.name !== "file" && part.name !== "capture").map((part) => [part.name, part.value]));
      expect(values).toEqual({
        assetId: asset.id,
        clientUploadId: `desktop-${String(asset.id)}`,
        width: String(canvas.width),
        height: String(canvas.height),
        cssWidth: String(canvas.width),
        cssHeight: String(canvas.height),
        devicePixelRatio: "1",
        mimeType: "image/png",
        producer,
        sha256: asset.sha256,
        capturedAt: asset.capturedAt,
        expectedRevision: String(1 + k),
      });
      const captureText = field(request, "capture")?.value ?? "";
      expect(captureText).not.toMatch(/\s/);
      expect(JSON.parse(captureText)).toEqual(asset.capture);
      expect(keysAscending(JSON.parse(captureText))).toBe(true);
      expect(field(request, "file")).toMatchObject({ filename: asset.fileName, type: "image/png", sha256: asset.sha256, bytes: folder.assets[k]?.bytes });
    }

    const stepRequests = rest.slice(assets.length, assets.length + steps.length);
    for (const [k, request] of stepRequests.entries()) {
      const step = steps[k] as { id: string; stepType: string; beforeAssetId: string; afterAssetId: string; trigger: JsonObject };
      const body = JSON.parse(request.body ?? "null") as JsonObject;
      expect(keysAscending(body)).toBe(true);
      const { x, y, normalizedX, normalizedY, label } = step.trigger;
      const optional = ["selector", "accessibleName", "role", "rect", "interactionContext", "url"].filter((key) => {
        const value = step.trigger[key];
        return value !== null && value !== undefined && value !== "";
      });
      expect(Object.keys(body.trigger as JsonObject).sort()).toEqual(["x", "y", "normalizedX", "normalizedY", "label", ...optional].sort());
      expect(body).toMatchObject({
        clientStepId: step.id,
        type: step.stepType,
        beforeAssetId: step.beforeAssetId,
        afterAssetId: step.afterAssetId,
        trigger: { x, y, normalizedX, normalizedY, label },
        content: { title: label, description: "" },
        expectedRevision: 1 + assets.length + k,
      });
      expect(Object.keys(body).sort()).toEqual(["afterAssetId", "beforeAssetId", "clientStepId", "content", "expectedRevision", "trigger", "type"]);
      // The step's members go out as the page planned them, the interaction context included.
      expect(body.trigger).toEqual((plan.steps as JsonObject[])[k]?.trigger);
    }
    const finalize = rest[rest.length - 1] as LoggedRequest;
    expect(finalize.body).toBe(`{"expectedRevision":${1 + assets.length + steps.length}}`);

    // 11. The token stays with the native side: never on the page, in its
    //     console or in any answer the page received.
    expect((await page.content()).includes(STAGE_API_TOKEN)).toBe(false);
    expect(seenByPage.filter((text) => text.includes(STAGE_API_TOKEN))).toEqual([]);
    expect(seenByPage.some((text) => text.includes("connected"))).toBe(true);

    // 12. At the smallest window size no text of the save screen leaves its box.
    await page.setViewportSize({ width: 720, height: 640 });
    expect(await overflowingText(page)).toEqual([]);
    await shot(page, "save-720");

    expect(road.problems.errors).toEqual([]);
    expect(road.problems.violations).toEqual([]);
  });
});
