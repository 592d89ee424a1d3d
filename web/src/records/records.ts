import { z } from "zod";
import {
  finiteNumber,
  flag,
  nonEmptyText,
  nonNegativeWhole,
  positiveWhole,
  text,
  textOfLength,
  urlText,
  uuidText,
} from "./forms";
import {
  CaptureErrorCode,
  CaptureMode,
  CaptureRecovery,
  ClipLength,
  DesktopConnectionStatus,
  DeviceConnection,
  DevicePlatform,
  NativeStepType,
  SessionStatus,
  ShortcutAction,
  StartDelay,
  TargetKind,
} from "./words";

// What the page accepts of each record the native side sends. Open records
// (z.object) drop undeclared keys from the checked copy; closed ones
// (z.strictObject) refuse them.

export const CaptureSupport = z.object({
  accessibilityGranted: flag(),
  inputMonitoringGranted: flag(),
  minimumSystemVersion: nonEmptyText(),
  platform: nonEmptyText(),
  screenRecordingGranted: flag(),
  supported: flag(),
  videoCaptureSupported: flag(),
});

export const WINDOW_PREVIEW_PREFIX = "data:image/png;base64,";

// A preview that is not a PNG data URL is never put into an image: the
// checked copy holds null in its place, so the picker draws its placeholder.
export const CaptureWindowOption = z.object({
  id: text(),
  title: text(),
  appName: text(),
  width: finiteNumber(),
  height: finiteNumber(),
  preview: text()
    .nullable()
    .transform((preview) => (preview !== null && preview.startsWith(WINDOW_PREVIEW_PREFIX) ? preview : null)),
});

export const InputMonitoringSetup = z.object({
  appBundlePath: nonEmptyText().nullable(),
  bundleAvailable: flag(),
  requestGranted: flag(),
});

export const QuitBlockedPayload = z.object({ status: SessionStatus });

export const CaptureErrorRecord = z.object({
  code: CaptureErrorCode,
  message: nonEmptyText(),
  recovery: CaptureRecovery,
});

export const SessionSnapshot = z.object({
  accessibilityGranted: flag(),
  assetCount: nonNegativeWhole(),
  automaticSteps: flag(),
  canvas: z.object({ width: positiveWhole(), height: positiveWhole() }),
  directory: nonEmptyText(),
  lastAssetPath: nonEmptyText().nullish(),
  lastError: CaptureErrorRecord.nullish(),
  sessionId: uuidText(),
  status: SessionStatus,
  stepCount: nonNegativeWhole(),
  lastStepType: NativeStepType.nullable().default(null),
  targetKind: TargetKind,
});

export const RecoverableSession = z.object({
  assetCount: nonNegativeWhole(),
  corrupt: flag(),
  directory: nonEmptyText(),
  olderThan30Days: flag(),
  sessionId: uuidText(),
  status: SessionStatus,
  stepCount: nonNegativeWhole(),
});

export const DesktopConnectionView = z.strictObject({
  status: DesktopConnectionStatus,
  apiBaseUrl: urlText(),
  prefix: nonEmptyText().nullable(),
  lastError: nonEmptyText().nullable(),
  targetProjectId: textOfLength(1, 120).nullable(),
  expectedRevision: nonNegativeWhole().nullable(),
});

export const CloudUploadResult = z.strictObject({
  status: z.literal("completed"),
  projectId: nonEmptyText(),
  uploadedAssets: nonNegativeWhole(),
  totalAssets: nonNegativeWhole(),
  uploadedSteps: nonNegativeWhole(),
  totalSteps: nonNegativeWhole(),
  studioUrl: urlText().nullable(),
  localOriginalsDeleted: flag(),
  lastError: nonEmptyText().nullable(),
  warnings: z.array(text()).default([]),
});

export const VideoInspection = z.strictObject({
  totalClips: nonNegativeWhole(),
  uploadableClips: nonNegativeWhole(),
  warnings: z.array(text()),
});

export const CloudErrorRecord = z.strictObject({
  code: nonEmptyText(),
  message: nonEmptyText(),
  retryable: flag(),
});

export const CompanionSnapshot = z.strictObject({
  port: z.literal(43111),
  loopbackOnly: z.literal(true),
  serverRunning: flag(),
  paired: flag(),
  connected: flag(),
  recording: flag(),
  sessionId: text().optional(),
  pairingCode: textOfLength(32).optional(),
  acceptedEvents: nonNegativeWhole(),
  rejectedEvents: nonNegativeWhole(),
  lastError: text().optional(),
});

export const RecordedClip = z.strictObject({
  endMs: nonNegativeWhole(),
  fileName: nonEmptyText(),
  index: positiveWhole(),
  kind: NativeStepType,
  startMs: nonNegativeWhole(),
  stepCount: nonNegativeWhole(),
});

export const SettingsView = z.strictObject({
  captureMode: CaptureMode,
  captureAudio: flag().default(true),
  captureRoot: nonEmptyText(),
  clipLength: ClipLength,
  defaultCaptureRoot: nonEmptyText(),
  deleteAfterUpload: flag(),
  isDefaultRoot: flag(),
  startDelay: StartDelay,
});

export const SettingsErrorRecord = z.strictObject({
  code: nonEmptyText(),
  message: nonEmptyText(),
});

export const ShortcutStatus = z.strictObject({
  accelerator: nonEmptyText(),
  action: ShortcutAction,
  registered: flag(),
});

export const ShortcutEventPayload = z.strictObject({ action: ShortcutAction });

export const DeviceInventoryEntry = z.strictObject({
  id: nonEmptyText(),
  name: nonEmptyText(),
  platform: DevicePlatform,
  connection: DeviceConnection,
  available: flag(),
});

export const DeviceInventory = z.strictObject({
  devices: z.array(DeviceInventoryEntry),
  adbPath: nonEmptyText().nullable(),
  adbError: nonEmptyText().nullable(),
});

export const RecoverableSessionList = z.array(RecoverableSession);
export const RecordedClipList = z.array(RecordedClip);
export const ShortcutStatusList = z.array(ShortcutStatus);
export const CaptureWindowOptionList = z.array(CaptureWindowOption);

export type CaptureSupport = z.infer<typeof CaptureSupport>;
export type CaptureWindowOption = z.infer<typeof CaptureWindowOption>;
export type InputMonitoringSetup = z.infer<typeof InputMonitoringSetup>;
export type QuitBlockedPayload = z.infer<typeof QuitBlockedPayload>;
export type CaptureErrorRecord = z.infer<typeof CaptureErrorRecord>;
export type SessionSnapshot = z.infer<typeof SessionSnapshot>;
export type RecoverableSession = z.infer<typeof RecoverableSession>;
export type DesktopConnectionView = z.infer<typeof DesktopConnectionView>;
export type CloudUploadResult = z.infer<typeof CloudUploadResult>;
export type VideoInspection = z.infer<typeof VideoInspection>;
export type CloudErrorRecord = z.infer<typeof CloudErrorRecord>;
export type CompanionSnapshot = z.infer<typeof CompanionSnapshot>;
export type RecordedClip = z.infer<typeof RecordedClip>;
export type SettingsView = z.infer<typeof SettingsView>;
export type SettingsErrorRecord = z.infer<typeof SettingsErrorRecord>;
export type ShortcutStatus = z.infer<typeof ShortcutStatus>;
export type ShortcutEventPayload = z.infer<typeof ShortcutEventPayload>;
export type DeviceInventoryEntry = z.infer<typeof DeviceInventoryEntry>;
export type DeviceInventory = z.infer<typeof DeviceInventory>;
