import { z } from "zod";
import type { CaptureErrorRecord, CloudErrorRecord, SettingsErrorRecord } from "../records/records";
import {
  CaptureSupport,
  CaptureWindowOptionList,
  CloudUploadResult,
  CompanionSnapshot,
  DesktopConnectionView,
  DeviceInventory,
  InputMonitoringSetup,
  QuitBlockedPayload,
  RecordedClipList,
  RecoverableSessionList,
  SessionSnapshot,
  SettingsView,
  ShortcutStatusList,
  VideoInspection,
} from "../records/records";
import {
  CaptureMode,
  ClipLength,
  DeviceConnection,
  DevicePlatform,
  PermissionState,
  StartDelay,
  TargetKind,
} from "../records/words";
import type { Bridge, Unlisten } from "./bridge";

// Every command the page can call, with its argument object, the form its
// answer is checked against, and the family of record it is refused with.
// A misspelt command or argument key does not compile; a test compares the
// names and families with the native dispatcher's own catalogue.

/** How the native side refuses a command. */
export type RejectionFamily = "capture" | "cloud" | "settings" | "text";

export interface Rejections {
  capture: CaptureErrorRecord;
  cloud: CloudErrorRecord;
  settings: SettingsErrorRecord;
  /** A plain text, or the argument check's text for the commands that refuse nothing else. */
  text: string;
}

interface CommandEntry<Args, Answer extends z.ZodType, Family extends RejectionFamily> {
  readonly answer: Answer;
  readonly rejection: Family;
  /** Carries the argument type only; never set. */
  readonly args?: Args;
}

const command =
  <Args = undefined>() =>
  <Answer extends z.ZodType, Family extends RejectionFamily>(answer: Answer, rejection: Family): CommandEntry<Args, Answer, Family> => ({
    answer,
    rejection,
  });

/** An answer the page does not read (nothing, or a value it has no use for). */
const unread = z.unknown();

export interface DeviceTargetArg {
  id: string;
  name: string;
  platform: DevicePlatform;
  connection: DeviceConnection;
}

export const COMMANDS = {
  capture_support: command()(CaptureSupport, "text"),
  request_accessibility_permission: command()(unread, "text"),
  request_screen_recording_permission: command()(PermissionState, "text"),
  request_input_monitoring_permission: command()(unread, "text"),
  open_accessibility_settings: command()(unread, "capture"),
  open_screen_recording_settings: command()(unread, "capture"),
  open_input_monitoring_settings: command()(unread, "capture"),
  prepare_input_monitoring_setup: command()(InputMonitoringSetup, "capture"),
  start_smart_capture: command()(SessionSnapshot, "capture"),
  pause_smart_capture: command()(SessionSnapshot, "capture"),
  resume_smart_capture: command()(SessionSnapshot, "capture"),
  create_manual_step: command()(SessionSnapshot, "capture"),
  smart_capture_snapshot: command()(SessionSnapshot.nullable(), "text"),
  start_device_capture: command()(SessionSnapshot, "capture"),
  pause_device_capture: command()(SessionSnapshot, "capture"),
  resume_device_capture: command()(SessionSnapshot, "capture"),
  create_manual_device_step: command()(SessionSnapshot, "capture"),
  finalize_device_capture: command()(SessionSnapshot, "capture"),
  device_capture_snapshot: command()(SessionSnapshot.nullable(), "text"),
  select_device_capture_target: command<{ target: DeviceTargetArg; customAdbPath: string | null }>()(SessionSnapshot, "capture"),
  session_clips: command<{ directory: string }>()(RecordedClipList, "text"),
  reveal_capture: command<{ path: string }>()(unread, "capture"),
  capture_window_options: command()(CaptureWindowOptionList, "text"),
  device_inventory: command<{ customAdbPath: string | null }>()(DeviceInventory, "text"),
  desktop_connection_snapshot: command()(DesktopConnectionView, "text"),
  begin_desktop_connection: command()(DesktopConnectionView, "cloud"),
  disconnect_desktop_connection: command()(unread, "cloud"),
  open_studio_url: command<{ url: string }>()(unread, "cloud"),
  companion_snapshot: command()(CompanionSnapshot, "text"),
  reset_companion_pairing: command()(CompanionSnapshot, "text"),
  recoverable_sessions: command()(RecoverableSessionList, "capture"),
  preserve_recovered_capture: command<{ sessionId: string }>()(unread, "capture"),
  discard_recovered_capture: command<{ sessionId: string }>()(unread, "capture"),
  // The upload preparation checks the manifest itself, with its own report.
  read_capture_manifest: command<{ directory: string }>()(unread, "cloud"),
  quit_desktop_app: command()(unread, "text"),
  open_saved_capture: command()(SessionSnapshot.nullable(), "cloud"),
  inspect_video_capture: command<{ directory: string }>()(VideoInspection, "cloud"),
  upload_capture_to_cloud: command<{ directory: string; commands: UploadCommandsArg }>()(CloudUploadResult, "cloud"),
  upload_video_capture_to_cloud: command<{ directory: string; allowPartial: boolean }>()(CloudUploadResult, "cloud"),
  finalize_smart_capture: command()(SessionSnapshot, "capture"),
  select_smart_capture_target: command<{ target: Extract<TargetKind, "window" | "display">; windowId: string | null }>()(SessionSnapshot, "capture"),
  select_mirrored_device_target: command<{ platform: DevicePlatform }>()(SessionSnapshot, "capture"),
  capture_with_picker: command()(unread, "capture"),
  choose_capture_root: command()(SettingsView.nullable(), "settings"),
  show_countdown_overlay: command<{ seconds: number }>()(unread, "capture"),
  hide_countdown_overlay: command()(unread, "text"),
  desktop_settings: command()(SettingsView, "settings"),
  set_capture_mode: command<{ mode: CaptureMode }>()(SettingsView.nullable(), "settings"),
  set_capture_audio: command<{ enabled: boolean }>()(SettingsView.nullable(), "settings"),
  set_clip_length: command<{ length: ClipLength }>()(SettingsView.nullable(), "settings"),
  set_start_delay: command<{ delay: StartDelay }>()(SettingsView.nullable(), "settings"),
  set_delete_after_upload: command<{ value: boolean }>()(SettingsView.nullable(), "settings"),
  set_capture_root: command<{ root: string | null }>()(SettingsView.nullable(), "settings"),
  shortcut_bindings: command()(ShortcutStatusList, "text"),
} as const;

/** The `commands` member of `upload_capture_to_cloud`, as the page builds it. */
export interface UploadCommandsArg {
  project: Record<string, unknown>;
  assets: Record<string, unknown>[];
  steps: Record<string, unknown>[];
  projectId: string;
  targetProjectId?: string;
  expectedRevision?: number;
}

export type CommandName = keyof typeof COMMANDS;
type Entry<N extends CommandName> = (typeof COMMANDS)[N];
export type CommandArgs<N extends CommandName> = Entry<N> extends CommandEntry<infer A, z.ZodType, RejectionFamily> ? A : never;
export type CommandAnswer<N extends CommandName> = z.output<Entry<N>["answer"]>;
export type CommandRejection<N extends CommandName> = Rejections[Entry<N>["rejection"]];
export type CommandArgsParam<N extends CommandName> = [CommandArgs<N>] extends [undefined] ? [] : [CommandArgs<N>];

/** Sends a command; resolves with its answer unchecked, rejects with the host's rejection as sent. */
export function sendCommand<N extends CommandName>(host: Bridge, name: N, ...args: CommandArgsParam<N>): Promise<unknown> {
  return host.invoke(name, (args[0] ?? {}) as Record<string, unknown>);
}

/** Checks a command's answer against its form; a failure raises an error naming each failing field. */
export function checkAnswer<N extends CommandName>(name: N, answer: unknown): CommandAnswer<N> {
  return COMMANDS[name].answer.parse(answer) as CommandAnswer<N>;
}

/**
 * Runs a command and checks its answer against the command's form. Resolves
 * with the checked copy; rejects with the host's rejection exactly as sent
 * (a record of the command's family, or a plain text), or with the failed
 * check's error, whose message reports each failing field.
 */
export async function invokeCommand<N extends CommandName>(host: Bridge, name: N, ...args: CommandArgsParam<N>): Promise<CommandAnswer<N>> {
  return checkAnswer(name, await sendCommand(host, name, ...args));
}

// The six events the native side pushes, with the form each payload is
// checked against where the page checks it strictly. The menu-bar failure
// goes straight to the capture error normaliser, and the shortcut payload
// is checked tolerantly by its handler.
export const EVENTS = {
  "smart-capture-updated": SessionSnapshot,
  "desktop-connection-updated": DesktopConnectionView,
  "companion-updated": CompanionSnapshot,
  "desktop://shortcut": unread,
  "desktop://quit-blocked": QuitBlockedPayload,
  "desktop://menu-bar-capture-failed": unread,
} as const;

export type EventName = keyof typeof EVENTS;

/** Subscribes to an event; the handler receives the payload unchecked. */
export function listenEvent(host: Bridge, name: EventName, handler: (payload: unknown) => void): Promise<Unlisten> {
  return host.listen(name, handler);
}

/** Checks an event's payload strictly against its form. */
export function parseEventPayload<E extends EventName>(name: E, payload: unknown): z.output<(typeof EVENTS)[E]> {
  return EVENTS[name].parse(payload) as z.output<(typeof EVENTS)[E]>;
}
