import { type UploadCommandsArg, invokeCommand, sendCommand } from "../bridge/catalogue";
import { toCaptureError, toCloudError } from "../records/errors";
import { isConnected, isLoginRequired } from "../records/predicates";
import type { DesktopConnectionView, RecordedClip, RecoverableSession } from "../records/records";
import { buildUploadCommands } from "../upload/buildUploadCommands";
import { type ControllerContext, receiveConnection, waitForConnection } from "./context";
import { refreshSupport } from "./refresh";
import type { DesktopState } from "./state";

// Taking a finished capture to the cloud service, and what surrounds it:
// connecting the account, the companion pairing, interrupted captures,
// opening the project and showing capture files.

/** The upload argument: the converted manifest, its project id and the held target project. */
export function uploadCommandsArg(manifest: unknown, connection: DesktopConnectionView | undefined): UploadCommandsArg {
  const plan = buildUploadCommands(manifest);
  const commands: UploadCommandsArg = { ...plan, projectId: plan.project.id as string };
  if (connection?.targetProjectId !== null && connection?.targetProjectId !== undefined && connection.expectedRevision !== null) {
    commands.targetProjectId = connection.targetProjectId;
    commands.expectedRevision = connection.expectedRevision;
  }
  return commands;
}

export async function uploadCapture(ctx: ControllerContext, directory: string, allowPartial = false): Promise<void> {
  ctx.store.update({ cloudBusy: true, cloudError: undefined });
  try {
    const clips = await invokeCommand(ctx.host, "session_clips", { directory });
    let result;
    if (clips.length > 0) {
      result = await invokeCommand(ctx.host, "upload_video_capture_to_cloud", { directory, allowPartial });
    } else {
      const manifest = await invokeCommand(ctx.host, "read_capture_manifest", { directory });
      const commands = uploadCommandsArg(manifest, ctx.store.get().connection);
      result = await invokeCommand(ctx.host, "upload_capture_to_cloud", { directory, commands });
    }
    ctx.store.update({ cloudUpload: result });
    // The native side drops the target project after an upload and sends no event for it.
    const { connection } = ctx.store.get();
    if (connection !== undefined) ctx.store.update({ connection: { ...connection, targetProjectId: null, expectedRevision: null } });
    await refreshSupport(ctx, true);
  } catch (failure) {
    const error = toCloudError(failure);
    ctx.store.update({ cloudError: error });
    if (isLoginRequired(error)) {
      waitForConnection(ctx);
      await beginConnection(ctx);
    }
  } finally {
    ctx.store.update({ cloudBusy: false });
  }
}

export async function saveToStudio(ctx: ControllerContext, allowPartial = false): Promise<void> {
  const { session, connection } = ctx.store.get();
  if (session?.status !== "completed") return;
  ctx.store.update({ allowPartialUpload: allowPartial });
  if (isConnected(connection)) {
    ctx.store.update({ uploadAfterConnect: false });
    await uploadCapture(ctx, session.directory, allowPartial);
  } else {
    waitForConnection(ctx);
    await beginConnection(ctx);
  }
}

export async function beginConnection(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ cloudError: undefined });
  try {
    receiveConnection(ctx, await invokeCommand(ctx.host, "begin_desktop_connection"));
  } catch (failure) {
    ctx.store.update({ cloudError: toCloudError(failure) });
  }
}

/**
 * The pending-upload watch, run after every change of the state. It acts
 * only on a connection view received after the upload began to wait: the
 * view held from before may still say "connected" after a login refusal, or
 * "failed" from an earlier attempt, and must neither resume nor drop it.
 */
export function watchPendingUpload(ctx: ControllerContext, previous: DesktopState): void {
  const state = ctx.store.get();
  const changed =
    state.uploadAfterConnect !== previous.uploadAfterConnect ||
    state.connectionGeneration !== previous.connectionGeneration ||
    state.connection?.status !== previous.connection?.status ||
    state.session?.status !== previous.session?.status;
  if (!changed || !state.uploadAfterConnect || state.connectionGeneration <= state.uploadWaitGeneration) return;
  if (state.connection?.status === "failed") {
    ctx.store.update({ uploadAfterConnect: false });
  } else if (isConnected(state.connection)) {
    ctx.store.update({ uploadAfterConnect: false });
    if (state.session?.status === "completed") void uploadCapture(ctx, state.session.directory, state.allowPartialUpload);
  }
}

export async function resetCompanionPairing(ctx: ControllerContext): Promise<void> {
  ctx.store.update({ captureError: undefined });
  try {
    ctx.store.update({ companion: await invokeCommand(ctx.host, "reset_companion_pairing") });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  }
}

export async function uploadRecoveredCapture(ctx: ControllerContext, recovery: RecoverableSession): Promise<void> {
  try {
    await sendCommand(ctx.host, "preserve_recovered_capture", { sessionId: recovery.sessionId });
  } catch (failure) {
    ctx.store.update({ cloudError: toCloudError(failure) });
    return;
  }
  await uploadCapture(ctx, recovery.directory, false);
}

export async function resolveRecovery(ctx: ControllerContext, recovery: RecoverableSession, discard: boolean): Promise<void> {
  ctx.store.update({ captureError: undefined });
  try {
    const args = { sessionId: recovery.sessionId };
    if (discard) await sendCommand(ctx.host, "discard_recovered_capture", args);
    else await sendCommand(ctx.host, "preserve_recovered_capture", args);
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
    return;
  }
  await refreshSupport(ctx, true);
  ctx.store.update({ discardPending: undefined });
}

export async function openStudio(ctx: ControllerContext): Promise<void> {
  const url = ctx.store.get().cloudUpload?.studioUrl;
  if (url === undefined || url === null || url === "") return;
  try {
    await sendCommand(ctx.host, "open_studio_url", { url });
  } catch (failure) {
    ctx.store.update({ cloudError: toCloudError(failure) });
  }
}

export async function revealLastAsset(ctx: ControllerContext): Promise<void> {
  const path = ctx.store.get().session?.lastAssetPath;
  if (path === undefined || path === null) return;
  try {
    await sendCommand(ctx.host, "reveal_capture", { path });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  }
}

/**
 * The path of a clip to reveal, built only from a bare file name: a name
 * that could climb out of the clips folder ("/", "\\", "..") gives none.
 */
export function clipRevealPath(directory: string, clip: Pick<RecordedClip, "fileName">): string | undefined {
  const name = clip.fileName;
  if (name.includes("/") || name.includes("\\") || name.includes("..") || name.includes("\0")) return undefined;
  return `${directory}/clips/${name}`;
}

export async function revealClips(ctx: ControllerContext): Promise<void> {
  const { session, clips } = ctx.store.get();
  const first = clips[0];
  if (session === undefined || first === undefined) return;
  const path = clipRevealPath(session.directory, first);
  if (path === undefined) return;
  try {
    await sendCommand(ctx.host, "reveal_capture", { path });
  } catch (failure) {
    ctx.store.update({ captureError: toCaptureError(failure) });
  }
}
