import type { Bridge } from "../bridge/bridge";
import type { CaptureErrorRecord, DesktopConnectionView, SessionSnapshot } from "../records/records";
import { advanceStepTimeline } from "../timeline/stepTimeline";
import type { DesktopStore } from "./store";

/** What every routine and action of the controller works with. */
export interface ControllerContext {
  readonly host: Bridge;
  readonly store: DesktopStore;
  /** Wall-clock milliseconds since the Unix epoch. */
  now(): number;
  wait(ms: number): Promise<void>;
  /**
   * The failure a tray action reported since the window last lost focus or
   * was hidden: the native side shows the window as it reports it, and the
   * refresh that the window's focus starts must not take the banner away.
   */
  trayFailure: CaptureErrorRecord | undefined;
  /** Sessions given up from the mode screen, whose late snapshots are dropped. */
  readonly givenUpSessions: Set<string>;
}

/** Holds a newly received snapshot and folds it into the timeline at the current time. */
export function receiveSnapshot(ctx: ControllerContext, snapshot: SessionSnapshot): void {
  const nowMs = ctx.now();
  ctx.store.update((state) => ({ session: snapshot, nowMs, timeline: advanceStepTimeline(state.timeline, snapshot, nowMs) }));
}

/** Holds a connection view the native side sent. */
export function receiveConnection(ctx: ControllerContext, connection: DesktopConnectionView): void {
  ctx.store.update((state) => ({ connection, connectionGeneration: state.connectionGeneration + 1 }));
}

export function clearUploadState(ctx: ControllerContext): void {
  ctx.store.update({ allowPartialUpload: false, uploadAfterConnect: false, cloudUpload: undefined, cloudError: undefined });
}

/** Marks the upload as waiting for the account connection, from the view held now. */
export function waitForConnection(ctx: ControllerContext): void {
  ctx.store.update((state) => ({ uploadAfterConnect: true, uploadWaitGeneration: state.connectionGeneration }));
}
