import { describe, expect, it } from "vitest";
import {
  CaptureSupport,
  CaptureWindowOption,
  CloudUploadResult,
  CompanionSnapshot,
  DesktopConnectionView,
  DeviceInventory,
  RecordedClipList,
  SessionSnapshot,
  SettingsView,
  VideoInspection,
} from "./records";

const SESSION_ID = "0b8e3f7c-4b1d-4c2e-9a3f-6d5e4c3b2a10";

const snapshot = (patch: Record<string, unknown> = {}) => ({
  sessionId: SESSION_ID,
  status: "ready",
  targetKind: "window",
  canvas: { width: 1280, height: 720 },
  assetCount: 1,
  stepCount: 0,
  lastStepType: null,
  automaticSteps: true,
  accessibilityGranted: true,
  directory: "/data/captures/x",
  lastAssetPath: "/data/captures/x/assets/asset-native-0000.png",
  lastError: null,
  ...patch,
});

const without = (record: Record<string, unknown>, key: string) => {
  const copy = { ...record };
  delete copy[key];
  return copy;
};

describe("SessionSnapshot", () => {
  it.each([
    ["as the native side writes it", snapshot(), true],
    ["without lastStepType", without(snapshot(), "lastStepType"), true],
    ["without lastAssetPath", without(snapshot(), "lastAssetPath"), true],
    ["without lastError", without(snapshot(), "lastError"), true],
    ["with a capture error as its last error", snapshot({ lastError: { code: "disk_full", message: "가득", recovery: "free_space" } }), true],
    ["with a last error whose hint is outside the words", snapshot({ lastError: { code: "disk_full", message: "m", recovery: "reboot" } }), false],
    ["with a project id as its session id", snapshot({ sessionId: `project-${SESSION_ID}` }), false],
    ["with the nil UUID", snapshot({ sessionId: "00000000-0000-0000-0000-000000000000" }), true],
    ["with the all-f UUID in upper case", snapshot({ sessionId: "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF" }), true],
    ["with a UUID of version 9", snapshot({ sessionId: "0b8e3f7c-4b1d-9c2e-9a3f-6d5e4c3b2a10" }), false],
    ["with a UUID of variant c", snapshot({ sessionId: "0b8e3f7c-4b1d-4c2e-ca3f-6d5e4c3b2a10" }), false],
    ["with a zero canvas width", snapshot({ canvas: { width: 0, height: 720 } }), false],
    ["with a fractional step count", snapshot({ stepCount: 1.5 }), false],
    ["with a status of another case", snapshot({ status: "Ready" }), false],
    ["with lastAssetPath empty", snapshot({ lastAssetPath: "" }), false],
    ["with a flag given as 1", snapshot({ automaticSteps: 1 }), false],
  ])("%s", (_name, value, passes) => {
    expect(SessionSnapshot.safeParse(value).success).toBe(passes);
  });

  it("fills a missing lastStepType with null and drops undeclared keys", () => {
    const checked = SessionSnapshot.parse({ ...without(snapshot(), "lastStepType"), extra: 1 });
    expect(checked.lastStepType).toBeNull();
    expect("extra" in checked).toBe(false);
  });
});

const connection = (patch: Record<string, unknown> = {}) => ({
  status: "connected",
  apiBaseUrl: "https://cloud.larkpin.example",
  prefix: "lp_abc",
  lastError: null,
  targetProjectId: null,
  expectedRevision: null,
  ...patch,
});

describe("DesktopConnectionView", () => {
  it.each([
    ["as the native side writes it", connection(), true],
    ["with a seventh key", connection({ seventh: null }), false],
    ["with a target project id of 120 characters", connection({ targetProjectId: "p".repeat(120), expectedRevision: 0 }), true],
    ["with a target project id of 121 characters", connection({ targetProjectId: "p".repeat(121) }), false],
    ["with an empty target project id", connection({ targetProjectId: "" }), false],
    ["with a revision of 2^53 - 1", connection({ expectedRevision: 2 ** 53 - 1 }), true],
    ["with a revision of 2^53", connection({ expectedRevision: 2 ** 53 }), false],
    ["with a negative revision", connection({ expectedRevision: -1 }), false],
    ["with an address that is not absolute", connection({ apiBaseUrl: "cloud.larkpin.example" }), false],
    ["without prefix", without(connection(), "prefix"), false],
    ["with a status outside the words", connection({ status: "pending" }), false],
  ])("%s", (_name, value, passes) => {
    expect(DesktopConnectionView.safeParse(value).success).toBe(passes);
  });

  it("holds the base address trimmed", () => {
    expect(DesktopConnectionView.parse(connection({ apiBaseUrl: "  https://a.example  " })).apiBaseUrl).toBe("https://a.example");
  });
});

const companion = (patch: Record<string, unknown> = {}) => ({
  port: 43111,
  loopbackOnly: true,
  serverRunning: true,
  paired: false,
  connected: false,
  recording: false,
  pairingCode: "a".repeat(64),
  acceptedEvents: 0,
  rejectedEvents: 0,
  ...patch,
});

describe("CompanionSnapshot", () => {
  it.each([
    ["as the native side writes it", companion(), true],
    ["with a session id", companion({ sessionId: "s-1" }), true],
    ["with a null session id", companion({ sessionId: null }), false],
    ["with a pairing code of 32 characters", companion({ pairingCode: "a".repeat(32) }), true],
    ["with a pairing code of 31 characters", companion({ pairingCode: "a".repeat(31) }), false],
    ["without a pairing code", without(companion(), "pairingCode"), true],
    ["with a null last error", companion({ lastError: null }), false],
    ["on port 43112", companion({ port: 43112 }), false],
    ["not loopback only", companion({ loopbackOnly: false }), false],
    ["with an undeclared key", companion({ extra: 1 }), false],
  ])("%s", (_name, value, passes) => {
    expect(CompanionSnapshot.safeParse(value).success).toBe(passes);
  });
});

const clip = (patch: Record<string, unknown> = {}) => ({
  endMs: 1150,
  fileName: "clip-0001.mp4",
  index: 1,
  kind: "click",
  startMs: 0,
  stepCount: 1,
  ...patch,
});

describe("lists of RecordedClip", () => {
  it.each([
    ["two clips", [clip(), clip({ index: 2 })], true],
    ["one clip of index 0 among good ones", [clip(), clip({ index: 0 })], false],
    ["a clip with an undeclared key", [clip({ extra: true })], false],
    ["a clip of an unknown kind", [clip({ kind: "drag" })], false],
    ["no clips", [], true],
  ])("%s", (_name, value, passes) => {
    expect(RecordedClipList.safeParse(value).success).toBe(passes);
  });
});

const settings = (patch: Record<string, unknown> = {}) => ({
  captureMode: "still",
  captureAudio: true,
  captureRoot: "/data/captures",
  clipLength: "normal",
  deleteAfterUpload: true,
  startDelay: "none",
  defaultCaptureRoot: "/data/captures",
  isDefaultRoot: true,
  ...patch,
});

describe("SettingsView", () => {
  it("fills a missing captureAudio with true", () => {
    expect(SettingsView.parse(without(settings({ captureAudio: false }), "captureAudio")).captureAudio).toBe(true);
  });
  it.each([
    ["with an undeclared key", settings({ extra: 1 }), false],
    ["with a delay outside the words", settings({ startDelay: "ten" }), false],
    ["with captureAudio false", settings({ captureAudio: false }), true],
  ])("%s", (_name, value, passes) => {
    expect(SettingsView.safeParse(value).success).toBe(passes);
  });
});

const upload = (patch: Record<string, unknown> = {}) => ({
  status: "completed",
  projectId: "project-1",
  uploadedAssets: 2,
  totalAssets: 2,
  uploadedSteps: 1,
  totalSteps: 1,
  studioUrl: "https://cloud.larkpin.example/projects/project-1/edit",
  localOriginalsDeleted: false,
  lastError: null,
  warnings: [],
  ...patch,
});

describe("CloudUploadResult and VideoInspection", () => {
  it.each([
    ["an upload result as written", CloudUploadResult, upload(), true],
    ["an upload result of another status", CloudUploadResult, upload({ status: "partial" }), false],
    ["an upload result with an eleventh key", CloudUploadResult, upload({ more: 1 }), false],
    ["an upload result without warnings", CloudUploadResult, without(upload(), "warnings"), true],
    ["an upload result with a null studio address", CloudUploadResult, upload({ studioUrl: null }), true],
    ["an inspection without warnings", VideoInspection, { totalClips: 1, uploadableClips: 1 }, false],
    ["an inspection as written", VideoInspection, { totalClips: 2, uploadableClips: 1, warnings: ["clip 2"] }, true],
  ])("%s", (_name, form, value, passes) => {
    expect(form.safeParse(value).success).toBe(passes);
  });

  it("fills missing warnings with an empty list", () => {
    expect(CloudUploadResult.parse(without(upload(), "warnings")).warnings).toEqual([]);
  });
});

describe("the remaining records", () => {
  const support = {
    platform: "windows",
    supported: true,
    minimumSystemVersion: "10",
    screenRecordingGranted: true,
    inputMonitoringGranted: true,
    accessibilityGranted: true,
    targets: ["window", "display"],
    videoCaptureSupported: true,
  };
  it.each([
    ["CaptureSupport as written (open: targets dropped)", CaptureSupport, support, true],
    ["CaptureSupport with an empty platform", CaptureSupport, { ...support, platform: "" }, false],
    ["a device inventory", DeviceInventory, { devices: [{ id: "emulator-5554", name: "Pixel", platform: "android", connection: "emulator", available: true }], adbPath: "/usr/bin/adb", adbError: null }, true],
    ["a device inventory with a device of an unknown connection", DeviceInventory, { devices: [{ id: "e", name: "P", platform: "android", connection: "bluetooth", available: true }], adbPath: null, adbError: null }, false],
    ["a window option with an infinite width", CaptureWindowOption, { id: "1", title: "t", appName: "a", width: Infinity, height: 1, preview: null }, false],
  ])("%s", (_name, form, value, passes) => {
    expect(form.safeParse(value).success).toBe(passes);
  });

  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="],
    ["data:image/svg+xml;base64,PHN2Zz4=", null],
    ["javascript:alert(1)", null],
    ["https://example.com/x.png", null],
    [" data:image/png;base64,AAAA", null],
    [null, null],
  ])("uses the window preview %j only as a PNG data URL", (preview, kept) => {
    const checked = CaptureWindowOption.parse({ id: "42", title: "t", appName: "a", width: 10, height: 10, preview });
    expect(checked.preview).toBe(kept);
  });
});
