import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  OTHER_SESSION_ID,
  SESSION_ID,
  companion,
  connection,
  settings,
  snapshot,
  startAnswers,
  uploadResult,
} from "../../src/test-support/records";
import { nativeManifest } from "../../src/upload/manifestFixture";
import { USER_AGENTS, launchChromium, openPage } from "./support/chromium";
import { startDistServer } from "./support/distServer";
import { type AnswerTable, drive, installFakeHost } from "./support/fakeHost";

// The controller of the main window's page in the built page, under the
// page's content security policy, with the desktop program played by a fake
// host installed before the page and the page's timers on page.clock.

let server: Awaited<ReturnType<typeof startDistServer>>;
let browser: Awaited<ReturnType<typeof launchChromium>>;

beforeAll(async () => {
  server = await startDistServer();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const START = new Date("2026-03-01T09:00:00Z");
const ok = (value: unknown) => ({ ok: value });
const err = (value: unknown) => ({ err: value });
const hold = { hold: true } as const;

/** The start answers, as the fake host's table. */
function table(patch: Record<string, unknown> = {}, raw: AnswerTable = {}): AnswerTable {
  return { ...Object.fromEntries(Object.entries(startAnswers(patch)).map(([name, value]) => [name, ok(value)])), ...raw };
}

const opened: Page[] = [];

async function openApp(answers: AnswerTable, userAgent: string = USER_AGENTS.windows) {
  const { page, problems } = await openPage(browser.context, userAgent);
  opened.push(page);
  await installFakeHost(page, answers);
  await page.clock.install({ time: START });
  await page.goto(`${server.origin}/index.html`);
  await page.clock.pauseAt(new Date(START.getTime() + 1_000));
  const app = drive(page);
  await expect.poll(() => app.listens()).toHaveLength(6);
  await expect.poll(async () => (await app.state()).phase).not.toBe("checking");
  return { page, problems, ...app, at: (path: (s: Awaited<ReturnType<typeof app.state>>) => unknown) => async () => path(await app.state()) };
}

// Each test's page goes with it, so that no more than one is open at a time.
afterEach(async () => {
  await Promise.all(opened.splice(0).map((page) => page.close().catch(() => undefined)));
});

const STARTUP = [
  "capture_support",
  "smart_capture_snapshot",
  "device_capture_snapshot",
  "recoverable_sessions",
  "desktop_settings",
  "shortcut_bindings",
  "desktop_connection_snapshot",
  "companion_snapshot",
];
const QUIET_REFRESH = STARTUP.slice(0, 4);

describe("the controller's start-up", () => {
  it("sends the start-up commands in order, with empty argument objects, and listens to the six events", async () => {
    const app = await openApp(table());
    expect(await app.calls()).toEqual(STARTUP.map((name) => [name, {}]));
    expect([...(await app.listens())].sort()).toEqual([
      "companion-updated",
      "desktop-connection-updated",
      "desktop://menu-bar-capture-failed",
      "desktop://quit-blocked",
      "desktop://shortcut",
      "smart-capture-updated",
    ]);
    const state = await app.state();
    expect(state).toMatchObject({ phase: "idle", support: { platform: "windows" }, settings: settings(), connection: connection(), companion: companion() });
    expect(state.derived.beat).toBe("target");
    expect(app.problems).toEqual({ errors: [], violations: [] });
  });

  it("refreshes quietly when the window comes back", async () => {
    const app = await openApp(table());
    await app.clearCalls();
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(app.commandNames).toEqual(QUIET_REFRESH);
  });
});

describe("the six events", () => {
  it("smart-capture-updated holds the snapshot, its kind and its last error", async () => {
    const app = await openApp(table({}, { session_clips: ok([]) }));
    const lastError = { code: "input_monitoring_unavailable", message: "입력 후크를 시작할 수 없습니다.", recovery: "manual_mode" };
    await app.emit("smart-capture-updated", snapshot({ status: "failed", targetKind: "emulator", lastError }));
    await expect.poll(app.at((s) => [s.session && (s.session as { status: string }).status, s.sessionKind, s.captureError])).toEqual(["failed", "device", lastError]);
    await app.emit("smart-capture-updated", { ...snapshot(), sessionId: "project-1" });
    await expect.poll(app.at((s) => (s.captureError as { code: string }).code)).toBe("capture_failed");
    expect(((await app.state()).session as { status: string }).status).toBe("failed");
  });

  it("desktop-connection-updated holds the view and clears the cloud error", async () => {
    const app = await openApp(table({ desktop_connection_snapshot: { broken: true } }));
    expect(((await app.state()).cloudError as { code: string }).code).toBe("cloud_failed");
    await app.emit("desktop-connection-updated", connection({ status: "exchanging" }));
    await expect.poll(app.at((s) => [(s.connection as { status: string }).status, s.cloudError])).toEqual(["exchanging", undefined]);
  });

  it("companion-updated holds the snapshot, and a malformed one shows as a capture error", async () => {
    const app = await openApp(table());
    await app.emit("companion-updated", companion({ paired: true, connected: true, pairingCode: undefined }));
    await expect.poll(app.at((s) => (s.companion as { connected: boolean }).connected)).toBe(true);
    await app.emit("companion-updated", companion({ sessionId: null }));
    await expect.poll(app.at((s) => (s.captureError as { code: string } | undefined)?.code)).toBe("capture_failed");
  });

  it("desktop://shortcut toggles a ready session into recording", async () => {
    const app = await openApp(table({}, { start_smart_capture: ok(snapshot({ status: "recording" })) }));
    await app.emit("smart-capture-updated", snapshot());
    await app.clearCalls();
    await app.emit("desktop://shortcut", { action: "toggle" });
    await expect.poll(app.commandNames).toEqual(["start_smart_capture", "companion_snapshot", ...QUIET_REFRESH]);
    await app.emit("desktop://shortcut", { action: "explode" });
    await app.emit("desktop://shortcut", "toggle");
  });

  it("desktop://quit-blocked shows the quit notice for 6 seconds; a second refusal does not restart it", async () => {
    const app = await openApp(table());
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

  it("desktop://menu-bar-capture-failed shows the failure, and it survives the window's return in either order", async () => {
    const failure = { code: "target_closed", message: "selected target is closed", recovery: "choose_again" };
    const app = await openApp(table({}, { capture_support: [ok(startAnswers().capture_support)] }));
    // The failure first, then the window's return.
    await app.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await app.emit("desktop://menu-bar-capture-failed", failure);
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await app.clearCalls();
    await expect.poll(app.commandNames).toEqual([]);
    await expect.poll(app.at((s) => s.captureError)).toEqual(failure);
    // The return first, its refresh held, then the failure.
    await app.answer("recoverable_sessions", hold);
    await app.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await app.emit("desktop://menu-bar-capture-failed", { ...failure, message: "second" });
    await app.release("recoverable_sessions", ok([]));
    await expect.poll(app.commandNames).toEqual(QUIET_REFRESH);
    expect(await app.at((s) => s.captureError)()).toEqual({ ...failure, message: "second" });
    // A malformed payload falls back to capture_failed.
    await app.emit("desktop://menu-bar-capture-failed", { code: 3 });
    await expect.poll(app.at((s) => (s.captureError as { code: string }).code)).toBe("capture_failed");
  });
});

describe("capture actions", () => {
  const selected = snapshot();

  it("selectTarget waits 250 ms, sends the target and refreshes quietly", async () => {
    const app = await openApp(table({}, { select_smart_capture_target: ok(selected) }));
    await app.clearCalls();
    await app.act("selectTarget:display");
    await app.page.clock.runFor(200);
    expect(await app.commandNames()).toEqual([]);
    expect((await app.state()).phase).toBe("selecting");
    await app.page.clock.runFor(60);
    await expect.poll(app.calls).toEqual([["select_smart_capture_target", { target: "display", windowId: null }], ...QUIET_REFRESH.map((n) => [n, {}])]);
    expect(await app.state()).toMatchObject({ phase: "captured", sessionKind: "screen" });
  });

  it.each([
    ["picker_cancelled", "idle"],
    ["invalid_state", "error"],
  ])("a selection refused with %s leaves the phase %s with the error on view", async (code, phase) => {
    const app = await openApp(table({}, { select_smart_capture_target: err({ code, message: "현재 세션을 완료한 뒤 새 대상을 선택해 주세요.", recovery: "retry" }) }));
    await app.act("selectTarget:display");
    await app.page.clock.runFor(250);
    await expect.poll(app.at((s) => [s.phase, (s.captureError as { code: string } | undefined)?.code])).toEqual([phase, code]);
  });

  it.each([
    ["an empty list", ok([])],
    ["a failure", err("no windows")],
  ])("chooseWindowTarget with %s selects the frontmost window 250 ms later", async (_name, windows) => {
    const app = await openApp(table({}, { capture_window_options: windows, select_smart_capture_target: ok(selected) }));
    await app.clearCalls();
    await app.act("chooseWindowTarget");
    await expect.poll(app.commandNames).toEqual(["capture_window_options"]);
    await app.page.clock.runFor(250);
    await expect.poll(async () => (await app.calls())[1]).toEqual(["select_smart_capture_target", { target: "window", windowId: null }]);
    expect((await app.state()).windowPanelOpen).toBe(false);
  });

  it("a window chosen in the picker is sent with its id unchanged", async () => {
    const option = { id: "0x3a00007", title: "메모", appName: "gedit", width: 800, height: 600, preview: "data:text/html;base64,PGI+" };
    const app = await openApp(table({}, { capture_window_options: ok([option]), select_smart_capture_target: ok(selected) }));
    await app.act("chooseWindowTarget");
    await expect.poll(app.at((s) => s.windowPanelOpen)).toBe(true);
    // A preview that is not a PNG data URL is never used.
    expect(((await app.state()).windowOptions as { preview: unknown }[])[0]?.preview).toBeNull();
    await app.clearCalls();
    await app.act("selectWindow:0x3a00007");
    await app.page.clock.runFor(250);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["select_smart_capture_target", { target: "window", windowId: "0x3a00007" }]);
  });

  it("startRecording with a delay of three shows the countdown, waits 3 s, hides it, then starts", async () => {
    const app = await openApp(table({ desktop_settings: settings({ startDelay: "three" }) }, {
      show_countdown_overlay: ok(null),
      hide_countdown_overlay: ok(null),
      start_smart_capture: ok(snapshot({ status: "recording" })),
    }));
    await app.emit("smart-capture-updated", snapshot());
    await app.clearCalls();
    await app.act("startRecording");
    await expect.poll(app.calls).toEqual([["show_countdown_overlay", { seconds: 3 }]]);
    await app.page.clock.runFor(2_900);
    expect(await app.commandNames()).toEqual(["show_countdown_overlay"]);
    await app.page.clock.runFor(100);
    await expect.poll(app.commandNames).toEqual(["show_countdown_overlay", "hide_countdown_overlay", "start_smart_capture", "companion_snapshot", ...QUIET_REFRESH]);
  });

  it("a countdown that cannot be shown is still hidden, and the start follows at once", async () => {
    const app = await openApp(table({ desktop_settings: settings({ startDelay: "five" }) }, {
      show_countdown_overlay: err({ code: "capture_failed", message: "카운트다운 창을 열 수 없습니다: no display", recovery: "none" }),
      hide_countdown_overlay: err("ignored"),
      start_smart_capture: ok(snapshot({ status: "recording" })),
    }));
    await app.emit("smart-capture-updated", snapshot());
    await app.clearCalls();
    await app.act("startRecording");
    await expect.poll(app.commandNames).toEqual(["show_countdown_overlay", "hide_countdown_overlay", "start_smart_capture", "companion_snapshot", ...QUIET_REFRESH]);
  });

  it("in device mode sends the device twins, and no companion snapshot", async () => {
    const device = (status: string) => ok(snapshot({ status, targetKind: "emulator" }));
    const app = await openApp(table({}, {
      start_device_capture: device("recording"),
      pause_device_capture: device("paused"),
      resume_device_capture: device("recording"),
      create_manual_device_step: device("recording"),
      finalize_device_capture: device("completed"),
      session_clips: ok([]),
    }));
    await app.emit("smart-capture-updated", snapshot({ targetKind: "emulator" }));
    await app.clearCalls();
    for (const action of ["startRecording", "runSessionCommand:pause", "runSessionCommand:resume", "runSessionCommand:manual", "finishSession"]) {
      await app.act(action);
      await expect.poll(async () => (await app.commandNames()).at(-1)).not.toBe(undefined);
    }
    await expect.poll(async () => (await app.commandNames()).filter((name) => !QUIET_REFRESH.includes(name) && name !== "session_clips")).toEqual([
      "start_device_capture",
      "pause_device_capture",
      "resume_device_capture",
      "create_manual_device_step",
      "finalize_device_capture",
    ]);
    expect(await app.commandNames()).not.toContain("companion_snapshot");
  });

  it("sends a custom adb path trimmed, and one of only spaces as null", async () => {
    const inventory = { devices: [{ id: "emulator-5554", name: "Pixel 8", platform: "android", connection: "emulator", available: true }], adbPath: "/usr/bin/adb", adbError: null };
    const app = await openApp(table({}, { device_inventory: ok(inventory), select_device_capture_target: ok(snapshot({ targetKind: "emulator" })) }));
    // Typed into the hidden field as a person would, through React's own input event.
    await app.page.evaluate(() => {
      const input = document.querySelector<HTMLInputElement>("[data-probe=customAdbPath]");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, "   ");
      input?.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await expect.poll(app.at((s) => s.customAdbPath)).toBe("   ");
    await app.clearCalls();
    await app.act("openDevicePanel");
    await expect.poll(app.calls).toEqual([["device_inventory", { customAdbPath: null }]]);
    await app.act("selectDevice:emulator-5554");
    await expect.poll(async () => (await app.calls())[1]).toEqual([
      "select_device_capture_target",
      { target: { id: "emulator-5554", name: "Pixel 8", platform: "android", connection: "emulator" }, customAdbPath: null },
    ]);
    await expect.poll(app.at((s) => [s.sessionKind, s.devicePanelOpen, s.phase])).toEqual(["device", false, "captured"]);
  });

  it("openSavedCapture cancelled changes nothing; refused while recording shows a cloud error", async () => {
    const app = await openApp(table({}, { open_saved_capture: [ok(null), err({ code: "capture_active", message: "녹화를 마친 뒤 저장된 녹화를 열어 주세요.", retryable: false })] }));
    const before = await app.state();
    await app.act("openSavedCapture");
    await expect.poll(app.commandNames).toContain("open_saved_capture");
    expect((await app.state()).session).toEqual(before.session);
    expect((await app.state()).cloudError).toBeUndefined();
    await app.act("openSavedCapture");
    await expect.poll(app.at((s) => (s.cloudError as { code: string } | undefined)?.code)).toBe("capture_active");
  });

  it("going back from the mode screen gives up the ready session before the target screen shows", async () => {
    const app = await openApp(table({}, { finalize_smart_capture: ok(snapshot({ status: "completed" })), discard_recovered_capture: ok(null), session_clips: ok([]) }));
    await app.emit("smart-capture-updated", snapshot());
    await expect.poll(app.at((s) => s.derived.beat)).toBe("mode");
    await app.clearCalls();
    await app.act("startNewCapture");
    await expect.poll(app.calls).toEqual([["finalize_smart_capture", {}], ["discard_recovered_capture", { sessionId: SESSION_ID }]]);
    await app.emit("smart-capture-updated", snapshot({ status: "completed" }));
    await expect.poll(app.at((s) => [s.derived.beat, s.session])).toEqual(["target", undefined]);
  });
});

describe("save, upload, connection and recovery actions", () => {
  const completed = snapshot({ status: "completed", stepCount: 2, assetCount: 3 });
  const connected = connection({ status: "connected", prefix: "lp_1a2b" });
  const clip = { endMs: 1_150, fileName: "clip-0001.mp4", index: 1, kind: "click", startMs: 0, stepCount: 1 };

  async function onSaveScreen(answers: AnswerTable, patch: Record<string, unknown> = { desktop_connection_snapshot: connected }) {
    const app = await openApp(table(patch, { session_clips: ok([]), ...answers }));
    await app.emit("smart-capture-updated", completed);
    await expect.poll(app.at((s) => s.derived.beat)).toBe("save");
    await expect.poll(app.commandNames).toContain("session_clips");
    await app.clearCalls();
    return app;
  }

  it("uploads a still capture from its manifest with the exact commands, and drops the target project", async () => {
    const app = await onSaveScreen(
      { read_capture_manifest: ok(nativeManifest()), upload_capture_to_cloud: ok(uploadResult()) },
      { desktop_connection_snapshot: connection({ status: "connected", prefix: "lp", targetProjectId: "proj-77", expectedRevision: 0 }) },
    );
    expect(await app.page.getByText("Studio의 빈 프로젝트에 녹화를 추가합니다.").count()).toBe(1);
    await app.act("saveToStudio");
    await expect.poll(app.commandNames).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", ...QUIET_REFRESH]);
    const calls = await app.calls();
    const directory = completed.directory;
    expect(calls.slice(0, 2)).toEqual([["session_clips", { directory }], ["read_capture_manifest", { directory }]]);
    const upload = calls[2]?.[1] as { directory: string; commands: Record<string, unknown> };
    expect(upload.directory).toBe(directory);
    expect(Object.keys(upload.commands)).toEqual(["project", "assets", "steps", "projectId", "targetProjectId", "expectedRevision"]);
    expect(upload.commands).toMatchObject({ projectId: `project-${SESSION_ID}`, targetProjectId: "proj-77", expectedRevision: 0 });
    expect((upload.commands.assets as unknown[]).length).toBe(3);
    await expect.poll(app.at((s) => [(s.cloudUpload as { projectId: string }).projectId, s.cloudBusy])).toEqual([`project-${SESSION_ID}`, false]);
    expect(await app.state()).toMatchObject({ connection: { targetProjectId: null, expectedRevision: null } });
    await expect.poll(() => app.page.getByText("Studio의 빈 프로젝트에 녹화를 추가합니다.").count()).toBe(0);
    await app.clearCalls();
    await app.answer("open_studio_url", ok(null));
    await app.act("openStudio");
    await expect.poll(app.calls).toEqual([["open_studio_url", { url: `https://cloud.larkpin.example/projects/project-${SESSION_ID}/edit` }]]);
  });

  it("uploads a video capture through its own command with the partial flag, and reveals its first clip", async () => {
    const app = await openApp(table({ desktop_connection_snapshot: connected }, {
      session_clips: ok([clip]),
      inspect_video_capture: ok({ totalClips: 1, uploadableClips: 1, warnings: [] }),
      upload_video_capture_to_cloud: ok(uploadResult()),
      reveal_capture: ok(null),
    }));
    await app.emit("smart-capture-updated", completed);
    await expect.poll(app.at((s) => [(s.clips as unknown[]).length, s.videoInspection])).toEqual([1, { totalClips: 1, uploadableClips: 1, warnings: [] }]);
    await app.clearCalls();
    await app.act("saveToStudio:partial");
    await expect.poll(async () => (await app.calls()).slice(0, 2)).toEqual([
      ["session_clips", { directory: completed.directory }],
      ["upload_video_capture_to_cloud", { directory: completed.directory, allowPartial: true }],
    ]);
    await app.clearCalls();
    await app.act("revealClips");
    await expect.poll(app.calls).toEqual([["reveal_capture", { path: `${completed.directory}/clips/clip-0001.mp4` }]]);
  });

  it("a login refusal connects the account once and the upload resumes on the connected view that follows", async () => {
    const login = { code: "login_required", message: "Larkpin 계정을 먼저 연결해 주세요.", retryable: false };
    const app = await onSaveScreen({
      read_capture_manifest: ok(nativeManifest()),
      upload_capture_to_cloud: [err(login), ok(uploadResult())],
      begin_desktop_connection: ok(connection({ status: "waiting-for-browser" })),
    });
    await app.act("saveToStudio");
    await expect.poll(app.commandNames).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", "begin_desktop_connection"]);
    await expect.poll(app.at((s) => [s.uploadAfterConnect, s.cloudBusy, (s.connection as { status: string }).status])).toEqual([true, false, "waiting-for-browser"]);
    await app.clearCalls();
    await app.emit("desktop-connection-updated", connection({ status: "exchanging" }));
    await app.emit("desktop-connection-updated", connection({ status: "connected", prefix: "lp_new" }));
    await expect.poll(app.commandNames).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", ...QUIET_REFRESH]);
    await expect.poll(app.at((s) => [s.uploadAfterConnect, s.cloudError, (s.cloudUpload as { status: string } | undefined)?.status])).toEqual([false, undefined, "completed"]);
  });

  it("saving while not connected waits, keeps the partial flag, and a failed connection drops the wait", async () => {
    const app = await onSaveScreen(
      { begin_desktop_connection: ok(connection({ status: "waiting-for-browser" })), upload_video_capture_to_cloud: ok(uploadResult()), session_clips: ok([clip]), inspect_video_capture: ok({ totalClips: 1, uploadableClips: 0, warnings: ["clip 1"] }) },
      { desktop_connection_snapshot: connection({ status: "failed", lastError: "denied" }) },
    );
    await app.act("saveToStudio:partial");
    await expect.poll(app.commandNames).toEqual(["begin_desktop_connection"]);
    await expect.poll(app.at((s) => [s.uploadAfterConnect, s.allowPartialUpload])).toEqual([true, true]);
    await app.emit("desktop-connection-updated", connection({ status: "failed", lastError: "denied again" }));
    await expect.poll(app.at((s) => s.uploadAfterConnect)).toBe(false);
    await app.emit("desktop-connection-updated", connection({ status: "connected", prefix: "lp" }));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await app.commandNames()).toEqual(["begin_desktop_connection"]);
  });

  it("saveToStudio on a session that is not completed does nothing", async () => {
    const app = await openApp(table());
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await app.clearCalls();
    await app.act("saveToStudio");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await app.commandNames()).toEqual([]);
  });

  it("keeps or discards an interrupted capture, refreshing before the pending discard is cleared", async () => {
    const recovery = { sessionId: OTHER_SESSION_ID, status: "recording", assetCount: 4, stepCount: 3, directory: `/data/captures/${OTHER_SESSION_ID}`, corrupt: false, olderThan30Days: false };
    const app = await openApp(table({ recoverable_sessions: [recovery] }, {
      discard_recovered_capture: [err({ code: "file_write_failed", message: "삭제하지 못했습니다.", recovery: "retry" }), ok(null)],
      preserve_recovered_capture: ok(`/data/captures/${OTHER_SESSION_ID}`),
    }));
    await app.act(`setDiscardPending:${OTHER_SESSION_ID}`);
    await app.clearCalls();
    await app.act(`resolveRecovery:discard:${OTHER_SESSION_ID}`);
    await expect.poll(app.at((s) => [(s.captureError as { code: string } | undefined)?.code, s.discardPending])).toEqual(["file_write_failed", OTHER_SESSION_ID]);
    await app.answer("recoverable_sessions", hold);
    await app.act(`resolveRecovery:discard:${OTHER_SESSION_ID}`);
    await expect.poll(app.commandNames).toEqual(["discard_recovered_capture", "discard_recovered_capture", ...QUIET_REFRESH]);
    expect((await app.state()).discardPending).toBe(OTHER_SESSION_ID);
    await app.release("recoverable_sessions", ok([]));
    await expect.poll(app.at((s) => s.discardPending)).toBe(undefined);
    expect((await app.calls())[0]).toEqual(["discard_recovered_capture", { sessionId: OTHER_SESSION_ID }]);
  });

  it("uploads an interrupted capture after keeping it; a refused keep shows as a cloud error", async () => {
    const recovery = { sessionId: OTHER_SESSION_ID, status: "paused", assetCount: 2, stepCount: 1, directory: `/data/captures/${OTHER_SESSION_ID}`, corrupt: false, olderThan30Days: false };
    const app = await openApp(table({ recoverable_sessions: [recovery], desktop_connection_snapshot: connected }, {
      preserve_recovered_capture: [err({ code: "invalid_state", message: "journal 또는 PNG hash가 손상되어 부분 완료할 수 없습니다.", recovery: "retry" }), ok("/x")],
      session_clips: ok([]),
      read_capture_manifest: ok(nativeManifest()),
      upload_capture_to_cloud: ok(uploadResult()),
    }));
    await app.clearCalls();
    await app.act(`uploadRecoveredCapture:${OTHER_SESSION_ID}`);
    await expect.poll(app.at((s) => (s.cloudError as { code: string } | undefined)?.code)).toBe("cloud_failed");
    expect(((await app.state()).cloudError as { message: string }).message).toContain("journal 또는 PNG hash가 손상되어 부분 완료할 수 없습니다.");
    expect(await app.commandNames()).toEqual(["preserve_recovered_capture"]);
    await app.act(`uploadRecoveredCapture:${OTHER_SESSION_ID}`);
    await expect.poll(async () => (await app.calls()).slice(1, 3)).toEqual([
      ["preserve_recovered_capture", { sessionId: OTHER_SESSION_ID }],
      ["session_clips", { directory: recovery.directory }],
    ]);
  });

  it("a companion reset refused with a plain text shows that text as the capture error", async () => {
    const app = await openApp(table({}, { reset_companion_pairing: err("녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.") }));
    await app.act("resetCompanionPairing");
    await expect.poll(app.at((s) => s.captureError)).toEqual({ code: "capture_failed", message: "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.", recovery: "retry" });
  });

  it("shows a backend message that holds markup as text, never as HTML", async () => {
    const markup = '<img src="x" onerror="window.__owned = true"><b>굵게</b>';
    const app = await openApp(table({}, { reveal_capture: err({ code: "capture_failed", message: markup, recovery: "none" }) }));
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await app.act("revealLastAsset");
    await expect.poll(() => app.page.textContent("[data-probe=capture-error]")).toBe(`capture_failed ${markup}`);
    expect(await app.page.locator("main img, main b").count()).toBe(0);
    expect(await app.page.evaluate(() => (window as unknown as { __owned?: boolean }).__owned)).toBeUndefined();
  });
});

describe("the title from the controller", () => {
  it("reads the recording clock in the native title, frozen while paused, and plain for a failed session", async () => {
    const app = await openApp(table());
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

  it("draws the REC and PAUSE chips in the page-drawn title bar", async () => {
    const app = await openApp(table(), USER_AGENTS.mac);
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await expect.poll(() => app.page.locator(".titlebar .chip.is-rec").textContent()).toBe("REC00:00");
    await app.page.clock.runFor(7_000);
    await expect.poll(() => app.page.locator(".titlebar .chip-clock").textContent()).toBe("00:07");
    await app.emit("smart-capture-updated", snapshot({ status: "paused" }));
    await expect.poll(() => app.page.locator(".titlebar .chip.is-ready").textContent()).toBe("PAUSE00:07");
  });
});
