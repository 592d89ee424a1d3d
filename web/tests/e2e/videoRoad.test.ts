import { mkdtemp, readFile, readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RoadPage, keepRoadPicture, openRoadPage } from "./support/roadPage";
import { type LoggedRequest, STAGE_API_TOKEN, Stage, header } from "./support/stage";
import { TestHost } from "./support/testHost";
import {
  type ClipOnDisk,
  type ManifestStep,
  clipIndexText,
  expectedSegment,
  connectPageState,
  deliverPairingLink,
  meanVolumeDb,
  probeClip,
  videoConversation,
} from "./support/videoRoadSteps";
import { keysAscending, readJson, sha256OfFile } from "./support/captureFolder";

// The video road: the real page against the test host's real command layer,
// its X11 capture and clip recorder on the stage's display with a tone on
// the stage's sound server, and the stage's desktop-recording service.
// Preparation, a window from the picker, video mode, the countdown, real
// clicks on the test window, the save screen with its clips, the sign-in
// finished by a second start, the upload and the studio link.

const WINDOW = { title: "Larkpin video road", x: 200, y: 150, width: 640, height: 480, colour: "3366CC" };
// The stage's service answers a project creation with this revision, and
// its recordings are numbered from rec_1.
const CREATED_REVISION = 7;
const RECORDING_ID = "rec_1";

interface RecordedClip {
  endMs: number;
  fileName: string;
  index: number;
  kind: string;
  startMs: number;
  stepCount: number;
}

interface Manifest {
  protocolVersion: number;
  sessionId: string;
  projectId: string;
  title: string;
  createdAt: string;
  source: Record<string, unknown>;
  assets: Array<{ id: string; filePath: string; sha256: string }>;
  steps: ManifestStep[];
}

function shot(page: Page, screen: string): Promise<void> {
  return keepRoadPicture(page, `road-video-${screen}`);
}

async function filesUnder(folder: string): Promise<string[]> {
  return (await readdir(folder, { recursive: true })).map((name) => name.split(path.sep).join("/")).sort();
}

function nth<T>(list: readonly T[], k: number): T {
  const item = list[k];
  if (item === undefined) throw new Error(`no item ${k} among ${list.length}`);
  return item;
}

function bodyOf(request: LoggedRequest): unknown {
  return JSON.parse(request.body ?? "null");
}

describe("video road", () => {
  let stage: Stage;
  let host: TestHost;
  let road: RoadPage;
  let dataDir: string;

  beforeAll(async () => {
    stage = await Stage.start({ cloud: "video", sound: true, windows: [WINDOW] });
    dataDir = await mkdtemp(path.join(tmpdir(), "larkpin-road-"));
    host = await TestHost.start(dataDir, stage.environment());
    road = await openRoadPage(host);
  });

  afterAll(async () => {
    // Each part is closed on its own, so a browser that hangs on its close
    // leaves no test host or display running after the suite.
    await Promise.allSettled([road?.close(), host?.stop(), stage?.close()]);
    if (dataDir !== undefined) await rm(dataDir, { recursive: true, force: true });
  });

  it("records clicks on a window as MP4 clips with sound and uploads them as a desktop recording", async () => {
    const { page } = road;
    const button = (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
    const stageAt = (beat: string) => page.locator(`.stage[data-beat="${beat}"]`);
    const baseUrl = stage.ready.cloud?.baseUrl ?? "";

    // Preparation: every permission is reported granted here, the account is not connected yet.
    await stageAt("target").waitFor();
    await button("준비 단계").click();
    await stageAt("prepare").waitFor();
    await expect.poll(() => page.locator(".permission-progress small").textContent()).toBe("3 / 3 준비됨");
    await expect(page.getByRole("button", { name: "브라우저에서 연결" }).isEnabled()).resolves.toBe(true);
    await shot(page, "prepare");
    await button(/대상 고르기/).click();

    // Target: the window card opens the picker, which lists the stage's window.
    await stageAt("target").waitFor();
    await shot(page, "target");
    await button(/앱 창만 녹화/).click();
    const tile = page.locator(".window-tile", { hasText: WINDOW.title });
    await tile.waitFor();
    await shot(page, "picker");
    await tile.click();

    // Mode: video with long clips (room for a busy machine's delays), the computer's sound and a three-second countdown.
    await stageAt("mode").waitFor();
    const ready = (await host.invoke("smart_capture_snapshot")).ok as {
      status: string;
      targetKind: string;
      canvas: { width: number; height: number };
    };
    expect(ready).toMatchObject({ status: "ready", targetKind: "window" });
    await expect(page.locator(".session-identity p").textContent()).resolves.toBe(
      `선택한 창 · ${ready.canvas.width} × ${ready.canvas.height}`,
    );
    await page.locator(".mode-card", { hasText: "영상 클립" }).click();
    await button(/^영상 클립으로 녹화 시작/).waitFor();
    await button("길게 3.0초").click();
    await button("3초 뒤").click();
    const sound = page.getByRole("checkbox", { name: "컴퓨터 소리 함께 녹음" });
    if (!(await sound.isChecked())) await sound.check();
    await expect
      .poll(async () => (await host.invoke("desktop_settings")).ok)
      .toMatchObject({ captureMode: "video", clipLength: "long", startDelay: "three", captureAudio: true });
    await expect.poll(() => page.locator(".mode-card.is-chosen strong").textContent()).toBe("영상 클립");
    const modeTexts: Array<[string, string]> = [
      [".mode-card.is-chosen .mode-copy", "영상 클립MP4 · H.264클릭마다 그 동작이 보이는 짧은 동영상 한 개를 남깁니다."],
      [".capture-settings .setting p", "기본 출력 장치의 PC 재생 소리를 포함합니다. 다른 앱의 소리도 포함되며, 끄면 영상만 저장합니다."],
      [".mode-card.is-chosen figcaption", "클릭 3회MP4 3개"],
    ];
    for (const [selector, text] of modeTexts) {
      await expect(page.locator(selector).textContent(), selector).resolves.toBe(text);
    }
    await expect.poll(() => page.locator(".segmented .is-chosen").allTextContents()).toEqual(["3초 뒤", "길게 3.0초"]);
    await shot(page, "mode");

    // A tone long enough to outlast a slow start on a busy machine; the stage ends it.
    await stage.tone(120);
    // Countdown: the overlay window shows the three seconds, and recording starts after it.
    await button(/^영상 클립으로 녹화 시작/).click();
    await expect
      .poll(async () => ((await host.shell()).windows as Array<{ label: string; url: string }>).find((w) => w.label === "countdown")?.url)
      .toBe("index.html?window=countdown&seconds=3");
    await stageAt("record").waitFor({ timeout: 60_000 });
    await expect(page.locator(".session-identity h1").textContent()).resolves.toBe("녹화 중");
    const calls = (await host.shell()).windowCalls as string[];
    expect(calls.indexOf("close countdown")).toBeGreaterThan(calls.indexOf("create countdown"));

    // Record: video mode shows no last scene, and counts steps and clips.
    await expect(page.locator(".last-scene").count()).resolves.toBe(0);
    await expect(page.locator(".metric .kicker").allTextContents()).resolves.toEqual(["Step", "입력 감지", "클립"]);
    await expect(page.locator(".metric .metric-text").allTextContents()).resolves.toEqual(["자동", "기록 중"]);
    // The second click follows once the first is a step of its own (clicks
    // with no quiet moment between them are one action; on a busy machine
    // the worker may see them late) and still shares the first clip; the
    // third comes once the program has cut that clip (2.6 s on from the
    // second click, plus the 600 ms a step may still join) and listed it,
    // and opens the second.
    const stepCount = () => page.locator(".metric strong").first().textContent();
    const recordingIn = ((await host.invoke("smart_capture_snapshot")).ok as { directory: string }).directory;
    const listedSteps = async () =>
      ((await host.invoke("session_clips", { directory: recordingIn })).ok as RecordedClip[]).reduce(
        (sum, clip) => sum + clip.stepCount,
        0,
      );
    await stage.reports(0);
    await stage.xdotool("mousemove", "400", "350", "click", "1");
    await expect.poll(stepCount, { timeout: 30_000 }).toBe("1");
    await stage.xdotool("mousemove", "450", "380", "click", "1");
    await expect.poll(stepCount, { timeout: 30_000 }).toBe("2");
    await expect.poll(listedSteps, { timeout: 30_000 }).toBe(2);
    await stage.xdotool("mousemove", "500", "400", "click", "1");
    await expect.poll(stepCount, { timeout: 30_000 }).toBe("3");
    expect(await stage.reports(0)).toEqual(["button 1", "button 1", "button 1"]);
    await shot(page, "record");

    // Finish: the save screen lists the clips and their check.
    await button(/녹화 완료/).click();
    await stageAt("save").waitFor({ timeout: 30_000 });
    await page.getByText("녹화 목록 2개 중 업로드 가능한 영상 2개").waitFor();
    const directory = (await page.locator('[data-panel="local"] code.path').textContent()) ?? "";
    // The finished session has left the manager; the page keeps its snapshot.
    expect((await host.invoke("smart_capture_snapshot")).ok).toBeNull();
    const clipsJson = await readFile(path.join(directory, "clips.json"), "utf8");
    const clips = JSON.parse(clipsJson) as RecordedClip[];
    expect((await host.invoke("session_clips", { directory })).ok).toEqual(clips);
    const clipText = (clip: RecordedClip) => `${(Math.floor((clip.endMs - clip.startMs + 50) / 100) / 10).toFixed(1)}s`;
    await expect(page.locator(".result-copy h1").textContent()).resolves.toBe("녹화가 PC에 저장되었습니다");
    await expect(page.locator(".result-figure").allTextContents()).resolves.toEqual(
      expect.arrayContaining(["2클립", "3Step"]),
    );
    const rows = await page.locator(".clip-row").evaluateAll((elements) =>
      elements.map((row) => [...row.querySelectorAll("span")].map((span) => span.textContent)),
    );
    expect(rows).toEqual(clips.map((clip) => [String(clip.index).padStart(2, "0"), "", "클릭", clipText(clip), clip.fileName]));
    const totalMs = clips.reduce((sum, clip) => sum + clip.endMs - clip.startMs, 0);
    await expect(page.locator(".clip-list .lane-head .mono").textContent()).resolves.toBe(
      `MP4 · H.264 · 합계 ${(Math.floor((totalMs + 50) / 100) / 10).toFixed(1)}초`,
    );
    await expect(button("영상 클립 업로드").isEnabled()).resolves.toBe(true);
    // The delete-after-upload choice is for still captures; video originals always stay.
    await expect(page.locator(".check-row").count()).resolves.toBe(0);
    await shot(page, "save");

    // The capture folder: the journal, the manifest, the screenshots, the clip index and the clips.
    expect(await filesUnder(directory)).toEqual(
      [
        "assets",
        "assets/asset-native-0000.png",
        "assets/asset-native-0001.png",
        "assets/asset-native-0002.png",
        "assets/asset-native-0003.png",
        "clips",
        "clips.json",
        "clips/clip-0001-click.mp4",
        "clips/clip-0002-click.mp4",
        "journal.jsonl",
        "manifest-v1.json",
      ].sort(),
    );
    expect(clipsJson).toBe(clipIndexText(clips as unknown as Array<Record<string, unknown>>));
    expect(clips.map(({ index, kind, stepCount, fileName }) => ({ index, kind, stepCount, fileName }))).toEqual([
      { index: 1, kind: "click", stepCount: 2, fileName: "clip-0001-click.mp4" },
      { index: 2, kind: "click", stepCount: 1, fileName: "clip-0002-click.mp4" },
    ]);
    expect(nth(clips, 1).startMs).toBeGreaterThan(nth(clips, 0).endMs);

    const manifest = await readJson<Manifest>(path.join(directory, "manifest-v1.json"));
    expect(manifest).toMatchObject({
      protocolVersion: 1,
      projectId: `project-${manifest.sessionId}`,
      source: { kind: "desktop", platform: "windows", targetKind: "window" },
    });
    expect(path.basename(directory)).toBe(manifest.sessionId);
    expect(manifest.steps.map((s) => [s.id, s.stepType])).toEqual([
      ["step-0000", "click"],
      ["step-0001", "click"],
      ["step-0002", "click"],
    ]);
    // Each clip begins at the click that opened it and covers the clicks that joined it.
    const inClip = (clip: RecordedClip) =>
      manifest.steps.filter((s) => s.trigger.occurredAtMs >= clip.startMs && s.trigger.occurredAtMs < clip.endMs).map((s) => s.id);
    expect(clips.map(inClip)).toEqual([["step-0000", "step-0001"], ["step-0002"]]);
    expect(clips.map((c) => c.startMs)).toEqual([nth(manifest.steps, 0).trigger.occurredAtMs, nth(manifest.steps, 2).trigger.occurredAtMs]);
    for (const asset of manifest.assets) {
      expect(await sha256OfFile(path.join(directory, asset.filePath)), asset.id).toBe(asset.sha256);
    }
    const journal = await readFile(path.join(directory, "journal.jsonl"), "utf8");
    expect(journal.endsWith("\n")).toBe(true);
    const records = journal
      .slice(0, -1)
      .split("\n")
      .map((line) => JSON.parse(line) as { type: string; status?: string });
    expect(records.map((r) => (r.type === "state-changed" ? `${r.type} ${r.status}` : r.type))).toEqual([
      "session-started",
      "asset-committed",
      "state-changed ready",
      "state-changed recording",
      ...Array.from({ length: 3 }, () => ["asset-committed", "step-committed"]).flat(),
      "state-changed finalizing",
      "state-changed completed",
    ]);

    const onDisk: ClipOnDisk[] = [];
    for (const clip of clips) {
      const file = path.join(directory, "clips", clip.fileName);
      const streams = await probeClip(file);
      const seconds = (clip.endMs - clip.startMs) / 1000;
      expect(streams.video, clip.fileName).toMatchObject({ codec: "h264" });
      expect(streams.audio, clip.fileName).toMatchObject({ codec: "aac", sampleRate: 48000 });
      expect((streams.video?.width ?? 1) % 2, clip.fileName).toBe(0);
      expect((streams.video?.height ?? 1) % 2, clip.fileName).toBe(0);
      expect(Math.abs((streams.video?.seconds ?? 0) - seconds), clip.fileName).toBeLessThan(0.3);
      expect(Math.abs((streams.audio?.seconds ?? 0) - seconds), clip.fileName).toBeLessThan(0.3);
      // The tone is on the sound server for the whole recording; silence reads about -91 dB.
      expect(await meanVolumeDb(file), clip.fileName).toBeGreaterThan(-30);
      onDisk.push({ ...clip, bytes: (await stat(file)).size, sha256: await sha256OfFile(file), streams });
    }
    const width = nth(onDisk, 0).streams.video?.width ?? 0;
    const height = nth(onDisk, 0).streams.video?.height ?? 0;
    const before = await Promise.all(
      [...onDisk.map((c) => `clips/${c.fileName}`), "clips.json", "manifest-v1.json", "journal.jsonl"].map(
        async (name): Promise<[string, string]> => [name, await sha256OfFile(path.join(directory, name))],
      ),
    );

    // Upload: not connected, so the sign-in begins; the browser's pairing link comes back as a second start.
    await button("영상 클립 업로드").click();
    const state = await connectPageState(host, baseUrl);
    expect((await host.invoke("desktop_connection_snapshot")).ok).toMatchObject({ status: "waiting-for-browser" });
    await shot(page, "signing-in");
    await deliverPairingLink(host, state);
    await button("웹 Studio 열기").waitFor({ timeout: 60_000 });
    const studioUrl = `${baseUrl}/projects/${manifest.projectId}/edit`;
    const uploadedTexts: Array<[string, string | null]> = [
      [".result-copy h1", "Studio에서 이어서 다듬으세요"],
      [".result-copy p", "Studio로 올렸습니다. 로컬 원본은 이 PC에 보관 중입니다."],
      ['[data-panel="studio"] h2', "클라우드 프로젝트가 준비되었습니다"],
      ['[data-panel="studio"] p', "4개 asset · 2개 장면을 올렸습니다."],
      ['[data-panel="studio"] code.path', studioUrl],
    ];
    for (const [selector, text] of uploadedTexts) {
      await expect(page.locator(selector).first().textContent(), selector).resolves.toBe(text);
    }
    await expect(page.locator('[data-panel="studio"] code.path').getAttribute("title")).resolves.toBe(studioUrl);
    await expect(page.getByText("녹화 목록 2개 중").count()).resolves.toBe(0);
    await expect(page.locator(".banner.is-warn").count()).resolves.toBe(0);
    await shot(page, "uploaded");
    await button("웹 Studio 열기").click();
    await expect.poll(async () => (await host.shell()).openedUrls).toContain(studioUrl);
    expect((await host.invoke("desktop_connection_snapshot")).ok).toMatchObject({
      status: "connected",
      targetProjectId: null,
      expectedRevision: null,
    });
    expect(await page.content()).not.toContain(STAGE_API_TOKEN);

    // The service's log: the pairing, then the desktop-recording conversation, each with the token.
    const [pair, ...upload] = await stage.requests();
    if (pair === undefined) throw new Error("the service saw no request");
    expect(pair.target).toBe("/api/recorder/pair");
    expect(header(pair, "Authorization")).toBeUndefined();
    expect(upload.map((r) => `${r.method} ${r.target}`)).toEqual(videoConversation(manifest.projectId, RECORDING_ID, onDisk));
    for (const request of upload) {
      expect(header(request, "Authorization"), request.target).toBe(`Bearer ${STAGE_API_TOKEN}`);
      if (request.bodyBytes > 0 && !request.target.includes("/chunks/")) {
        expect(header(request, "Content-Type"), request.target).toBe("application/json");
        expect(keysAscending(bodyOf(request)), request.target).toBe(true);
      }
    }
    const viewport = { cssHeight: height, cssWidth: width, devicePixelRatio: 1 };
    const creation = nth(upload, 1);
    const recording = nth(upload, 2);
    expect(creation.body).toBe(
      JSON.stringify({
        createdAt: manifest.createdAt,
        id: manifest.projectId,
        output: { fps: 30, height, width },
        source: manifest.source,
        title: manifest.title,
        viewport,
      }),
    );
    expect(recording.body).toBe(
      JSON.stringify({
        canvas: viewport,
        clientRecordingId: manifest.sessionId,
        source: { platform: "windows", targetKind: "window" },
        tracks: [{ role: "screen" }, { role: "system-audio" }],
      }),
    );
    const recordingPath = `/api/projects/${manifest.projectId}/desktop-recordings/${RECORDING_ID}`;
    onDisk.forEach((clip, i) => {
      const segmentPath = `${recordingPath}/segments/${i}`;
      const segment = upload.find((r) => r.method === "PUT" && r.target === segmentPath) as LoggedRequest;
      const durationMs = nth((bodyOf(segment) as { tracks: Array<{ durationMs: number }> }).tracks, 0).durationMs;
      expect(Math.abs(durationMs - (clip.streams.video?.seconds ?? 0) * 1000), clip.fileName).toBeLessThan(100);
      expect(bodyOf(segment), clip.fileName).toEqual(
        expectedSegment(i, clip, durationMs, { width, height }, manifest.createdAt, manifest.steps),
      );
      for (const role of ["screen", "system-audio"]) {
        const chunk = upload.find((r) => r.target === `${segmentPath}/tracks/${role}/chunks/0`) as LoggedRequest;
        // Both tracks carry the whole MP4 file.
        expect({ bytes: chunk.bodyBytes, sha256: chunk.bodySha256 }, chunk.target).toEqual({ bytes: clip.bytes, sha256: clip.sha256 });
        expect(header(chunk, "X-Chunk-SHA256"), chunk.target).toBe(clip.sha256);
        expect(header(chunk, "Content-Type"), chunk.target).toBe("application/octet-stream");
      }
      const done = upload.find((r) => r.target === `${segmentPath}/complete`) as LoggedRequest;
      expect(done.body).toBe('{"tracks":[{"chunkCount":1,"role":"screen"},{"chunkCount":1,"role":"system-audio"}]}');
    });
    const completion = upload.find((r) => r.target === `${recordingPath}/complete`) as LoggedRequest;
    expect(completion.body).toBe(JSON.stringify({ expectedRevision: CREATED_REVISION, segmentCount: onDisk.length }));

    // The folder afterwards: the originals as they were, beside the two state files of the upload.
    expect(await filesUnder(directory)).toEqual(
      [
        ...before.map(([name]) => name),
        "assets",
        ...manifest.assets.map((a) => a.filePath),
        "clips",
        "video-outbox.json",
        "video-upload-result.json",
      ].sort(),
    );
    for (const [name, digest] of before) expect(await sha256OfFile(path.join(directory, name)), name).toBe(digest);
    const outbox = await readFile(path.join(directory, "video-outbox.json"), "utf8");
    const fingerprint = (JSON.parse(outbox) as { fingerprint: string }).fingerprint;
    expect(fingerprint).toMatch(/^[0-9a-f]{64}$/);
    expect(outbox).toBe(
      JSON.stringify(
        { projectId: manifest.projectId, fingerprint, recordingId: RECORDING_ID, expectedRevision: CREATED_REVISION },
        null,
        2,
      ),
    );
    await expect(readFile(path.join(directory, "video-upload-result.json"), "utf8")).resolves.toBe(
      JSON.stringify(
        {
          status: "completed",
          projectId: manifest.projectId,
          uploadedAssets: 4,
          totalAssets: 4,
          uploadedSteps: 2,
          totalSteps: 2,
          studioUrl,
          localOriginalsDeleted: false,
          lastError: null,
          warnings: [],
        },
        null,
        2,
      ),
    );

    expect(road.problems.errors).toEqual([]);
    expect(road.problems.violations).toEqual([]);
  });
});
