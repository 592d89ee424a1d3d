import type { Bridge } from "../bridge/bridge";
import type { PlatformFlags } from "../platform/platform";
import { ModeScreen } from "../mode/ModeScreen";
import { PrepareScreen } from "../prepare/PrepareScreen";
import { RecordScreen } from "../record/RecordScreen";
import { SaveScreen } from "../save/SaveScreen";
import { TargetScreen } from "../target/TargetScreen";
import { newStepTimeline } from "../timeline/stepTimeline";
import type { DesktopActions } from "./controller";
import type { DesktopDerived } from "./derived";
import type { DesktopState } from "./state";

interface Props {
  state: DesktopState;
  derived: DesktopDerived;
  actions: DesktopActions;
  platform: PlatformFlags;
  assetImageUrl: (path: string) => string | undefined;
}

// The one screen the state calls for, by the same rule that names the beat.
export function StageScreen({ state, derived, actions: a, platform, assetImageUrl }: Props) {
  const { session } = state;
  if (derived.prepareShown) {
    return (
      <PrepareScreen
        platform={platform}
        support={state.support}
        screenReady={derived.screenReady}
        readyPermissionCount={derived.readyPermissionCount}
        busy={derived.busy}
        cloudBusy={state.cloudBusy}
        companion={state.companion}
        connection={state.connection}
        requestPermission={(kind) => void a.requestPermission(kind)}
        setInputGuideOpen={a.setInputGuideOpen}
        refreshSupport={() => void a.refreshSupport()}
        resetCompanionPairing={() => void a.resetCompanionPairing()}
        beginConnection={() => void a.beginConnection()}
        closePermissions={a.closePermissions}
      />
    );
  }
  if (session === undefined) {
    return (
      <TargetScreen
        platform={platform}
        busy={derived.busy}
        capturePickerAvailable={derived.capturePickerAvailable}
        support={state.support}
        deviceInventory={state.deviceInventory}
        visibleRecoveries={derived.visibleRecoveries}
        connection={state.connection}
        cloudBusy={state.cloudBusy}
        cloudUpload={state.cloudUpload}
        discardPending={state.discardPending}
        displayWarning={state.displayWarning}
        setDiscardPending={a.setDiscardPending}
        resolveRecovery={(recovery, discard) => void a.resolveRecovery(recovery, discard)}
        uploadRecoveredCapture={(recovery) => void a.uploadRecoveredCapture(recovery)}
        setDisplayWarning={a.setDisplayWarning}
        selectTarget={(target) => void a.selectTarget(target)}
        setDeviceInventory={a.setDeviceInventory}
        setDevicePanelOpen={a.setDevicePanelOpen}
        chooseWindowTarget={() => void a.chooseWindowTarget()}
        openDevicePanel={() => void a.openDevicePanel()}
        openStudio={() => void a.openStudio()}
        openPermissions={() => a.togglePermissions()}
        openSavedCapture={() => void a.openSavedCapture()}
      />
    );
  }
  const timeline = derived.shownTimeline ?? newStepTimeline(session.sessionId);
  if (session.status === "completed") {
    return (
      <SaveScreen
        machineWord={platform.machineWord}
        session={session}
        clips={state.clips}
        videoInspection={state.videoInspection}
        cloudUpload={state.cloudUpload}
        cloudBusy={state.cloudBusy}
        connection={state.connection}
        deleteAfterUpload={state.settings?.deleteAfterUpload ?? true}
        timeline={timeline}
        nowMs={state.nowMs}
        saveToStudio={(partial) => void a.saveToStudio(partial)}
        openStudio={() => void a.openStudio()}
        revealClips={() => void a.revealClips()}
        revealLastAsset={() => void a.revealLastAsset()}
        setDeleteAfterUpload={(value) => void a.setDeleteAfterUpload(value)}
        startNewCapture={() => void a.startNewCapture()}
      />
    );
  }
  if (session.status === "ready") {
    return (
      <ModeScreen
        session={session}
        settings={state.settings}
        support={state.support}
        shortcuts={state.shortcuts}
        shortcutIssue={state.shortcutIssue}
        setCaptureMode={(mode) => void a.setCaptureMode(mode)}
        setClipLength={(length) => void a.setClipLength(length)}
        setCaptureAudio={(enabled) => void a.setCaptureAudio(enabled)}
        setStartDelay={(delay) => void a.setStartDelay(delay)}
        startRecording={() => void a.startRecording()}
        chooseAnotherTarget={() => void a.startNewCapture()}
      />
    );
  }
  return (
    <RecordScreen
      session={session}
      captureMode={state.settings?.captureMode ?? "still"}
      timeline={timeline}
      nowMs={state.nowMs}
      finishing={state.finishing}
      shortcuts={state.shortcuts}
      shortcutIssue={state.shortcutIssue}
      assetImageUrl={assetImageUrl}
      runSessionCommand={(command) => void a.runSessionCommand(command)}
      finishSession={() => void a.finishSession()}
      openAccessibility={() => void a.requestPermission("accessibility")}
    />
  );
}

/** The shell's address for a local file; nothing outside the shell or when it gives none. */
export function assetImageUrlOf(bridge: Bridge): (path: string) => string | undefined {
  return (path) => {
    if (!bridge.inShell) return undefined;
    try {
      const address = bridge.assetUrl(path);
      return address === "" ? undefined : address;
    } catch {
      return undefined;
    }
  };
}
