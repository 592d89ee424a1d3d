import { z } from "zod";

// The enumerations of the backend records, words exactly as the native side writes them.

export const TargetKind = z.enum(["window", "display", "emulator", "mirrored-device"]);
export const PermissionState = z.enum(["granted", "not-granted", "unsupported"]);
export const SessionStatus = z.enum(["ready", "recording", "paused", "finalizing", "completed", "failed"]);
export const CaptureErrorCode = z.enum([
  "unsupported_platform",
  "unsupported_system_version",
  "permission_denied",
  "picker_cancelled",
  "invalid_target",
  "target_closed",
  "capture_failed",
  "file_write_failed",
  "invalid_state",
  "disk_full",
  "input_monitoring_unavailable",
]);
export const CaptureRecovery = z.enum(["none", "open_settings", "retry", "choose_again", "free_space", "manual_mode"]);
export const NativeStepType = z.enum(["click", "input", "scroll", "navigation", "manual"]);
export const DesktopConnectionStatus = z.enum(["disconnected", "waiting-for-browser", "exchanging", "connected", "failed"]);
export const CaptureMode = z.enum(["still", "video"]);
export const ClipLength = z.enum(["short", "normal", "long"]);
export const StartDelay = z.enum(["none", "three", "five"]);
export const ShortcutAction = z.enum(["toggle", "pause", "manual"]);
export const DevicePlatform = z.enum(["ios", "android"]);
export const DeviceConnection = z.enum(["simulator", "emulator", "usb", "wireless-lan"]);

export type TargetKind = z.infer<typeof TargetKind>;
export type PermissionState = z.infer<typeof PermissionState>;
export type SessionStatus = z.infer<typeof SessionStatus>;
export type CaptureErrorCode = z.infer<typeof CaptureErrorCode>;
export type CaptureRecovery = z.infer<typeof CaptureRecovery>;
export type NativeStepType = z.infer<typeof NativeStepType>;
export type DesktopConnectionStatus = z.infer<typeof DesktopConnectionStatus>;
export type CaptureMode = z.infer<typeof CaptureMode>;
export type ClipLength = z.infer<typeof ClipLength>;
export type StartDelay = z.infer<typeof StartDelay>;
export type ShortcutAction = z.infer<typeof ShortcutAction>;
export type DevicePlatform = z.infer<typeof DevicePlatform>;
export type DeviceConnection = z.infer<typeof DeviceConnection>;
