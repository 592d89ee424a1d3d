import type { ShortcutAccelerators } from "../records/predicates";
import type {
  CaptureErrorRecord,
  CaptureSupport,
  CaptureWindowOption,
  CloudErrorRecord,
  CloudUploadResult,
  CompanionSnapshot,
  DesktopConnectionView,
  DeviceInventory,
  InputMonitoringSetup,
  RecordedClip,
  RecoverableSession,
  SessionSnapshot,
  SettingsErrorRecord,
  SettingsView,
  VideoInspection,
} from "../records/records";
import type { StepTimeline } from "../timeline/stepTimeline";

export type Phase = "checking" | "requesting-permission" | "selecting" | "captured" | "idle" | "error";
export type SessionKind = "screen" | "device";

/** Everything the main window's page holds beyond a single screen. Replaced, never changed in place. */
export interface DesktopState {
  support?: CaptureSupport;
  phase: Phase;
  session?: SessionSnapshot;
  sessionKind?: SessionKind;
  timeline?: StepTimeline;
  /** Clock reading, milliseconds since the Unix epoch. */
  nowMs: number;
  recoverableSessions: readonly RecoverableSession[];
  captureError?: CaptureErrorRecord;
  cloudError?: CloudErrorRecord;
  permissionsOpen: boolean;
  displayWarning: boolean;
  discardPending?: string;
  windowOptions: readonly CaptureWindowOption[];
  windowsBusy: boolean;
  windowPanelOpen: boolean;
  deviceInventory?: DeviceInventory;
  customAdbPath: string;
  deviceBusy: boolean;
  devicePanelOpen: boolean;
  inputGuideOpen: boolean;
  inputSetup?: InputMonitoringSetup;
  inputSetupBusy: boolean;
  settings?: SettingsView;
  settingsOpen: boolean;
  settingsBusy: boolean;
  settingsError?: SettingsErrorRecord;
  shortcuts: ShortcutAccelerators;
  shortcutIssue?: string;
  quitNoticeOpen: boolean;
  finishing: boolean;
  connection?: DesktopConnectionView;
  /**
   * How many connection views the native side has sent so far. A waiting
   * upload acts only on a view received after it began to wait, never on
   * the one held from before.
   */
  connectionGeneration: number;
  cloudUpload?: CloudUploadResult;
  cloudBusy: boolean;
  uploadAfterConnect: boolean;
  /** The connection generation held when the waiting upload began to wait. */
  uploadWaitGeneration: number;
  allowPartialUpload: boolean;
  companion?: CompanionSnapshot;
  clips: readonly RecordedClip[];
  videoInspection?: VideoInspection;
}

export function initialDesktopState(nowMs: number): DesktopState {
  return {
    phase: "checking",
    nowMs,
    recoverableSessions: [],
    permissionsOpen: false,
    displayWarning: false,
    windowOptions: [],
    windowsBusy: false,
    windowPanelOpen: false,
    customAdbPath: "",
    deviceBusy: false,
    devicePanelOpen: false,
    inputGuideOpen: false,
    inputSetupBusy: false,
    settingsOpen: false,
    settingsBusy: false,
    shortcuts: {},
    quitNoticeOpen: false,
    finishing: false,
    connectionGeneration: 0,
    cloudBusy: false,
    uploadAfterConnect: false,
    uploadWaitGeneration: 0,
    allowPartialUpload: false,
    clips: [],
  };
}
