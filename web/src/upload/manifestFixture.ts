// A desktop capture's manifest as the native writer produces it: every
// optional trigger key written, null where it has no value.

const SESSION = "0b8e3f7c-4b1d-4c2e-9a3f-6d5e4c3b2a10";
const DIGEST = "ab".repeat(32);

export function nativeAsset(n: number, patch: Record<string, unknown> = {}) {
  const id = `asset-native-${String(n).padStart(4, "0")}`;
  return {
    id,
    sequence: n + 1,
    filePath: `assets/${id}.png`,
    fileName: `${id}.png`,
    mimeType: "image/png",
    width: 1280,
    height: 720,
    sha256: DIGEST,
    capturedAt: "2026-03-01T09:30:00.25Z",
    producer: "windows.gdi",
    capture: {
      targetKind: "window",
      sourceBoundsPoints: { x: 10, y: 20, width: 1280, height: 720 },
      sourcePixelSize: { width: 1280, height: 720 },
      pointToPixelScale: 1,
      transform: { canvasWidth: 1280, canvasHeight: 720, scale: 1, offsetX: 0, offsetY: 0 },
      rotationDegrees: 0,
    },
    ...patch,
  };
}

export function nativeContext(patch: Record<string, unknown> = {}) {
  return {
    version: 1,
    eventId: "step-0000",
    eventType: "click",
    occurredAtMs: 1_772_357_400_250,
    pointer: { x: 640, y: 360, normalizedX: 0.5, normalizedY: 0.5, rect: { x: 600, y: 340, width: 80, height: 40 } },
    target: { label: "저장", accessibleName: "저장", role: "push button" },
    surface: { appName: "gedit", windowTitle: "메모 - gedit" },
    surroundings: { ancestorLabels: [], nearbyText: [], beforeText: [], afterText: [], addedText: [], removedText: [], changedText: [] },
    ...patch,
  };
}

export function nativeStep(n: number, patch: Record<string, unknown> = {}, triggerPatch: Record<string, unknown> = {}) {
  const id = `step-${String(n).padStart(4, "0")}`;
  return {
    id,
    index: n,
    stepType: "click",
    beforeAssetId: `asset-native-${String(n).padStart(4, "0")}`,
    afterAssetId: `asset-native-${String(n + 1).padStart(4, "0")}`,
    trigger: {
      occurredAtMs: 1_772_357_400_250,
      x: 640,
      y: 360,
      normalizedX: 0.5,
      normalizedY: 0.5,
      label: "저장",
      selector: null,
      accessibleName: "저장",
      interactionContext: nativeContext({ eventId: id }),
      role: "push button",
      rect: { x: 600, y: 340, width: 80, height: 40 },
      url: null,
      ...triggerPatch,
    },
    ...patch,
  };
}

export function nativeManifest(patch: Record<string, unknown> = {}) {
  return {
    protocolVersion: 1,
    sessionId: SESSION,
    projectId: `project-${SESSION}`,
    title: "Larkpin Desktop Capture",
    createdAt: "2026-03-01T09:29:58Z",
    source: { kind: "desktop", platform: "windows", targetKind: "window" },
    canvas: { width: 1280, height: 720, framesPerSecond: 30 },
    assets: [nativeAsset(0), nativeAsset(1), nativeAsset(2)],
    steps: [nativeStep(0), nativeStep(1)],
    ...patch,
  };
}
