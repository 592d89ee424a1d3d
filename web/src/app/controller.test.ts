import { describe, expect, it } from "vitest";
import { OTHER_SESSION_ID, SESSION_ID, companion, connection, snapshot, startAnswers, uploadResult } from "../test-support/records";
import { Refusal, scriptedHost } from "../test-support/scriptedHost";
import { nativeManifest } from "../upload/manifestFixture";
import { createDesktopController } from "./controller";
import { settle, startedController } from "../test-support/controllerHarness";
import { deriveDesktop } from "./derived";

const captureRefusal = (code: string, message: string, recovery = "retry") => new Refusal({ code, message, recovery });

describe("start-up", () => {
  it("sends the first commands in order and holds what they answer", async () => {
    const host = scriptedHost(startAnswers({ desktop_connection_snapshot: connection({ status: "connected", prefix: "lp_1" }) }));
    const controller = createDesktopController(host.bridge, { now: () => 5, wait: async () => undefined });
    controller.start();
    expect(host.commandNames()).toEqual([
      "capture_support",
      "smart_capture_snapshot",
      "device_capture_snapshot",
      "recoverable_sessions",
      "desktop_settings",
      "shortcut_bindings",
      "desktop_connection_snapshot",
      "companion_snapshot",
    ]);
    await settle();
    const state = controller.store.get();
    expect(state.phase).toBe("idle");
    expect(state.connection?.status).toBe("connected");
    expect(state.shortcuts).toEqual({ toggle: "Ctrl+Shift+R", pause: "Ctrl+Shift+P", manual: "Ctrl+Shift+M" });
    expect(deriveDesktop(state).beat).toBe("target");
  });

  it("keeps the support it stored when a later answer fails its check", async () => {
    const { state } = await startedController({ smart_capture_snapshot: snapshot({ sessionId: "project-x" }) });
    expect(state().support?.platform).toBe("windows");
    expect(state().captureError?.code).toBe("capture_failed");
    expect(state().phase).toBe("error");
  });

  it("falls back to the empty-list text when the shortcut bindings fail", async () => {
    const { state } = await startedController({ shortcut_bindings: new Refusal("nope") });
    expect(state().shortcuts).toEqual({});
    expect(state().shortcutIssue).toBe("단축키 정보를 확인하지 못했습니다. 화면의 녹화 버튼을 사용해 주세요.");
  });
});

describe("the refresh's merge of sessions", () => {
  it.each([
    ["a completed session when the native side holds none", "completed", null, null, "completed", undefined],
    ["a ready session when the native side holds none", "ready", null, null, undefined, undefined],
    ["both snapshots: the device one wins", "ready", snapshot({ status: "recording" }), snapshot({ status: "paused", targetKind: "emulator", sessionId: OTHER_SESSION_ID }), "paused", "device"],
    ["a desktop snapshot", undefined, snapshot({ status: "recording" }), null, "recording", "screen"],
  ])("keeps or replaces %s", async (_name, held, desktop, device, status, kind) => {
    const c = await startedController();
    if (held !== undefined) c.onSessionUpdated(snapshot({ status: held }));
    c.host.answers.smart_capture_snapshot = desktop;
    c.host.answers.device_capture_snapshot = device;
    await c.refreshSupport(true);
    expect(c.state().session?.status).toBe(status);
    if (kind !== undefined) expect(c.state().sessionKind).toBe(kind);
  });
});

describe("the events", () => {
  it("takes a snapshot, its kind and its last error; a null last error clears nothing", async () => {
    const c = await startedController();
    c.onSessionUpdated(snapshot({ targetKind: "mirrored-device", status: "failed", lastError: { code: "disk_full", message: "디스크가 가득 찼습니다.", recovery: "free_space" } }));
    expect(c.state().sessionKind).toBe("screen");
    expect(c.state().captureError?.code).toBe("disk_full");
    c.onSessionUpdated(snapshot({ targetKind: "emulator", status: "failed", lastError: null }));
    expect(c.state().sessionKind).toBe("device");
    expect(c.state().captureError?.code).toBe("disk_full");
  });

  it("keeps the held session when a snapshot fails its check", async () => {
    const c = await startedController();
    c.onSessionUpdated(snapshot({ status: "recording" }));
    c.onSessionUpdated(snapshot({ status: "exploded" }));
    expect(c.state().session?.status).toBe("recording");
    expect(c.state().captureError?.code).toBe("capture_failed");
  });

  it.each([
    ["a quit refusal opens the notice", "onQuitBlocked", { status: "recording" }, { quitNoticeOpen: true }],
    ["a malformed quit refusal shows an error instead", "onQuitBlocked", { status: "sleeping" }, { quitNoticeOpen: false, captureError: expect.objectContaining({ code: "capture_failed" }) }],
    ["a tray failure shows as the capture error", "onMenuBarCaptureFailed", { code: "target_closed", message: "selected target is closed", recovery: "choose_again" }, { captureError: { code: "target_closed", message: "selected target is closed", recovery: "choose_again" } }],
    ["a malformed tray failure shows the fallback", "onMenuBarCaptureFailed", { code: "nope" }, { captureError: expect.objectContaining({ code: "capture_failed", recovery: "retry" }) }],
    ["a companion snapshot", "onCompanionUpdated", companion({ paired: true }), { companion: expect.objectContaining({ paired: true }) }],
    ["a malformed companion snapshot", "onCompanionUpdated", companion({ port: 1 }), { captureError: expect.objectContaining({ code: "capture_failed" }) }],
    ["a malformed connection view", "onConnectionUpdated", connection({ extra: 1 }), { cloudError: expect.objectContaining({ code: "cloud_failed" }) }],
  ] as const)("%s", async (_name, handler, payload, expected) => {
    const c = await startedController();
    c[handler](payload);
    expect(c.state()).toMatchObject(expected);
  });

  it("a connection view clears the cloud error", async () => {
    const c = await startedController();
    c.onConnectionUpdated(connection({ extra: 1 }));
    c.onConnectionUpdated(connection({ status: "exchanging" }));
    expect(c.state().cloudError).toBeUndefined();
    expect(c.state().connection?.status).toBe("exchanging");
  });
});

describe("handleShortcut", () => {
  it.each([
    ["toggle", "ready", ["start_smart_capture"]],
    ["toggle", "recording", ["finalize_smart_capture"]],
    ["toggle", "paused", ["finalize_smart_capture"]],
    ["toggle", "finalizing", []],
    ["toggle", "failed", []],
    ["pause", "recording", ["pause_smart_capture"]],
    ["pause", "paused", ["resume_smart_capture"]],
    ["manual", "recording", ["create_manual_step"]],
    ["manual", "paused", []],
    ["sing", "recording", []],
  ])("%s while %s sends %j", async (action, status, commands) => {
    const c = await startedController({
      start_smart_capture: snapshot({ status: "recording" }),
      finalize_smart_capture: snapshot({ status: "completed" }),
      pause_smart_capture: snapshot({ status: "paused" }),
      resume_smart_capture: snapshot({ status: "recording" }),
      create_manual_step: snapshot({ status: "recording" }),
    });
    c.onSessionUpdated(snapshot({ status }));
    c.onShortcut({ action });
    expect(c.host.commandNames().slice(0, 1)).toEqual(commands);
  });

  it("does nothing while a finish runs", async () => {
    const c = await startedController({ finalize_smart_capture: () => new Promise(() => undefined) });
    c.onSessionUpdated(snapshot({ status: "recording" }));
    void c.finishSession();
    c.onShortcut({ action: "toggle" });
    c.onShortcut({ action: "pause" });
    expect(c.host.commandNames()).toEqual(["finalize_smart_capture"]);
  });
});

describe("decision: going back from the mode screen gives up the ready session", () => {
  it("finalizes it, discards its folder and shows the target screen", async () => {
    const c = await startedController({ finalize_smart_capture: snapshot({ status: "completed" }), discard_recovered_capture: null });
    c.onSessionUpdated(snapshot({ status: "ready" }));
    await c.startNewCapture();
    expect(c.host.calls).toEqual([
      ["finalize_smart_capture", {}],
      ["discard_recovered_capture", { sessionId: SESSION_ID }],
    ]);
    // Its completed snapshot, arriving late as an event, does not bring it back.
    c.onSessionUpdated(snapshot({ status: "completed" }));
    expect(c.state().session).toBeUndefined();
    expect(deriveDesktop(c.state()).beat).toBe("target");
  });

  it("takes the discarded session off the recovery list that a refresh made while it was ready", async () => {
    const entry = (sessionId: string) => ({ sessionId, status: "ready", assetCount: 1, stepCount: 0, directory: `/data/captures/${sessionId}`, corrupt: false, olderThan30Days: false });
    const c = await startedController({ finalize_smart_capture: snapshot({ status: "completed" }), discard_recovered_capture: null });
    c.onSessionUpdated(snapshot({ status: "ready" }));
    c.host.answers.smart_capture_snapshot = snapshot({ status: "ready" });
    c.host.answers.recoverable_sessions = [entry(SESSION_ID), entry(OTHER_SESSION_ID)];
    await c.refreshSupport(true);
    expect(deriveDesktop(c.state()).visibleRecoveries.map((r) => r.sessionId)).toEqual([OTHER_SESSION_ID]);
    await c.startNewCapture();
    expect(deriveDesktop(c.state()).visibleRecoveries.map((r) => r.sessionId)).toEqual([OTHER_SESSION_ID]);
  });

  it("finalizes a device session with the device command", async () => {
    const c = await startedController({ finalize_device_capture: null, discard_recovered_capture: null });
    c.onSessionUpdated(snapshot({ status: "ready", targetKind: "emulator" }));
    await c.startNewCapture();
    expect(c.host.commandNames()).toEqual(["finalize_device_capture", "discard_recovered_capture"]);
  });

  it("keeps the session on view when the finalize is refused", async () => {
    const c = await startedController({ finalize_smart_capture: captureRefusal("invalid_state", "완료할 세션이 없습니다.") });
    c.onSessionUpdated(snapshot({ status: "ready" }));
    await c.startNewCapture();
    expect(c.host.commandNames()).toEqual(["finalize_smart_capture"]);
    expect(c.state().session?.status).toBe("ready");
    expect(c.state().captureError?.message).toBe("완료할 세션이 없습니다.");
    c.onSessionUpdated(snapshot({ status: "ready", assetCount: 2 }));
    expect(c.state().session?.assetCount).toBe(2);
  });

  it("still leaves for the target screen when the discard is refused", async () => {
    const c = await startedController({ finalize_smart_capture: null, discard_recovered_capture: captureRefusal("file_write_failed", "삭제 실패") });
    c.onSessionUpdated(snapshot({ status: "ready" }));
    await c.startNewCapture();
    expect(c.state().session).toBeUndefined();
    expect(c.state().captureError?.code).toBe("file_write_failed");
  });

  it("sends nothing for a completed session", async () => {
    const c = await startedController({ session_clips: [] });
    c.onSessionUpdated(snapshot({ status: "completed" }));
    await settle();
    c.host.calls.length = 0;
    await c.startNewCapture();
    expect(c.host.calls).toEqual([]);
    expect(c.state().session).toBeUndefined();
  });
});

describe("decision: a waiting upload resumes only on a view received after the wait began", () => {
  const completed = () => snapshot({ status: "completed" });

  it("makes no second attempt on the stale connected view after a login refusal", async () => {
    const c = await startedController({
      desktop_connection_snapshot: connection({ status: "connected", prefix: "lp_1" }),
      session_clips: [],
      read_capture_manifest: nativeManifest(),
      upload_capture_to_cloud: new Refusal({ code: "login_required", message: "Larkpin 계정을 먼저 연결해 주세요.", retryable: false }),
      begin_desktop_connection: connection({ status: "waiting-for-browser" }),
    });
    c.onSessionUpdated(completed());
    await settle();
    c.host.calls.length = 0;
    await c.saveToStudio(false);
    await settle();
    expect(c.host.commandNames()).toEqual(["session_clips", "read_capture_manifest", "upload_capture_to_cloud", "begin_desktop_connection"]);
    expect(c.state().uploadAfterConnect).toBe(true);
    c.host.answers.upload_capture_to_cloud = uploadResult();
    c.onConnectionUpdated(connection({ status: "connected", prefix: "lp_2" }));
    await settle();
    expect(c.host.commandNames().filter((name) => name === "upload_capture_to_cloud")).toHaveLength(2);
    expect(c.state().uploadAfterConnect).toBe(false);
  });

  it("is not dropped by the failed view held from an earlier attempt", async () => {
    const c = await startedController({
      desktop_connection_snapshot: connection({ status: "failed", lastError: "state mismatch" }),
      begin_desktop_connection: connection({ status: "waiting-for-browser" }),
    });
    c.onSessionUpdated(completed());
    await c.saveToStudio(true);
    expect(c.state()).toMatchObject({ uploadAfterConnect: true, allowPartialUpload: true });
    c.onConnectionUpdated(connection({ status: "failed", lastError: "denied" }));
    expect(c.state().uploadAfterConnect).toBe(false);
  });

  it("stays waiting when the connection cannot begin", async () => {
    const c = await startedController({ begin_desktop_connection: new Refusal({ code: "local_io_failed", message: "no browser", retryable: true }) });
    c.onSessionUpdated(completed());
    await c.saveToStudio(false);
    expect(c.state()).toMatchObject({ uploadAfterConnect: true, cloudError: { code: "local_io_failed" } });
  });
});

describe("decision: the tray failure survives the refresh the window's focus starts", () => {
  const trayFailure = { code: "invalid_target", message: "picker returned a different target kind", recovery: "choose_again" };

  it("when the failure arrives before the focus", async () => {
    const c = await startedController();
    c.onWindowLeft();
    c.onMenuBarCaptureFailed(trayFailure);
    c.onWindowReturn();
    await settle();
    expect(c.state().captureError).toEqual(trayFailure);
  });

  it("when the focus comes first", async () => {
    const c = await startedController();
    c.onWindowLeft();
    c.onWindowReturn();
    c.onMenuBarCaptureFailed(trayFailure);
    await settle();
    expect(c.state().captureError).toEqual(trayFailure);
  });

  it("but not a later return to the window, nor a refresh of another kind", async () => {
    const c = await startedController();
    c.onMenuBarCaptureFailed(trayFailure);
    c.onWindowReturn();
    await settle();
    expect(c.state().captureError).toEqual(trayFailure);
    c.onWindowLeft();
    c.onWindowReturn();
    await settle();
    expect(c.state().captureError).toBeUndefined();
    c.onMenuBarCaptureFailed(trayFailure);
    await c.refreshSupport(true);
    expect(c.state().captureError).toBeUndefined();
  });
});

describe("decision: a failed session is not titled as recording", () => {
  it.each([
    ["ready", undefined],
    ["completed", undefined],
    ["failed", undefined],
    ["recording", { elapsed: "01:30", paused: false }],
    ["paused", { elapsed: "01:05", paused: true }],
    ["finalizing", { elapsed: "01:05", paused: false }],
  ])("a %s session gives the title bar %j (the clock stops outside recording)", async (status, recording) => {
    const c = await startedController();
    c.clock.nowMs = 0;
    c.onSessionUpdated(snapshot({ status: "recording" }));
    c.clock.nowMs = 65_000;
    c.onSessionUpdated(snapshot({ status }));
    c.clock.nowMs = 90_000;
    c.tickClock();
    expect(deriveDesktop(c.state()).recording).toEqual(recording);
  });
});

describe("decision: clip paths for revealing come only from bare file names", () => {
  it.each([
    ["clip-0001.mp4", `/data/captures/${SESSION_ID}/clips/clip-0001.mp4`],
    ["../../etc/passwd", undefined],
    ["sub/clip.mp4", undefined],
    ["..\\clip.mp4", undefined],
    ["clip..mp4", undefined],
  ])("the clip %j", async (fileName, path) => {
    const clip = { endMs: 1_000, fileName, index: 1, kind: "click", startMs: 0, stepCount: 1 };
    const c = await startedController({ session_clips: [clip], inspect_video_capture: { totalClips: 1, uploadableClips: 1, warnings: [] }, reveal_capture: null });
    c.onSessionUpdated(snapshot({ status: "completed" }));
    await settle();
    c.host.calls.length = 0;
    await c.revealClips();
    expect(c.host.calls).toEqual(path === undefined ? [] : [["reveal_capture", { path }]]);
  });
});

describe("the upload argument", () => {
  it.each([
    ["a target project at revision 0", { targetProjectId: "proj-7", expectedRevision: 0 }, { targetProjectId: "proj-7", expectedRevision: 0 }],
    ["a target project without a revision", { targetProjectId: "proj-7", expectedRevision: null }, {}],
    ["no target project", {}, {}],
  ])("with %s", async (_name, target, sent) => {
    const c = await startedController({
      desktop_connection_snapshot: connection({ status: "connected", prefix: "lp", ...target }),
      session_clips: [],
      read_capture_manifest: nativeManifest({ steps: [] }),
      upload_capture_to_cloud: uploadResult(),
    });
    c.onSessionUpdated(snapshot({ status: "completed" }));
    await settle();
    await c.saveToStudio();
    const [, args] = c.host.calls.find(([name]) => name === "upload_capture_to_cloud") ?? [];
    const commands = (args as { commands: Record<string, unknown> }).commands;
    expect(Object.keys(commands)).toEqual(["project", "assets", "steps", "projectId", ...Object.keys(sent)]);
    expect(commands).toMatchObject({ projectId: `project-${SESSION_ID}`, ...sent });
    expect(c.state().connection).toMatchObject({ targetProjectId: null, expectedRevision: null });
    expect(c.state().cloudUpload?.projectId).toBe(`project-${SESSION_ID}`);
  });

  it("refuses a manifest that breaks a rule with the rule's text, sending no upload", async () => {
    const c = await startedController({
      desktop_connection_snapshot: connection({ status: "connected", prefix: "lp" }),
      session_clips: [],
      read_capture_manifest: nativeManifest({ steps: [{ ...nativeManifest().steps[0], index: 3 }] }),
    });
    c.onSessionUpdated(snapshot({ status: "completed" }));
    await settle();
    await c.saveToStudio();
    expect(c.host.commandNames()).not.toContain("upload_capture_to_cloud");
    expect(c.state().cloudError).toEqual({ code: "cloud_failed", message: "Native step indexes must be continuous from zero", retryable: true });
    expect(c.state().cloudBusy).toBe(false);
  });
});
