import { describe, it } from "vitest";
import { OTHER_SESSION_ID, SESSION_ID, companion, connection, settings, snapshot, startAnswers, uploadResult } from "../../src/test-support/records";
import { nativeManifest } from "../../src/upload/manifestFixture";
import { USER_AGENTS } from "./support/chromium";
import type { AnswerTable, FakeAnswer } from "./support/fakeHost";
import { QUIET_REFRESH, STARTUP, err, hold, ok, table } from "./support/mainApp";
import { type TestContext, screenSuite } from "./support/screenSuite";

// The controller of the main window's page in the built page, under the
// page's content security policy, with the desktop program played by a fake
// host installed before the page and the page's timers on page.clock. Each
// action is reached through the control that calls it on its screen, and
// each outcome is read from what the screens show. The tests run side by
// side, each in a browser context of its own.

const openApp = screenSuite();

const cell = (name: string) => `.status-bar [data-cell=${name}] .value`;

describe("the controller's start-up", () => {
  it.concurrent("sends the start-up commands in order, with empty argument objects, and listens to the six events", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_settings: settings({ captureMode: "video" }), companion_snapshot: companion({ paired: true }) }));
    expect(await app.calls()).toEqual(STARTUP.map((name) => [name, {}]));
    expect([...(await app.listens())].sort()).toEqual([
      "companion-updated",
      "desktop-connection-updated",
      "desktop://menu-bar-capture-failed",
      "desktop://quit-blocked",
      "desktop://shortcut",
      "smart-capture-updated",
    ]);
    // Every first answer is on view: support on the target stage, settings, connection and companion in the status bar.
    await expect.poll(app.beat).toBe("target");
    await expect.poll(() => app.page.textContent(cell("mode"))).toBe("영상 클립");
    expect(await app.page.textContent(cell("account"))).toBe("연결 필요");
    expect(await app.page.textContent(cell("companion"))).toBe("등록됨");
    expect(await app.page.textContent(".status-bar button.status-cell .value")).toBe("3/3 준비됨");
    expect(await app.button(/앱 창만 녹화/).isEnabled()).toBe(true);
    expect(app.problems).toEqual({ errors: [], violations: [] });
  });

  it.concurrent("refreshes quietly when the window comes back", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table());
    await app.clearCalls();
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(app.commandNames).toEqual(QUIET_REFRESH);
  });
});

describe("the six events", () => {
  it.concurrent("smart-capture-updated holds the snapshot, its kind and its last error", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { session_clips: ok([]) }));
    const lastError = { code: "input_monitoring_unavailable", message: "입력 후크를 시작할 수 없습니다.", recovery: "manual_mode" };
    await app.emit("smart-capture-updated", snapshot({ status: "failed", targetKind: "emulator", lastError }));
    await expect.poll(app.beat).toBe("record");
    expect(await app.page.textContent(".session-identity p")).toBe("연결한 모바일 기기 · 1280 × 720");
    await expect.poll(app.banners).toEqual(["input_monitoring_unavailable · 입력 후크를 시작할 수 없습니다."]);
    expect(await app.page.textContent(".stage .banner.is-danger strong")).toBe("Input Monitoring을 사용할 수 없어 수동 장면 모드로 전환했습니다.");
    // A device session's finish goes to the device twin.
    await app.answer("finalize_device_capture", ok(snapshot({ status: "completed", targetKind: "emulator" })));
    await app.emit("smart-capture-updated", { ...snapshot(), sessionId: "project-1" });
    await expect.poll(async () => (await app.banners())[0]?.split(" · ")[0]).toBe("capture_failed");
    expect(await app.page.textContent(".session-identity h1")).toBe("대상이 종료되었거나 캡처에 실패했습니다");
    await app.clearCalls();
    await app.press(/부분 완료 및 보존/);
    await expect.poll(async () => (await app.commandNames())[0]).toBe("finalize_device_capture");
  });

  it.concurrent("desktop-connection-updated holds the view and clears the cloud error", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_connection_snapshot: { broken: true } }));
    await expect.poll(app.banners).toHaveLength(1);
    expect((await app.banners())[0]).toMatch(/^cloud_failed · /);
    expect(await app.page.textContent(cell("account"))).toBe("확인 중");
    await app.emit("desktop-connection-updated", connection({ status: "exchanging" }));
    await expect.poll(() => app.page.textContent(cell("account"))).toBe("안전하게 연결 중");
    expect(await app.banners()).toEqual([]);
  });

  it.concurrent("companion-updated holds the snapshot, and a malformed one shows as a capture error", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table());
    await app.emit("companion-updated", companion({ paired: true, connected: true, acceptedEvents: 12, pairingCode: undefined }));
    await expect.poll(() => app.page.textContent(cell("companion"))).toBe("탭 연결됨");
    expect(await app.page.textContent(".status-bar [data-cell=companion] .aside")).toBe("DOM 12건");
    await app.emit("companion-updated", companion({ sessionId: null }));
    await expect.poll(async () => (await app.banners())[0]?.split(" · ")[0]).toBe("capture_failed");
    expect(await app.page.textContent(cell("companion"))).toBe("탭 연결됨");
  });

  it.concurrent("desktop://shortcut toggles a ready session into recording", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { start_smart_capture: ok(snapshot({ status: "recording" })) }));
    await app.emit("smart-capture-updated", snapshot());
    await expect.poll(app.beat).toBe("mode");
    await app.answer("smart_capture_snapshot", ok(snapshot({ status: "recording" })));
    await app.clearCalls();
    await app.emit("desktop://shortcut", { action: "toggle" });
    await expect.poll(app.commandNames).toEqual(["start_smart_capture", "companion_snapshot", ...QUIET_REFRESH]);
    await expect.poll(app.beat).toBe("record");
    await app.emit("desktop://shortcut", { action: "explode" });
    await app.emit("desktop://shortcut", "toggle");
  });

  it.concurrent("desktop://quit-blocked shows the quit notice for 6 seconds; a second refusal does not restart it", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table());
    await app.emit("desktop://quit-blocked", { status: "recording" });
    const notice = app.page.getByText("녹화 중에는 앱을 종료할 수 없어요.");
    await expect.poll(() => notice.count()).toBe(1);
    await app.page.clock.runFor(4_000);
    await app.emit("desktop://quit-blocked", { status: "recording" });
    await app.page.clock.runFor(1_900);
    expect(await notice.count()).toBe(1);
    await app.page.clock.runFor(200);
    await expect.poll(() => notice.count()).toBe(0);
  });

  it.concurrent("desktop://menu-bar-capture-failed shows the failure, and it survives the window's return in either order", async (ctx) => {

    const { expect } = ctx;
    const failure = { code: "target_closed", message: "selected target is closed", recovery: "choose_again" };
    const app = await openApp(ctx, table({}, { capture_support: [ok(startAnswers().capture_support)] }));
    // The failure first, then the window's return.
    await app.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await app.emit("desktop://menu-bar-capture-failed", failure);
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await app.clearCalls();
    await expect.poll(app.commandNames).toEqual([]);
    await expect.poll(app.banners).toEqual(["target_closed · selected target is closed"]);
    expect(await app.page.textContent(".stage .banner.is-danger strong")).toBe("선택한 창이 닫혔습니다. 열려 있는 창을 다시 선택해 주세요.");
    // The return first, its refresh held, then the failure.
    await app.answer("recoverable_sessions", hold);
    await app.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await app.emit("desktop://menu-bar-capture-failed", { ...failure, message: "second" });
    await app.release("recoverable_sessions", ok([]));
    await expect.poll(app.commandNames).toEqual(QUIET_REFRESH);
    expect(await app.banners()).toEqual(["target_closed · second"]);
    // A malformed payload falls back to capture_failed.
    await app.emit("desktop://menu-bar-capture-failed", { code: 3 });
    await expect.poll(async () => (await app.banners())[0]?.split(" · ")[0]).toBe("capture_failed");
  });
});

describe("capture actions", () => {
  const selected = snapshot();

  it.concurrent("selectTarget waits 250 ms, sends the target and refreshes quietly", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { select_smart_capture_target: ok(selected) }));
    await app.answer("smart_capture_snapshot", ok(selected));
    await app.clearCalls();
    await app.press(/화면 전체 녹화/);
    expect(await app.commandNames()).toEqual([]);
    await app.press("확인하고 고르기");
    await app.page.clock.runFor(200);
    expect(await app.commandNames()).toEqual([]);
    // Selecting: every card waits, and the warning has gone.
    expect(await app.button(/앱 창만 녹화/).isDisabled()).toBe(true);
    expect(await app.page.getByText("화면에 보이는 모든 것이 PNG에 담깁니다").count()).toBe(0);
    await app.page.clock.runFor(60);
    await expect.poll(app.calls).toEqual([["select_smart_capture_target", { target: "display", windowId: null }], ...QUIET_REFRESH.map((n) => [n, {}])]);
    await expect.poll(app.beat).toBe("mode");
    expect(await app.page.textContent(".session-identity p")).toBe("선택한 창 · 1280 × 720");
  });

  it.concurrent.for([["picker_cancelled"], ["invalid_state"]])("a selection refused with %s leaves the cards usable with the error on view", async ([code], ctx) => {
      const { expect } = ctx;
    const app = await openApp(ctx, table({}, { select_smart_capture_target: err({ code, message: "현재 세션을 완료한 뒤 새 대상을 선택해 주세요.", recovery: "retry" }) }));
    await app.press(/화면 전체 녹화/);
    await app.press("확인하고 고르기");
    await app.page.clock.runFor(250);
    await expect.poll(app.banners).toEqual([`${code} · 현재 세션을 완료한 뒤 새 대상을 선택해 주세요.`]);
    expect(await app.beat()).toBe("target");
    expect(await app.button(/앱 창만 녹화/).isEnabled()).toBe(true);
  });

  it.concurrent.for<[string, FakeAnswer]>([
    ["an empty list", ok([])],
    ["a failure", err("no windows")],
  ])("the window card with %s selects the frontmost window 250 ms later", async ([_name, windows], ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { capture_window_options: windows, select_smart_capture_target: ok(selected) }));
    await app.clearCalls();
    await app.press(/앱 창만 녹화/);
    await expect.poll(app.commandNames).toEqual(["capture_window_options"]);
    await app.page.clock.runFor(250);
    await expect.poll(async () => (await app.calls())[1]).toEqual(["select_smart_capture_target", { target: "window", windowId: null }]);
    expect(await app.page.locator("#window-sheet-title").count()).toBe(0);
  });

  it.concurrent("a window chosen in the picker is sent with its id unchanged", async (ctx) => {

    const { expect } = ctx;
    const option = { id: "0x3a00007", title: "메모", appName: "gedit", width: 800, height: 600, preview: "data:text/html;base64,PGI+" };
    const app = await openApp(ctx, table({}, { capture_window_options: ok([option]), select_smart_capture_target: ok(selected) }));
    await app.press(/앱 창만 녹화/);
    await expect.poll(() => app.page.locator("#window-sheet-title").count()).toBe(1);
    // A preview that is not a PNG data URL is never used.
    expect(await app.page.locator(".window-thumb img").count()).toBe(0);
    expect(await app.page.locator(".window-thumb svg").count()).toBe(1);
    await app.clearCalls();
    await app.press(/메모/);
    expect(await app.page.locator("#window-sheet-title").count()).toBe(0);
    await app.page.clock.runFor(250);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["select_smart_capture_target", { target: "window", windowId: "0x3a00007" }]);
  });

  it.concurrent("the start with a delay of three shows the countdown, waits 3 s, hides it, then starts", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_settings: settings({ startDelay: "three" }) }, {
      show_countdown_overlay: ok(null),
      hide_countdown_overlay: ok(null),
      start_smart_capture: ok(snapshot({ status: "recording" })),
    }));
    await app.emit("smart-capture-updated", snapshot());
    await app.clearCalls();
    await app.press(/^녹화 시작/);
    await expect.poll(app.calls).toEqual([["show_countdown_overlay", { seconds: 3 }]]);
    await app.page.clock.runFor(2_900);
    expect(await app.commandNames()).toEqual(["show_countdown_overlay"]);
    await app.page.clock.runFor(100);
    await expect.poll(app.commandNames).toEqual(["show_countdown_overlay", "hide_countdown_overlay", "start_smart_capture", "companion_snapshot", ...QUIET_REFRESH]);
  });

  it.concurrent("a countdown that cannot be shown is still hidden, and the start follows at once", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_settings: settings({ startDelay: "five" }) }, {
      show_countdown_overlay: err({ code: "capture_failed", message: "카운트다운 창을 열 수 없습니다: no display", recovery: "none" }),
      hide_countdown_overlay: err("ignored"),
      start_smart_capture: ok(snapshot({ status: "recording" })),
    }));
    await app.emit("smart-capture-updated", snapshot());
    await app.clearCalls();
    await app.press(/^녹화 시작/);
    await expect.poll(app.commandNames).toEqual(["show_countdown_overlay", "hide_countdown_overlay", "start_smart_capture", "companion_snapshot", ...QUIET_REFRESH]);
  });

  it.concurrent("in device mode sends the device twins, and no companion snapshot", async (ctx) => {

    const { expect } = ctx;
    const device = (status: string) => ok(snapshot({ status, targetKind: "emulator" }));
    const app = await openApp(ctx, table({}, {
      start_device_capture: device("recording"),
      pause_device_capture: device("paused"),
      resume_device_capture: device("recording"),
      create_manual_device_step: device("recording"),
      finalize_device_capture: device("completed"),
      session_clips: ok([]),
    }));
    await app.emit("smart-capture-updated", snapshot({ targetKind: "emulator" }));
    await expect.poll(app.beat).toBe("mode");
    await app.clearCalls();
    const sent = async () => (await app.commandNames()).filter((name) => !QUIET_REFRESH.includes(name) && name !== "session_clips");
    // The quiet refresh after each command finds the session where the command left it.
    const steps: [RegExp, string, string][] = [
      [/^녹화 시작/, "start_device_capture", "recording"],
      [/^일시정지/, "pause_device_capture", "paused"],
      [/^계속/, "resume_device_capture", "recording"],
      [/^수동 장면 남기기/, "create_manual_device_step", "recording"],
      [/^녹화 완료/, "finalize_device_capture", "completed"],
    ];
    for (const [index, [control, command, status]] of steps.entries()) {
      await app.answer("device_capture_snapshot", device(status));
      await app.press(control);
      await expect.poll(async () => (await sent())[index]).toBe(command);
    }
    await expect.poll(app.beat).toBe("save");
    expect(await sent()).toEqual(steps.map(([, command]) => command));
    expect(await app.commandNames()).not.toContain("companion_snapshot");
  });

  it.concurrent("sends a custom adb path trimmed, and one of only spaces as null", async (ctx) => {

    const { expect } = ctx;
    const inventory = { devices: [{ id: "emulator-5554", name: "Pixel 8", platform: "android", connection: "emulator", available: true }], adbPath: "/usr/bin/adb", adbError: null };
    const app = await openApp(ctx, table({}, { device_inventory: ok(inventory), select_device_capture_target: ok(snapshot({ targetKind: "emulator" })) }));
    await app.clearCalls();
    await app.press(/모바일 기기 연결/);
    await expect.poll(app.calls).toEqual([["device_inventory", { customAdbPath: null }]]);
    const field = app.page.getByLabel("사용자 지정 adb 경로");
    await field.fill("   ");
    await app.press(/다시 찾기/);
    await expect.poll(async () => (await app.calls())[1]).toEqual(["device_inventory", { customAdbPath: null }]);
    await field.fill("  /opt/android/adb ");
    await app.press(/다시 찾기/);
    await expect.poll(async () => (await app.calls())[2]).toEqual(["device_inventory", { customAdbPath: "/opt/android/adb" }]);
    expect(await field.inputValue()).toBe("  /opt/android/adb ");
    await field.fill("   ");
    await app.press(/Pixel 8/);
    await expect.poll(async () => (await app.calls())[3]).toEqual([
      "select_device_capture_target",
      { target: { id: "emulator-5554", name: "Pixel 8", platform: "android", connection: "emulator" }, customAdbPath: null },
    ]);
    await expect.poll(app.beat).toBe("mode");
    expect(await app.page.locator("#device-sheet-title").count()).toBe(0);
    expect(await app.page.textContent(".session-identity p")).toBe("연결한 모바일 기기 · 1280 × 720");
  });

  it.concurrent("opening a saved capture cancelled changes nothing; refused while recording shows a cloud error", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { open_saved_capture: [ok(null), err({ code: "capture_active", message: "녹화를 마친 뒤 저장된 녹화를 열어 주세요.", retryable: false })] }));
    await app.press("저장된 녹화 열기");
    await expect.poll(app.commandNames).toContain("open_saved_capture");
    expect(await app.beat()).toBe("target");
    expect(await app.banners()).toEqual([]);
    await app.press("저장된 녹화 열기");
    await expect.poll(app.banners).toEqual(["capture_active · 녹화를 마친 뒤 저장된 녹화를 열어 주세요."]);
    expect(await app.page.textContent(".stage .banner.is-danger strong")).toBe("클라우드 연결 또는 업로드를 완료하지 못했습니다.");
  });

  it.concurrent("going back from the mode screen gives up the ready session before the target screen shows", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { finalize_smart_capture: ok(snapshot({ status: "completed" })), discard_recovered_capture: ok(null), session_clips: ok([]) }));
    await app.emit("smart-capture-updated", snapshot());
    await expect.poll(app.beat).toBe("mode");
    await app.clearCalls();
    await app.press(/대상 다시 고르기/);
    await expect.poll(app.calls).toEqual([["finalize_smart_capture", {}], ["discard_recovered_capture", { sessionId: SESSION_ID }]]);
    await app.emit("smart-capture-updated", snapshot({ status: "completed" }));
    await expect.poll(app.beat).toBe("target");
    expect(await app.page.locator(".status-bar button.status-cell").count()).toBe(1);
  });
});

describe("save, upload, connection and recovery actions", () => {
  const completed = snapshot({ status: "completed", stepCount: 2, assetCount: 3 });
  const connected = connection({ status: "connected", prefix: "lp_1a2b" });
  const clip = { endMs: 1_150, fileName: "clip-0001.mp4", index: 1, kind: "click", startMs: 0, stepCount: 1 };
  const secondClip = { ...clip, fileName: "clip-0002.mp4", index: 2, startMs: 1_200, endMs: 2_400 };

  async function onSaveScreen(ctx: TestContext, answers: AnswerTable, patch: Record<string, unknown> = { desktop_connection_snapshot: connected }) {
    const { expect } = ctx;
    const app = await openApp(ctx, table(patch, { session_clips: ok([]), ...answers }));
    await app.emit("smart-capture-updated", completed);
    await expect.poll(app.beat).toBe("save");
    await expect.poll(app.commandNames).toContain("session_clips");
    await app.clearCalls();
    return app;
  }

  it.concurrent("uploads a still capture from its manifest with the exact commands, and drops the target project", async (ctx) => {

    const { expect } = ctx;
    const app = await onSaveScreen(ctx,
      { read_capture_manifest: ok(nativeManifest()), upload_capture_to_cloud: ok(uploadResult()) },
      { desktop_connection_snapshot: connection({ status: "connected", prefix: "lp", targetProjectId: "proj-77", expectedRevision: 0 }) },
    );
    expect(await app.page.getByText("Studio의 빈 프로젝트에 녹화를 추가합니다.").count()).toBe(1);
    await app.press(/^빈 프로젝트에 추가/);
    await expect.poll(app.commandNames).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", ...QUIET_REFRESH]);
    const calls = await app.calls();
    const directory = completed.directory;
    expect(calls.slice(0, 2)).toEqual([["session_clips", { directory }], ["read_capture_manifest", { directory }]]);
    const upload = calls[2]?.[1] as { directory: string; commands: Record<string, unknown> };
    expect(upload.directory).toBe(directory);
    expect(Object.keys(upload.commands)).toEqual(["project", "assets", "steps", "projectId", "targetProjectId", "expectedRevision"]);
    expect(upload.commands).toMatchObject({ projectId: `project-${SESSION_ID}`, targetProjectId: "proj-77", expectedRevision: 0 });
    expect((upload.commands.assets as unknown[]).length).toBe(3);
    await expect.poll(() => app.page.textContent(".result-copy h1")).toBe("Studio에서 이어서 다듬으세요");
    expect(await app.button(/웹 Studio 열기/).isEnabled()).toBe(true);
    await expect.poll(() => app.page.getByText("Studio의 빈 프로젝트에 녹화를 추가합니다.").count()).toBe(0);
    await app.clearCalls();
    await app.answer("open_studio_url", ok(null));
    await app.press(/웹 Studio 열기/);
    await expect.poll(app.calls).toEqual([["open_studio_url", { url: `https://cloud.larkpin.example/projects/project-${SESSION_ID}/edit` }]]);
  });

  it.concurrent("uploads a video capture through its own command with the partial flag, and reveals its first clip", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_connection_snapshot: connected }, {
      session_clips: ok([clip, secondClip]),
      inspect_video_capture: ok({ totalClips: 2, uploadableClips: 1, warnings: ["clip 2: no video track"] }),
      upload_video_capture_to_cloud: ok(uploadResult()),
      reveal_capture: ok(null),
    }));
    await app.emit("smart-capture-updated", completed);
    await expect.poll(() => app.page.locator(".clip-row").count()).toBe(2);
    await expect.poll(() => app.page.textContent(".stage .banner.is-neutral strong")).toBe("녹화 목록 2개 중 업로드 가능한 영상 1개");
    await app.clearCalls();
    await app.press(/정상 1개만 업로드/);
    await expect.poll(async () => (await app.calls()).slice(0, 2)).toEqual([
      ["session_clips", { directory: completed.directory }],
      ["upload_video_capture_to_cloud", { directory: completed.directory, allowPartial: true }],
    ]);
    await app.clearCalls();
    await app.press(/클립 폴더 열기/);
    await expect.poll(app.calls).toEqual([["reveal_capture", { path: `${completed.directory}/clips/clip-0001.mp4` }]]);
  });

  it.concurrent("a login refusal connects the account once and the upload resumes on the connected view that follows", async (ctx) => {

    const { expect } = ctx;
    const login = { code: "login_required", message: "Larkpin 계정을 먼저 연결해 주세요.", retryable: false };
    const app = await onSaveScreen(ctx, {
      read_capture_manifest: ok(nativeManifest()),
      upload_capture_to_cloud: [err(login), ok(uploadResult())],
      begin_desktop_connection: ok(connection({ status: "waiting-for-browser" })),
    });
    await app.press(/^Studio로 업로드/);
    await expect.poll(app.commandNames).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", "begin_desktop_connection"]);
    await expect.poll(() => app.page.textContent(cell("account"))).toBe("브라우저 승인 대기");
    // Waiting is not uploading: the primary is free again and no error shows for the refusal.
    expect(await app.button(/로그인하고 Studio에 저장/).isEnabled()).toBe(true);
    expect(await app.banners()).toEqual([]);
    await app.clearCalls();
    await app.emit("desktop-connection-updated", connection({ status: "exchanging" }));
    await app.emit("desktop-connection-updated", connection({ status: "connected", prefix: "lp_new" }));
    await expect.poll(app.commandNames).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", ...QUIET_REFRESH]);
    await expect.poll(() => app.page.textContent(".result-copy h1")).toBe("Studio에서 이어서 다듬으세요");
    expect(await app.banners()).toEqual([]);
  });

  it.concurrent("saving while not connected waits, keeps the partial flag, and a failed connection drops the wait", async (ctx) => {

    const { expect } = ctx;
    const app = await onSaveScreen(ctx,
      {
        begin_desktop_connection: ok(connection({ status: "waiting-for-browser" })),
        upload_video_capture_to_cloud: ok(uploadResult()),
        session_clips: ok([clip, secondClip]),
        inspect_video_capture: ok({ totalClips: 2, uploadableClips: 1, warnings: ["clip 2"] }),
      },
      { desktop_connection_snapshot: connection({ status: "failed", lastError: "denied" }) },
    );
    await expect.poll(() => app.button(/정상 1개만 업로드/).isEnabled()).toBe(true);
    await app.press(/정상 1개만 업로드/);
    await expect.poll(app.commandNames).toEqual(["begin_desktop_connection"]);
    await app.emit("desktop-connection-updated", connection({ status: "failed", lastError: "denied again" }));
    await expect.poll(() => app.page.textContent(cell("account"))).toBe("연결 실패");
    await app.emit("desktop-connection-updated", connection({ status: "connected", prefix: "lp" }));
    await expect.poll(() => app.page.textContent(cell("account"))).toBe("계정 연결됨");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await app.commandNames()).toEqual(["begin_desktop_connection"]);
    // A wait that the connection then completes uploads with the flag it began with.
    await app.emit("desktop-connection-updated", connection({ status: "disconnected" }));
    await expect.poll(() => app.page.textContent(cell("account"))).toBe("연결 필요");
    await app.clearCalls();
    await app.press(/정상 1개만 업로드/);
    await expect.poll(app.commandNames).toEqual(["begin_desktop_connection"]);
    await app.emit("desktop-connection-updated", connection({ status: "connected", prefix: "lp" }));
    await expect.poll(async () => (await app.calls()).find(([name]) => name === "upload_video_capture_to_cloud")).toEqual([
      "upload_video_capture_to_cloud",
      { directory: completed.directory, allowPartial: true },
    ]);
  });

  it.concurrent("a session that is not completed offers no upload", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table());
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await expect.poll(app.beat).toBe("record");
    expect(await app.page.getByRole("button", { name: /Studio|업로드/ }).count()).toBe(0);
  });

  it.concurrent("keeps or discards an interrupted capture, refreshing before the pending discard is cleared", async (ctx) => {

    const { expect } = ctx;
    const recovery = { sessionId: OTHER_SESSION_ID, status: "recording", assetCount: 4, stepCount: 3, directory: `/data/captures/${OTHER_SESSION_ID}`, corrupt: false, olderThan30Days: false };
    const app = await openApp(ctx, table({ recoverable_sessions: [recovery] }, {
      discard_recovered_capture: [err({ code: "file_write_failed", message: "삭제하지 못했습니다.", recovery: "retry" }), ok(null)],
      preserve_recovered_capture: ok(`/data/captures/${OTHER_SESSION_ID}`),
    }));
    const entry = app.page.locator(`.recovery-list [data-session="${OTHER_SESSION_ID}"]`);
    await expect.poll(() => entry.locator(".banner-meta").textContent()).toBe("4개 캡처 · 3개 장면 · 해시 검증 완료");
    await entry.getByRole("button", { name: "폐기" }).click();
    await app.clearCalls();
    await entry.getByRole("button", { name: "다시 눌러 확인" }).click();
    await expect.poll(app.banners).toEqual(["file_write_failed · 삭제하지 못했습니다."]);
    expect(await entry.getByRole("button", { name: "다시 눌러 확인" }).count()).toBe(1);
    await app.answer("recoverable_sessions", hold);
    await entry.getByRole("button", { name: "다시 눌러 확인" }).click();
    await expect.poll(app.commandNames).toEqual(["discard_recovered_capture", "discard_recovered_capture", ...QUIET_REFRESH]);
    expect(await entry.getByRole("button", { name: "다시 눌러 확인" }).count()).toBe(1);
    await app.release("recoverable_sessions", ok([recovery]));
    await expect.poll(() => entry.getByRole("button", { name: "폐기" }).count()).toBe(1);
    expect((await app.calls())[0]).toEqual(["discard_recovered_capture", { sessionId: OTHER_SESSION_ID }]);
    await app.clearCalls();
    await entry.getByRole("button", { name: "부분 완료" }).click();
    await expect.poll(async () => (await app.calls())[0]).toEqual(["preserve_recovered_capture", { sessionId: OTHER_SESSION_ID }]);
  });

  it.concurrent("uploads an interrupted capture after keeping it; a refused keep shows as a cloud error", async (ctx) => {

    const { expect } = ctx;
    const recovery = { sessionId: OTHER_SESSION_ID, status: "paused", assetCount: 2, stepCount: 1, directory: `/data/captures/${OTHER_SESSION_ID}`, corrupt: false, olderThan30Days: false };
    const app = await openApp(ctx, table({ recoverable_sessions: [recovery], desktop_connection_snapshot: connected }, {
      preserve_recovered_capture: [err({ code: "invalid_state", message: "journal 또는 PNG hash가 손상되어 부분 완료할 수 없습니다.", recovery: "retry" }), ok("/x")],
      session_clips: ok([]),
      read_capture_manifest: ok(nativeManifest()),
      upload_capture_to_cloud: ok(uploadResult()),
    }));
    await app.clearCalls();
    await app.press(/^업로드$/);
    await expect.poll(async () => (await app.banners())[0]?.split(" · ")[0]).toBe("cloud_failed");
    expect((await app.banners())[0]).toContain("journal 또는 PNG hash가 손상되어 부분 완료할 수 없습니다.");
    expect(await app.commandNames()).toEqual(["preserve_recovered_capture"]);
    await app.press(/^업로드$/);
    await expect.poll(async () => (await app.calls()).slice(1, 3)).toEqual([
      ["preserve_recovered_capture", { sessionId: OTHER_SESSION_ID }],
      ["session_clips", { directory: recovery.directory }],
    ]);
    // The result of an upload with no session on view shows in the card under the grid.
    await expect.poll(() => app.page.textContent("[data-card=cloud-upload] .banner-meta")).toBe("3 asset · 2 장면");
  });

  it.concurrent("a companion reset refused with a plain text shows that text as the capture error", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table({ companion_snapshot: companion({ paired: true }) }, { reset_companion_pairing: err("녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.") }));
    await app.page.click(".status-bar button.status-cell");
    await expect.poll(app.beat).toBe("prepare");
    await app.press(/크롬 확장 다시 연결/);
    await expect.poll(app.banners).toEqual(["capture_failed · 녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요."]);
  });

  it.concurrent("shows a backend message that holds markup as text, never as HTML", async (ctx) => {

    const { expect } = ctx;
    const markup = '<img src="x" onerror="window.__owned = true"><b>굵게</b>';
    const app = await openApp(ctx, table({}, { reveal_capture: err({ code: "capture_failed", message: markup, recovery: "none" }) }));
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await app.press(/저장 폴더/);
    await expect.poll(app.banners).toEqual([`capture_failed · ${markup}`]);
    expect(await app.page.locator(".banner img, .banner b").count()).toBe(0);
    expect(await app.page.evaluate(() => (window as unknown as { __owned?: boolean }).__owned)).toBeUndefined();
  });
});

describe("the title from the controller", () => {
  it.concurrent("reads the recording clock in the native title, frozen while paused, and plain for a failed session", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table());
    const windowTitles: string[] = [];
    await app.page.exposeFunction("__title", (title: string) => windowTitles.push(title));
    await app.page.evaluate(() => {
      const sink = (window as unknown as { webkit: { messageHandlers: { larkpin: { postMessage(text: string): void } } } }).webkit.messageHandlers.larkpin;
      const post = sink.postMessage;
      sink.postMessage = (text: string) => {
        const message = JSON.parse(text) as { op?: string; args?: { title?: string } };
        if (message.op === "set_title") void (window as unknown as { __title(t: string): void }).__title(message.args?.title ?? "");
        post(text);
      };
    });
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await app.page.clock.runFor(65_000);
    await expect.poll(() => windowTitles.at(-1)).toBe("Larkpin Desktop · 녹화 중 01:05");
    await app.emit("smart-capture-updated", snapshot({ status: "paused" }));
    await expect.poll(() => windowTitles.at(-1)).toBe("Larkpin Desktop · 일시정지 01:05");
    const paused = windowTitles.length;
    await app.page.clock.runFor(5_000);
    expect(windowTitles.length).toBe(paused);
    await app.emit("smart-capture-updated", snapshot({ status: "failed" }));
    await expect.poll(() => windowTitles.at(-1)).toBe("Larkpin Desktop");
  });

  it.concurrent("draws the REC and PAUSE chips in the page-drawn title bar", async (ctx) => {

    const { expect } = ctx;
    const app = await openApp(ctx, table(), { userAgent: USER_AGENTS.mac });
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await expect.poll(() => app.page.locator(".titlebar .chip.is-rec").textContent()).toBe("REC00:00");
    await app.page.clock.runFor(7_000);
    await expect.poll(() => app.page.locator(".titlebar .chip-clock").textContent()).toBe("00:07");
    await app.emit("smart-capture-updated", snapshot({ status: "paused" }));
    await expect.poll(() => app.page.locator(".titlebar .chip.is-ready").textContent()).toBe("PAUSE00:07");
  });
});
