import type { NativeCaptureManifestV1, NativeSource } from "./nativeManifest";

// The cross-record rules a well-formed manifest must also meet; the first
// broken one is raised with its exact text.

function allowedProducers(source: NativeSource): readonly string[] {
  switch (source.kind) {
    case "desktop":
      return source.platform === "macos" ? ["macos.screencapturekit"] : ["windows.gdi"];
    case "emulator":
      return source.platform === "ios" ? ["ios.simctl"] : ["android.adb"];
    case "mirrored-device":
      return ["macos.screencapturekit"];
  }
}

function expectedTargetKind(source: NativeSource): string {
  return source.kind === "desktop" ? source.targetKind : source.kind;
}

export function validateNativeManifest(manifest: NativeCaptureManifestV1): void {
  const producers = allowedProducers(manifest.source);
  const targetKind = expectedTargetKind(manifest.source);
  const seen = new Set<string>();
  let previousSequence = 0;
  for (const asset of manifest.assets) {
    if (!producers.includes(asset.producer)) {
      throw new Error(`Native ${manifest.source.kind} source does not accept producer ${asset.producer}`);
    }
    if (asset.capture.targetKind !== targetKind) {
      throw new Error(`Native asset ${asset.id} target kind does not match the source`);
    }
    if (seen.has(asset.id)) throw new Error(`Duplicate native asset id: ${asset.id}`);
    if (asset.sequence <= previousSequence) throw new Error("Native asset sequence must be strictly increasing");
    const { width, height } = manifest.canvas;
    if (
      asset.width !== width ||
      asset.height !== height ||
      asset.capture.transform.canvasWidth !== width ||
      asset.capture.transform.canvasHeight !== height
    ) {
      throw new Error(`Native asset ${asset.id} does not match the canonical canvas`);
    }
    seen.add(asset.id);
    previousSequence = asset.sequence;
  }
  let chainStart = manifest.assets[0]?.id;
  manifest.steps.forEach((step, position) => {
    if (step.index !== position) throw new Error("Native step indexes must be continuous from zero");
    if (!seen.has(step.beforeAssetId) || !seen.has(step.afterAssetId)) {
      throw new Error(`Native step ${step.id} references an unknown asset`);
    }
    if (step.beforeAssetId !== chainStart) {
      throw new Error(`Native step ${step.id} is not chained to the prior committed asset`);
    }
    chainStart = step.afterAssetId;
  });
}
