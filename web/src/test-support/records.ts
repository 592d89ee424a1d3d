// Records as the native side writes them, for the controller's tests.

export const SESSION_ID = "0b8e3f7c-4b1d-4c2e-9a3f-6d5e4c3b2a10";
export const OTHER_SESSION_ID = "7d1c6a2e-3f4b-4a5c-8d9e-0f1a2b3c4d5e";

export const windowsSupport = {
  platform: "windows",
  supported: true,
  minimumSystemVersion: "10",
  screenRecordingGranted: true,
  inputMonitoringGranted: true,
  accessibilityGranted: true,
  targets: ["window", "display"],
  videoCaptureSupported: true,
};

export function snapshot(patch: Record<string, unknown> = {}) {
  return {
    sessionId: SESSION_ID,
    status: "ready",
    targetKind: "window",
    canvas: { width: 1280, height: 720 },
    assetCount: 1,
    stepCount: 0,
    lastStepType: null,
    automaticSteps: true,
    accessibilityGranted: true,
    directory: `/data/captures/${SESSION_ID}`,
    lastAssetPath: `/data/captures/${SESSION_ID}/assets/asset-native-0000.png`,
    lastError: null,
    ...patch,
  };
}

export function connection(patch: Record<string, unknown> = {}) {
  return {
    status: "disconnected",
    apiBaseUrl: "https://cloud.larkpin.example",
    prefix: null,
    lastError: null,
    targetProjectId: null,
    expectedRevision: null,
    ...patch,
  };
}

export function companion(patch: Record<string, unknown> = {}) {
  return {
    port: 43111,
    loopbackOnly: true,
    serverRunning: true,
    paired: false,
    connected: false,
    recording: false,
    pairingCode: "c".repeat(64),
    acceptedEvents: 0,
    rejectedEvents: 0,
    ...patch,
  };
}

export function settings(patch: Record<string, unknown> = {}) {
  return {
    captureMode: "still",
    captureAudio: true,
    captureRoot: "/data/captures",
    clipLength: "normal",
    deleteAfterUpload: true,
    startDelay: "none",
    defaultCaptureRoot: "/data/captures",
    isDefaultRoot: true,
    ...patch,
  };
}

export function uploadResult(patch: Record<string, unknown> = {}) {
  return {
    status: "completed",
    projectId: `project-${SESSION_ID}`,
    uploadedAssets: 3,
    totalAssets: 3,
    uploadedSteps: 2,
    totalSteps: 2,
    studioUrl: `https://cloud.larkpin.example/projects/project-${SESSION_ID}/edit`,
    localOriginalsDeleted: false,
    lastError: null,
    warnings: [],
    ...patch,
  };
}

export const shortcutList = [
  { accelerator: "Ctrl+Shift+R", action: "toggle", registered: true },
  { accelerator: "Ctrl+Shift+P", action: "pause", registered: true },
  { accelerator: "Ctrl+Shift+M", action: "manual", registered: true },
];

/** The answers of the commands the page sends at start, with no session. */
export function startAnswers(patch: Record<string, unknown> = {}) {
  return {
    capture_support: windowsSupport,
    smart_capture_snapshot: null,
    device_capture_snapshot: null,
    recoverable_sessions: [],
    desktop_settings: settings(),
    shortcut_bindings: shortcutList,
    desktop_connection_snapshot: connection(),
    companion_snapshot: companion(),
    ...patch,
  };
}
