import type { Bridge } from "../bridge/bridge";
import type { DeviceInventory, DeviceInventoryEntry, RecoverableSession } from "../records/records";
import type { DevicePlatform } from "../records/words";
import * as capture from "./captureActions";
import { createClipsWatch } from "./clipsWatch";
import type { ControllerContext } from "./context";
import * as events from "./events";
import { loadCompanion, loadConnection, loadSettings, loadShortcuts, refreshSupport, runSettingsCommand } from "./refresh";
import { initialDesktopState } from "./state";
import { createDesktopStore } from "./store";
import * as upload from "./uploadActions";

export interface ControllerClock {
  now(): number;
  wait(ms: number): Promise<void>;
}

export const browserClock: ControllerClock = {
  now: () => Date.now(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

// The controller of the main window's page: its state, the routines of the
// refresh, and every action by the name the screens receive it under.
export function createDesktopController(host: Bridge, clock: ControllerClock = browserClock) {
  const store = createDesktopStore(initialDesktopState(clock.now()));
  const ctx: ControllerContext = { host, store, now: clock.now, wait: clock.wait, trayFailure: undefined, givenUpSessions: new Set() };

  const actions = {
    refreshSupport: (quiet?: boolean) => refreshSupport(ctx, quiet ?? false),
    requestPermission: (kind: "screen" | "accessibility") => capture.requestPermission(ctx, kind),
    prepareInputMonitoring: () => capture.prepareInputMonitoring(ctx),
    recheckInputMonitoring: () => capture.recheckInputMonitoring(ctx),
    selectTarget: (target: "window" | "display", windowId?: string) => capture.selectTarget(ctx, target, windowId),
    selectWindow: (windowId: string) => capture.selectTarget(ctx, "window", windowId),
    refreshWindows: () => capture.refreshWindows(ctx),
    chooseWindowTarget: () => capture.chooseWindowTarget(ctx),
    refreshDevices: () => capture.refreshDevices(ctx),
    openDevicePanel: () => capture.openDevicePanel(ctx),
    selectDevice: (entry: DeviceInventoryEntry) => capture.selectDevice(ctx, entry),
    selectMirroredDevice: (platform: DevicePlatform) => capture.selectMirroredDevice(ctx, platform),
    runSessionCommand: (command: capture.DesktopSessionCommand) => capture.runSessionCommand(ctx, command),
    startRecording: () => capture.startRecording(ctx),
    finishSession: () => capture.finishSession(ctx),
    openSavedCapture: () => capture.openSavedCapture(ctx),
    startNewCapture: () => capture.startNewCapture(ctx),
    saveToStudio: (allowPartial?: boolean) => upload.saveToStudio(ctx, allowPartial ?? false),
    beginConnection: () => upload.beginConnection(ctx),
    resetCompanionPairing: () => upload.resetCompanionPairing(ctx),
    uploadRecoveredCapture: (recovery: RecoverableSession) => upload.uploadRecoveredCapture(ctx, recovery),
    resolveRecovery: (recovery: RecoverableSession, discard: boolean) => upload.resolveRecovery(ctx, recovery, discard),
    openStudio: () => upload.openStudio(ctx),
    revealLastAsset: () => upload.revealLastAsset(ctx),
    revealClips: () => upload.revealClips(ctx),
    setCaptureMode: (mode: "still" | "video") => runSettingsCommand(ctx, "set_capture_mode", { mode }),
    setCaptureAudio: (enabled: boolean) => runSettingsCommand(ctx, "set_capture_audio", { enabled }),
    setClipLength: (length: "short" | "normal" | "long") => runSettingsCommand(ctx, "set_clip_length", { length }),
    setStartDelay: (delay: "none" | "three" | "five") => runSettingsCommand(ctx, "set_start_delay", { delay }),
    setDeleteAfterUpload: (value: boolean) => runSettingsCommand(ctx, "set_delete_after_upload", { value }),
    chooseCaptureRoot: () => runSettingsCommand(ctx, "choose_capture_root"),
    resetCaptureRoot: () => runSettingsCommand(ctx, "set_capture_root", { root: null }),
    openSettings: () => {
      store.update({ settingsError: undefined });
      void loadSettings(ctx);
      store.update({ settingsOpen: true });
    },
    closeSettings: () => store.update({ settingsOpen: false }),
    togglePermissions: () => store.update((state) => ({ permissionsOpen: !state.permissionsOpen })),
    closePermissions: () => store.update({ permissionsOpen: false }),
    closeQuitNotice: () => store.update({ quitNoticeOpen: false }),
    setDiscardPending: (sessionId: string | undefined) => store.update({ discardPending: sessionId }),
    setDisplayWarning: (open: boolean) => store.update({ displayWarning: open }),
    setDeviceInventory: (inventory: DeviceInventory | undefined) => store.update({ deviceInventory: inventory }),
    setDevicePanelOpen: (open: boolean) => store.update({ devicePanelOpen: open }),
    setWindowPanelOpen: (open: boolean) => store.update({ windowPanelOpen: open }),
    setCustomAdbPath: (path: string) => store.update({ customAdbPath: path }),
    setInputGuideOpen: (open: boolean) => store.update({ inputGuideOpen: open }),
  };

  const handlers = {
    onSessionUpdated: (payload: unknown) => events.onSessionUpdated(ctx, payload),
    onShortcut: (payload: unknown) => events.handleShortcut(ctx, payload),
    onQuitBlocked: (payload: unknown) => events.onQuitBlocked(ctx, payload),
    onMenuBarCaptureFailed: (payload: unknown) => events.onMenuBarCaptureFailed(ctx, payload),
    onConnectionUpdated: (payload: unknown) => events.onConnectionUpdated(ctx, payload),
    onCompanionUpdated: (payload: unknown) => events.onCompanionUpdated(ctx, payload),
    guardQuitKey: (event: KeyboardEvent) => {
      if (events.guardQuitKey(ctx, event)) event.preventDefault();
    },
    onWindowReturn: () => void refreshSupport(ctx, true, "window-return"),
    onWindowLeft: () => events.onWindowLeft(ctx),
    /** The recording clock and the input-guide poll. */
    tickClock: () => store.update({ nowMs: clock.now() }),
    pollSupport: () => {
      void capture.recheckSupportQuietly(ctx);
    },
  };

  /** Starts the page's first loads and the watches; answers the matching stop. */
  function start(): () => void {
    const clips = createClipsWatch(ctx);
    const unwatch = store.subscribe((previous) => {
      clips.watch(previous);
      upload.watchPendingUpload(ctx, previous);
    });
    // The first commands go out in this order; answers may come in any order.
    void refreshSupport(ctx);
    void loadSettings(ctx);
    void loadShortcuts(ctx);
    void loadConnection(ctx);
    void loadCompanion(ctx);
    return () => {
      unwatch();
      clips.stop();
    };
  }

  return { store, actions, handlers, start };
}

export type DesktopController = ReturnType<typeof createDesktopController>;
export type DesktopActions = DesktopController["actions"];
