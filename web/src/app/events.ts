import { invokeCommand, parseEventPayload } from "../bridge/catalogue";
import { toCaptureError, toCloudError } from "../records/errors";
import { type QuitKeyEvent, isActiveStatus, isQuitShortcut } from "../records/predicates";
import { ShortcutEventPayload } from "../records/records";
import { finishSession, runSessionCommand, startRecording } from "./captureActions";
import { type ControllerContext, receiveConnection, receiveSnapshot } from "./context";

// The reactions to the six events the native side pushes, and to the keys
// and window changes the page listens for itself. Each reads the state
// current when it runs, not the state at subscription time.

export function onSessionUpdated(ctx: ControllerContext, payload: unknown): void {
  let snapshot;
  try {
    snapshot = parseEventPayload("smart-capture-updated", payload);
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
    return;
  }
  if (ctx.givenUpSessions.has(snapshot.sessionId)) return;
  receiveSnapshot(ctx, snapshot);
  ctx.store.update({ sessionKind: snapshot.targetKind === "emulator" ? "device" : "screen" });
  const { lastError } = snapshot;
  if (lastError !== undefined && lastError !== null) ctx.store.update({ captureError: lastError });
}

export function onQuitBlocked(ctx: ControllerContext, payload: unknown): void {
  try {
    parseEventPayload("desktop://quit-blocked", payload);
    ctx.store.update({ quitNoticeOpen: true });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  }
}

export function onMenuBarCaptureFailed(ctx: ControllerContext, payload: unknown): void {
  const error = toCaptureError(payload);
  ctx.trayFailure = error;
  ctx.store.update({ captureError: error });
}

export function onConnectionUpdated(ctx: ControllerContext, payload: unknown): void {
  try {
    receiveConnection(ctx, parseEventPayload("desktop-connection-updated", payload));
    ctx.store.update({ cloudError: undefined });
  } catch (failure) {
    ctx.store.update({ cloudError: toCloudError(failure) });
  }
}

export function onCompanionUpdated(ctx: ControllerContext, payload: unknown): void {
  try {
    ctx.store.update({ companion: parseEventPayload("companion-updated", payload) });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  }
}

export function handleShortcut(ctx: ControllerContext, payload: unknown): void {
  const checked = ShortcutEventPayload.safeParse(payload);
  const { session, finishing } = ctx.store.get();
  if (!checked.success || session === undefined || finishing) return;
  const { status } = session;
  switch (checked.data.action) {
    case "toggle":
      if (status === "ready") void startRecording(ctx);
      else if (status === "recording" || status === "paused") void finishSession(ctx);
      return;
    case "pause":
      if (status === "recording") void runSessionCommand(ctx, "pause_smart_capture");
      else if (status === "paused") void runSessionCommand(ctx, "resume_smart_capture");
      return;
    case "manual":
      if (status === "recording") void runSessionCommand(ctx, "create_manual_step");
      return;
  }
}

/** The quit key guard; true when the key was the quit shortcut and has been taken. */
export function guardQuitKey(ctx: ControllerContext, event: QuitKeyEvent): boolean {
  if (!isQuitShortcut(event)) return false;
  if (isActiveStatus(ctx.store.get().session?.status)) {
    ctx.store.update({ quitNoticeOpen: true });
  } else {
    invokeCommand(ctx.host, "quit_desktop_app").catch((failure: unknown) => ctx.store.update({ captureError: toCaptureError(failure) }));
  }
  return true;
}

/** The window lost focus or was hidden: a tray failure reported from now on is a new one. */
export function onWindowLeft(ctx: ControllerContext): void {
  ctx.trayFailure = undefined;
}
