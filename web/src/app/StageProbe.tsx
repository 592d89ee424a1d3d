import type { DesktopDerived } from "./derived";
import type { DesktopActions } from "./controller";
import type { DesktopState } from "./state";

interface Props {
  state: DesktopState;
  derived: DesktopDerived;
  actions: DesktopActions;
}

interface Trigger {
  id: string;
  run: () => unknown;
}

// Stands in for the screens until they are drawn: it shows nothing, but
// holds the controller's state as text and one button per action with its
// arguments, so that the controller can be driven in the browser tests.
// Every value goes in as a text node; none is read back as markup.
export function StageProbe({ state, derived, actions: a }: Props) {
  const triggers: Trigger[] = [
    { id: "refreshSupport", run: () => a.refreshSupport() },
    { id: "requestPermission:screen", run: () => a.requestPermission("screen") },
    { id: "requestPermission:accessibility", run: () => a.requestPermission("accessibility") },
    { id: "prepareInputMonitoring", run: a.prepareInputMonitoring },
    { id: "recheckInputMonitoring", run: a.recheckInputMonitoring },
    { id: "setInputGuideOpen:true", run: () => a.setInputGuideOpen(true) },
    { id: "setInputGuideOpen:false", run: () => a.setInputGuideOpen(false) },
    { id: "selectTarget:display", run: () => a.selectTarget("display") },
    { id: "selectTarget:window", run: () => a.selectTarget("window") },
    ...state.windowOptions.map((option) => ({ id: `selectWindow:${option.id}`, run: () => a.selectWindow(option.id) })),
    { id: "chooseWindowTarget", run: a.chooseWindowTarget },
    { id: "refreshWindows", run: a.refreshWindows },
    { id: "openDevicePanel", run: a.openDevicePanel },
    { id: "refreshDevices", run: a.refreshDevices },
    ...(state.deviceInventory?.devices ?? []).map((entry) => ({ id: `selectDevice:${entry.id}`, run: () => a.selectDevice(entry) })),
    { id: "selectMirroredDevice:ios", run: () => a.selectMirroredDevice("ios") },
    { id: "selectMirroredDevice:android", run: () => a.selectMirroredDevice("android") },
    { id: "startRecording", run: a.startRecording },
    { id: "runSessionCommand:pause", run: () => a.runSessionCommand("pause_smart_capture") },
    { id: "runSessionCommand:resume", run: () => a.runSessionCommand("resume_smart_capture") },
    { id: "runSessionCommand:manual", run: () => a.runSessionCommand("create_manual_step") },
    { id: "finishSession", run: a.finishSession },
    { id: "openSavedCapture", run: a.openSavedCapture },
    { id: "startNewCapture", run: a.startNewCapture },
    { id: "saveToStudio", run: () => a.saveToStudio(false) },
    { id: "saveToStudio:partial", run: () => a.saveToStudio(true) },
    { id: "beginConnection", run: a.beginConnection },
    { id: "resetCompanionPairing", run: a.resetCompanionPairing },
    ...derived.visibleRecoveries.flatMap((recovery) => [
      { id: `uploadRecoveredCapture:${recovery.sessionId}`, run: () => a.uploadRecoveredCapture(recovery) },
      { id: `resolveRecovery:keep:${recovery.sessionId}`, run: () => a.resolveRecovery(recovery, false) },
      { id: `resolveRecovery:discard:${recovery.sessionId}`, run: () => a.resolveRecovery(recovery, true) },
      { id: `setDiscardPending:${recovery.sessionId}`, run: () => a.setDiscardPending(recovery.sessionId) },
    ]),
    { id: "openStudio", run: a.openStudio },
    { id: "revealLastAsset", run: a.revealLastAsset },
    { id: "revealClips", run: a.revealClips },
    { id: "setStartDelay:none", run: () => a.setStartDelay("none") },
    { id: "setStartDelay:three", run: () => a.setStartDelay("three") },
    { id: "setStartDelay:five", run: () => a.setStartDelay("five") },
    { id: "setCaptureMode:video", run: () => a.setCaptureMode("video") },
    { id: "chooseCaptureRoot", run: a.chooseCaptureRoot },
    { id: "resetCaptureRoot", run: a.resetCaptureRoot },
    { id: "openSettings", run: a.openSettings },
  ];
  return (
    <div className="stage" data-beat={derived.beat} hidden>
      <pre data-probe="state">{JSON.stringify({ ...state, derived })}</pre>
      <p data-probe="capture-error">{state.captureError === undefined ? "" : `${state.captureError.code} ${state.captureError.message}`}</p>
      <p data-probe="cloud-error">{state.cloudError === undefined ? "" : `${state.cloudError.code} ${state.cloudError.message}`}</p>
      <input data-probe="customAdbPath" value={state.customAdbPath} onChange={(event) => a.setCustomAdbPath(event.target.value)} />
      {triggers.map((trigger) => (
        <button key={trigger.id} type="button" data-action={trigger.id} onClick={() => void trigger.run()}>
          {trigger.id}
        </button>
      ))}
    </div>
  );
}
