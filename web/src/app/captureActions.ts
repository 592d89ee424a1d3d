import { invokeCommand, sendCommand } from "../bridge/catalogue";
import { toCaptureError, toCloudError } from "../records/errors";
import type { DeviceInventoryEntry } from "../records/records";
import type { DevicePlatform, StartDelay } from "../records/words";
import { type ControllerContext, clearUploadState, receiveSnapshot } from "./context";
import { refreshSupport } from "./refresh";

// The capture actions: choosing a target, driving the session and the
// permissions. Each clears its error family, invokes, checks the answer
// before storing it, and turns any failure into a capture error record.

export const TARGET_SELECTION_PAUSE_MS = 250;

export const delaySeconds: Record<StartDelay, number> = { none: 0, three: 3, five: 5 };

export type DesktopSessionCommand = "start_smart_capture" | "pause_smart_capture" | "resume_smart_capture" | "create_manual_step";
type DeviceSessionCommand = "start_device_capture" | "pause_device_capture" | "resume_device_capture" | "create_manual_device_step";

export const sessionCommandTwins: Record<DesktopSessionCommand, DeviceSessionCommand> = {
  start_smart_capture: "start_device_capture",
  pause_smart_capture: "pause_device_capture",
  resume_smart_capture: "resume_device_capture",
  create_manual_step: "create_manual_device_step",
};

const inDeviceMode = (ctx: ControllerContext) => ctx.store.get().sessionKind === "device";

/** The typed path with surrounding white space trimmed, or null when nothing is left. */
export function adbPathArg(customAdbPath: string): string | null {
  const trimmed = customAdbPath.trim();
  return trimmed === "" ? null : trimmed;
}

export async function requestPermission(ctx: ControllerContext, kind: "screen" | "accessibility"): Promise<void> {
  ctx.store.update({ phase: "requesting-permission", captureError: undefined });
  try {
    if (kind === "screen") {
      const state = await invokeCommand(ctx.host, "request_screen_recording_permission");
      if (state !== "granted") await sendCommand(ctx.host, "open_screen_recording_settings");
    } else {
      await sendCommand(ctx.host, "request_accessibility_permission");
    }
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure), phase: "error" });
    return;
  }
  await refreshSupport(ctx);
}

export async function prepareInputMonitoring(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ inputSetupBusy: true, captureError: undefined });
  try {
    ctx.store.update({ inputSetup: await invokeCommand(ctx.host, "prepare_input_monitoring_setup") });
    ctx.store.update({ support: await invokeCommand(ctx.host, "capture_support") });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  } finally {
    ctx.store.update({ inputSetupBusy: false });
  }
}

export async function recheckInputMonitoring(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ inputSetupBusy: true });
  try {
    ctx.store.update({ support: await invokeCommand(ctx.host, "capture_support") });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  } finally {
    ctx.store.update({ inputSetupBusy: false });
  }
}

function selectionFailed(ctx: ControllerContext, failure: unknown): void {
  const error = toCaptureError(failure);
  ctx.store.update({ captureError: error, phase: error.code === "picker_cancelled" ? "idle" : "error" });
}

export async function selectTarget(ctx: ControllerContext, target: "window" | "display", windowId?: string): Promise<void> {
  ctx.store.update({ displayWarning: false, permissionsOpen: false, windowPanelOpen: false });
  clearUploadState(ctx);
  ctx.store.update({ phase: "selecting", captureError: undefined });
  await ctx.wait(TARGET_SELECTION_PAUSE_MS);
  try {
    receiveSnapshot(ctx, await invokeCommand(ctx.host, "select_smart_capture_target", { target, windowId: windowId ?? null }));
  } catch (failure) {
    selectionFailed(ctx, failure);
    return;
  }
  ctx.store.update({ sessionKind: "screen", phase: "captured" });
  await refreshSupport(ctx, true);
}

export async function refreshWindows(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ windowsBusy: true });
  try {
    ctx.store.update({ windowOptions: await invokeCommand(ctx.host, "capture_window_options") });
  } catch {
    ctx.store.update({ windowOptions: [] });
  } finally {
    ctx.store.update({ windowsBusy: false });
  }
}

export async function chooseWindowTarget(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ windowsBusy: true, captureError: undefined });
  try {
    let listed = false;
    try {
      const options = await invokeCommand(ctx.host, "capture_window_options");
      ctx.store.update({ windowOptions: options });
      listed = options.length > 0;
    } catch {
      // Without a list the frontmost window of another program is taken.
    }
    if (listed) ctx.store.update({ windowPanelOpen: true });
    else await selectTarget(ctx, "window");
  } finally {
    ctx.store.update({ windowsBusy: false });
  }
}

export async function refreshDevices(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ deviceBusy: true, captureError: undefined });
  try {
    const customAdbPath = adbPathArg(ctx.store.get().customAdbPath);
    ctx.store.update({ deviceInventory: await invokeCommand(ctx.host, "device_inventory", { customAdbPath }) });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  } finally {
    ctx.store.update({ deviceBusy: false });
  }
}

export async function openDevicePanel(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ devicePanelOpen: true });
  await refreshDevices(ctx);
}

export async function selectDevice(ctx: ControllerContext, entry: DeviceInventoryEntry): Promise<void> {
  ctx.store.update({ deviceBusy: true, captureError: undefined });
  clearUploadState(ctx);
  try {
    const { id, name, platform, connection } = entry;
    const customAdbPath = adbPathArg(ctx.store.get().customAdbPath);
    receiveSnapshot(ctx, await invokeCommand(ctx.host, "select_device_capture_target", { target: { id, name, platform, connection }, customAdbPath }));
    ctx.store.update({ sessionKind: "device", devicePanelOpen: false, phase: "captured" });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  } finally {
    ctx.store.update({ deviceBusy: false });
  }
}

export async function selectMirroredDevice(ctx: ControllerContext, platform: DevicePlatform): Promise<void> {
  ctx.store.update({ phase: "selecting", captureError: undefined });
  clearUploadState(ctx);
  try {
    receiveSnapshot(ctx, await invokeCommand(ctx.host, "select_mirrored_device_target", { platform }));
  } catch (failure) {
    selectionFailed(ctx, failure);
    return;
  }
  ctx.store.update({ sessionKind: "screen", devicePanelOpen: false, phase: "captured" });
}

export async function runSessionCommand(ctx: ControllerContext, command: DesktopSessionCommand): Promise<void> {
  ctx.store.update({ captureError: undefined });
  const device = inDeviceMode(ctx);
  try {
    receiveSnapshot(ctx, await invokeCommand(ctx.host, device ? sessionCommandTwins[command] : command));
    // The browser link follows the capture's recording state.
    if (!device) ctx.store.update({ companion: await invokeCommand(ctx.host, "companion_snapshot") });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
    return;
  }
  await refreshSupport(ctx, true);
}

export async function startRecording(ctx: ControllerContext): Promise<void> {
  const seconds = delaySeconds[ctx.store.get().settings?.startDelay ?? "none"];
  if (seconds > 0) {
    try {
      await sendCommand(ctx.host, "show_countdown_overlay", { seconds });
      // The page's wait, not the overlay's own count, decides when recording starts.
      await ctx.wait(seconds * 1000);
    } catch (failure) {
      ctx.store.update({ captureError: toCaptureError(failure) });
    }
    await sendCommand(ctx.host, "hide_countdown_overlay").catch(() => undefined);
  }
  await runSessionCommand(ctx, "start_smart_capture");
}

export async function finishSession(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ captureError: undefined, finishing: true });
  const device = inDeviceMode(ctx);
  try {
    receiveSnapshot(ctx, await invokeCommand(ctx.host, device ? "finalize_device_capture" : "finalize_smart_capture"));
    if (!device) ctx.store.update({ companion: await invokeCommand(ctx.host, "companion_snapshot") });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  } finally {
    ctx.store.update({ finishing: false });
  }
}

export async function openSavedCapture(ctx: ControllerContext): Promise<void> {
  try {
    const snapshot = await invokeCommand(ctx.host, "open_saved_capture");
    if (snapshot === null) return;
    clearUploadState(ctx);
    ctx.store.update({ timeline: undefined });
    receiveSnapshot(ctx, snapshot);
  } catch (failure) {
    ctx.store.update({ cloudError: toCloudError(failure) });
  }
}

function releaseSessionInPage(ctx: ControllerContext): void {
  clearUploadState(ctx);
  ctx.store.update({ session: undefined, sessionKind: undefined, timeline: undefined, phase: "idle" });
}

/**
 * Back to the target screen. A "ready" session (one with no steps) is given
 * up on the native side first, since the native side keeps it until it is
 * finalized and refuses a new target of its kind while it exists: it is
 * finalized, then its folder is discarded. A refused finalize keeps the
 * session on view; a refused discard still leaves the target screen, as the
 * session is released by then.
 */
export async function startNewCapture(ctx: ControllerContext): Promise<void> {
  const { session, sessionKind } = ctx.store.get();
  if (session?.status === "ready") {
    ctx.store.update({ captureError: undefined });
    // Its "completed" snapshot is on its way as an event; it must not bring
    // back the save screen of a capture whose folder is being discarded.
    ctx.givenUpSessions.add(session.sessionId);
    try {
      await sendCommand(ctx.host, sessionKind === "device" ? "finalize_device_capture" : "finalize_smart_capture");
    } catch (failure) {
      ctx.givenUpSessions.delete(session.sessionId);
      ctx.store.update({ captureError: toCaptureError(failure) });
      return;
    }
    try {
      await sendCommand(ctx.host, "discard_recovered_capture", { sessionId: session.sessionId });
    } catch (failure) {
      releaseSessionInPage(ctx);
      ctx.store.update({ captureError: toCaptureError(failure) });
      return;
    }
    // A refresh while it was ready listed it as interrupted (hidden only
    // while it was the session on view); its folder is gone now, and no
    // refresh follows to say so.
    const { recoverableSessions } = ctx.store.get();
    ctx.store.update({ recoverableSessions: recoverableSessions.filter((entry) => entry.sessionId !== session.sessionId) });
  }
  releaseSessionInPage(ctx);
}

/** The input guide's poll: a failure leaves the held record as it is and shows nothing. */
export async function recheckSupportQuietly(ctx: ControllerContext): Promise<void> {
  try {
    ctx.store.update({ support: await invokeCommand(ctx.host, "capture_support") });
  } catch {
    // The next poll tries again.
  }
}
