import { type CommandArgsParam, checkAnswer, invokeCommand, sendCommand } from "../bridge/catalogue";
import { toCaptureError, toCloudError, toSettingsError } from "../records/errors";
import { shortcutAccelerators, shortcutIssueText } from "../records/predicates";
import type { SessionSnapshot, SettingsView } from "../records/records";
import { type ControllerContext, receiveConnection, receiveSnapshot } from "./context";

/** What started a refresh; the window's return keeps a tray failure on view. */
export type RefreshOrigin = "window-return" | "other";

export async function refreshSupport(ctx: ControllerContext, quiet = false, origin: RefreshOrigin = "other"): Promise<void> {
  const { store, host } = ctx;
  const held = store.get().captureError;
  const keepError = origin === "window-return" && held !== undefined && held === ctx.trayFailure;
  store.update({ ...(quiet ? {} : { phase: "checking" }), ...(keepError ? {} : { captureError: undefined }) });
  try {
    const [support, desktop, device, recoveries] = await Promise.all([
      sendCommand(host, "capture_support"),
      sendCommand(host, "smart_capture_snapshot"),
      sendCommand(host, "device_capture_snapshot"),
      sendCommand(host, "recoverable_sessions"),
    ]);
    // Checked one by one: what passed before a failing check stays stored.
    store.update({ support: checkAnswer("capture_support", support) });
    mergeSessions(ctx, checkAnswer("smart_capture_snapshot", desktop), checkAnswer("device_capture_snapshot", device));
    store.update({ recoverableSessions: checkAnswer("recoverable_sessions", recoveries) });
    if (!quiet) store.update({ phase: "idle" });
  } catch (failure) {
    store.update({ captureError: toCaptureError(failure), ...(quiet ? {} : { phase: "error" }) });
  }
}

// A completed capture stays on the save screen after the native side has let
// its session go; any other session the native side no longer holds is dropped.
function mergeSessions(ctx: ControllerContext, desktop: SessionSnapshot | null, device: SessionSnapshot | null): void {
  const candidate = device ?? desktop;
  const held = ctx.store.get().session;
  if (candidate !== null) receiveSnapshot(ctx, candidate);
  else if (held?.status !== "completed") ctx.store.update({ session: undefined });
  if (device !== null) ctx.store.update({ sessionKind: "device" });
  else if (desktop !== null) ctx.store.update({ sessionKind: "screen" });
}

export async function loadSettings(ctx: ControllerContext): Promise<void> {
  try {
    ctx.store.update({ settings: await invokeCommand(ctx.host, "desktop_settings") });
  } catch (failure) {
    ctx.store.update({ settingsError: toSettingsError(failure) });
  }
}

export type SettingsCommandName =
  | "set_capture_mode"
  | "set_capture_audio"
  | "set_clip_length"
  | "set_start_delay"
  | "set_delete_after_upload"
  | "set_capture_root"
  | "choose_capture_root";

export async function runSettingsCommand<N extends SettingsCommandName>(ctx: ControllerContext, name: N, ...args: CommandArgsParam<N>): Promise<void> {
  ctx.store.update({ settingsBusy: true, settingsError: undefined });
  try {
    const settings = (await invokeCommand(ctx.host, name, ...args)) as SettingsView | null;
    if (settings !== null) ctx.store.update({ settings });
  } catch (failure) {
    ctx.store.update({ settingsError: toSettingsError(failure) });
  } finally {
    ctx.store.update({ settingsBusy: false });
  }
}

export async function loadShortcuts(ctx: ControllerContext): Promise<void> {
  try {
    const list = await invokeCommand(ctx.host, "shortcut_bindings");
    ctx.store.update({ shortcuts: shortcutAccelerators(list), shortcutIssue: shortcutIssueText(list) });
  } catch {
    ctx.store.update({ shortcuts: {}, shortcutIssue: shortcutIssueText([]) });
  }
}

export async function loadConnection(ctx: ControllerContext): Promise<void> {
  try {
    receiveConnection(ctx, await invokeCommand(ctx.host, "desktop_connection_snapshot"));
  } catch (failure) {
    ctx.store.update({ cloudError: toCloudError(failure) });
  }
}

export async function loadCompanion(ctx: ControllerContext): Promise<void> {
  try {
    ctx.store.update({ companion: await invokeCommand(ctx.host, "companion_snapshot") });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  }
}
