import { fitContextTexts } from "./fitContextTexts";
import { type NativeCaptureManifestV1, NativeCaptureManifestV1 as ManifestForm, type NativeStep } from "./nativeManifest";
import { validateNativeManifest } from "./validateNativeManifest";

// A still capture is uploaded from a plan the page builds from its manifest:
// the form check, the cross-record rules, then the conversion into the
// project, asset and step commands. Pure; the first failing stage raises.

export interface UploadPlan {
  project: Record<string, unknown>;
  assets: Record<string, unknown>[];
  steps: Record<string, unknown>[];
}

function stepTrigger(trigger: NativeStep["trigger"]): Record<string, unknown> {
  const out: Record<string, unknown> = {
    x: trigger.x,
    y: trigger.y,
    normalizedX: trigger.normalizedX,
    normalizedY: trigger.normalizedY,
    label: trigger.label,
  };
  // Each optional member travels only when it has a value; an empty text counts as none.
  const optional = [
    ["selector", trigger.selector],
    ["accessibleName", trigger.accessibleName],
    ["role", trigger.role],
    ["rect", trigger.rect],
    ["interactionContext", trigger.interactionContext],
    ["url", trigger.url],
  ] as const;
  for (const [key, value] of optional) {
    if (value !== undefined && value !== null && value !== "") out[key] = value;
  }
  return out;
}

export function convertManifest(manifest: NativeCaptureManifestV1): UploadPlan {
  const { canvas } = manifest;
  return {
    project: {
      id: manifest.projectId,
      title: manifest.title,
      createdAt: manifest.createdAt,
      source: manifest.source,
      viewport: { cssWidth: canvas.width, cssHeight: canvas.height, devicePixelRatio: 1 },
      output: { width: canvas.width, height: canvas.height, fps: canvas.framesPerSecond },
    },
    assets: manifest.assets.map((asset) => ({
      assetId: asset.id,
      filePath: asset.filePath,
      fileName: asset.fileName,
      mimeType: asset.mimeType,
      width: asset.width,
      height: asset.height,
      cssWidth: canvas.width,
      cssHeight: canvas.height,
      devicePixelRatio: 1,
      sha256: asset.sha256,
      capturedAt: asset.capturedAt,
      producer: asset.producer,
      capture: asset.capture,
    })),
    steps: manifest.steps.map((step) => ({
      clientStepId: step.id,
      type: step.stepType,
      beforeAssetId: step.beforeAssetId,
      afterAssetId: step.afterAssetId,
      trigger: stepTrigger(step.trigger),
      content: { title: step.trigger.label, description: "" },
    })),
  };
}

/** The value read_capture_manifest answered, unchecked, to the upload plan. */
export function buildUploadCommands(manifest: unknown): UploadPlan {
  const checked = ManifestForm.safeParse(fitContextTexts(manifest));
  if (!checked.success) throw new Error(checked.error.message);
  validateNativeManifest(checked.data);
  return convertManifest(checked.data);
}
