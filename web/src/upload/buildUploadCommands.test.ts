import { describe, expect, it } from "vitest";
import { buildUploadCommands } from "./buildUploadCommands";
import { nativeAsset, nativeContext, nativeManifest, nativeStep } from "./manifestFixture";

function failure(manifest: unknown): string {
  try {
    buildUploadCommands(manifest);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("the manifest was accepted");
}

const violations = (manifest: unknown) => JSON.parse(failure(manifest)) as { code: string; path: (string | number)[]; message: string }[];

describe("buildUploadCommands converts a manifest as the native writer produces it", () => {
  const plan = buildUploadCommands(nativeManifest());

  it("into the project", () => {
    expect(plan.project).toEqual({
      id: "project-0b8e3f7c-4b1d-4c2e-9a3f-6d5e4c3b2a10",
      title: "Larkpin Desktop Capture",
      createdAt: "2026-03-01T09:29:58Z",
      source: { kind: "desktop", platform: "windows", targetKind: "window" },
      viewport: { cssWidth: 1280, cssHeight: 720, devicePixelRatio: 1 },
      output: { width: 1280, height: 720, fps: 30 },
    });
    expect(Object.keys(plan)).toEqual(["project", "assets", "steps"]);
  });

  it("into asset commands with the thirteen members", () => {
    expect(plan.assets).toHaveLength(3);
    expect(plan.assets[1]).toEqual({
      assetId: "asset-native-0001",
      filePath: "assets/asset-native-0001.png",
      fileName: "asset-native-0001.png",
      mimeType: "image/png",
      width: 1280,
      height: 720,
      cssWidth: 1280,
      cssHeight: 720,
      devicePixelRatio: 1,
      sha256: "ab".repeat(32),
      capturedAt: "2026-03-01T09:30:00.25Z",
      producer: "windows.gdi",
      capture: nativeAsset(1).capture,
    });
    expect(Object.keys(plan.assets[0] ?? {})).toEqual([
      "assetId", "filePath", "fileName", "mimeType", "width", "height", "cssWidth", "cssHeight",
      "devicePixelRatio", "sha256", "capturedAt", "producer", "capture",
    ]);
  });

  it("into step commands whose trigger holds only the keys with a value", () => {
    expect(plan.steps[0]).toEqual({
      clientStepId: "step-0000",
      type: "click",
      beforeAssetId: "asset-native-0000",
      afterAssetId: "asset-native-0001",
      trigger: {
        x: 640,
        y: 360,
        normalizedX: 0.5,
        normalizedY: 0.5,
        label: "저장",
        accessibleName: "저장",
        role: "push button",
        rect: { x: 600, y: 340, width: 80, height: 40 },
        interactionContext: nativeContext({ eventId: "step-0000" }),
      },
      content: { title: "저장", description: "" },
    });
    expect(Object.keys((plan.steps[0] as { trigger: object }).trigger)).toEqual([
      "x", "y", "normalizedX", "normalizedY", "label", "accessibleName", "role", "rect", "interactionContext",
    ]);
  });
});

describe("buildUploadCommands on the edges of the form", () => {
  it("leaves a missing rotation out of the asset's capture, and refuses a null one", () => {
    const capture = { ...nativeAsset(0).capture } as Record<string, unknown>;
    delete capture.rotationDegrees;
    const plan = buildUploadCommands(nativeManifest({ assets: [nativeAsset(0, { capture }), nativeAsset(1), nativeAsset(2)] }));
    expect("rotationDegrees" in (plan.assets[0]?.capture as object)).toBe(false);
    expect(violations(nativeManifest({ assets: [nativeAsset(0, { capture: { ...capture, rotationDegrees: null } }), nativeAsset(1), nativeAsset(2)] }))[0]?.path).toEqual([
      "assets", 0, "capture", "rotationDegrees",
    ]);
  });

  it("refuses a null interaction context and carries none for a missing one", () => {
    expect(violations(nativeManifest({ steps: [nativeStep(0, {}, { interactionContext: null })] }))[0]?.path).toEqual([
      "steps", 0, "trigger", "interactionContext",
    ]);
    const step = nativeStep(0);
    delete (step.trigger as Record<string, unknown>).interactionContext;
    const plan = buildUploadCommands(nativeManifest({ steps: [step] }));
    expect("interactionContext" in (plan.steps[0]?.trigger as object)).toBe(false);
  });

  it("leaves an empty selector out and carries an address trimmed", () => {
    const plan = buildUploadCommands(nativeManifest({ steps: [nativeStep(0, {}, { selector: "", url: "  https://example.com/a  " })] }));
    const trigger = plan.steps[0]?.trigger as Record<string, unknown>;
    expect("selector" in trigger).toBe(false);
    expect(trigger.url).toBe("https://example.com/a");
  });

  it("carries the context's checked copy, with the empty lists filled in", () => {
    const context = nativeContext() as Record<string, unknown>;
    delete context.surroundings;
    const plan = buildUploadCommands(nativeManifest({ steps: [nativeStep(0, {}, { interactionContext: context })] }));
    const carried = (plan.steps[0]?.trigger as { interactionContext: { surroundings: unknown } }).interactionContext;
    expect(carried.surroundings).toEqual({ ancestorLabels: [], nearbyText: [], beforeText: [], afterText: [], addedText: [], removedText: [], changedText: [] });
  });

  it("passes assets with no steps as an empty step list", () => {
    expect(buildUploadCommands(nativeManifest({ steps: [] })).steps).toEqual([]);
  });

  const canvas = (width: number, height: number) => ({ width, height, framesPerSecond: 30 });
  const sized = (width: number, height: number) => {
    const asset = (n: number) =>
      nativeAsset(n, { width, height, capture: { ...nativeAsset(n).capture, transform: { canvasWidth: width, canvasHeight: height, scale: 1, offsetX: 0, offsetY: 0 } } });
    return nativeManifest({ canvas: canvas(width, height), assets: [asset(0), asset(1), asset(2)] });
  };

  it.each([
    ["a canvas of 1920 × 1080", sized(1920, 1080), true],
    ["a canvas 1921 wide", sized(1921, 1080), false],
    ["a canvas 1081 high", sized(1920, 1081), false],
    ["a creation time with a zero offset", nativeManifest({ createdAt: "2026-03-01T09:29:58+00:00" }), false],
    ["a creation time in hours and minutes", nativeManifest({ createdAt: "2026-03-01T09:29Z" }), true],
    ["a creation time with a lower-case z", nativeManifest({ createdAt: "2026-03-01T09:29:58z" }), false],
    ["a fraction without seconds", nativeManifest({ createdAt: "2026-03-01T09:29.5Z" }), false],
    ["29 February of a leap year", nativeManifest({ createdAt: "2024-02-29T00:00:00Z" }), true],
    ["29 February of 1900", nativeManifest({ createdAt: "1900-02-29T00:00:00Z" }), false],
    ["hour 24", nativeManifest({ createdAt: "2026-03-01T24:00:00Z" }), false],
    ["no assets", nativeManifest({ assets: [], steps: [] }), false],
    ["an extra key in a transform", nativeManifest({ assets: [nativeAsset(0, { capture: { ...nativeAsset(0).capture, transform: { canvasWidth: 1280, canvasHeight: 720, scale: 1, offsetX: 0, offsetY: 0, skew: 0 } } }), nativeAsset(1), nativeAsset(2)] }), false],
    ["a digest in upper case", nativeManifest({ assets: [nativeAsset(0, { sha256: "AB".repeat(32) }), nativeAsset(1), nativeAsset(2)] }), false],
    ["a source of an unknown kind", nativeManifest({ source: { kind: "tablet", platform: "windows" } }), false],
    ["a protocol version of 2", nativeManifest({ protocolVersion: 2 }), false],
    ["a normalised x above 1", nativeManifest({ steps: [nativeStep(0, {}, { normalizedX: 1.01 })] }), false],
    ["a pointer rectangle with an extra key", nativeManifest({ steps: [nativeStep(0, {}, { interactionContext: nativeContext({ pointer: { x: 1, y: 2, rect: { x: 0, y: 0, width: 1, height: 1, z: 3 } } }) })] }), true],
  ])("%s", (_name, manifest, passes) => {
    let passed = true;
    try {
      buildUploadCommands(manifest);
    } catch {
      passed = false;
    }
    expect(passed).toBe(passes);
  });

  it("reports every violation with its path as indented JSON", () => {
    const message = failure(nativeManifest({ title: "", canvas: { width: 0, height: 720, framesPerSecond: 30 } }));
    expect(message).toBe(JSON.stringify(JSON.parse(message), null, 2));
    expect(violations(nativeManifest({ title: "", canvas: { width: 0, height: 720, framesPerSecond: 30 } })).map((v) => v.path)).toEqual([
      ["title"],
      ["canvas", "width"],
    ]);
  });

  it("reports a value that is not an object as one entry with an empty path", () => {
    expect(violations("manifest").map((v) => v.path)).toEqual([[]]);
  });
});

describe("buildUploadCommands applies the rules in their order", () => {
  const withAssets = (...assets: unknown[]) => nativeManifest({ assets, steps: [] });
  it.each([
    ["sequences 1, 1", withAssets(nativeAsset(0), nativeAsset(1, { sequence: 1 })), "Native asset sequence must be strictly increasing"],
    [
      "an ios emulator source with an android asset",
      nativeManifest({ source: { kind: "emulator", platform: "ios" }, steps: [], assets: [nativeAsset(0, { producer: "android.adb" })] }),
      "Native emulator source does not accept producer android.adb",
    ],
    [
      "a mirrored-device source with a windows asset",
      nativeManifest({ source: { kind: "mirrored-device", platform: "android" }, steps: [], assets: [nativeAsset(0)] }),
      "Native mirrored-device source does not accept producer windows.gdi",
    ],
    [
      "an asset of the display kind in a window capture",
      withAssets(nativeAsset(0, { capture: { ...nativeAsset(0).capture, targetKind: "display" } })),
      "Native asset asset-native-0000 target kind does not match the source",
    ],
    ["a repeated asset id", withAssets(nativeAsset(0), nativeAsset(0, { sequence: 2 })), "Duplicate native asset id: asset-native-0000"],
    ["an asset of another size", withAssets(nativeAsset(0, { width: 1279 })), "Native asset asset-native-0000 does not match the canonical canvas"],
    [
      "a first step that starts from the second asset",
      nativeManifest({ steps: [nativeStep(0, { beforeAssetId: "asset-native-0001", afterAssetId: "asset-native-0002" })] }),
      "Native step step-0000 is not chained to the prior committed asset",
    ],
    ["steps indexed 0, 2", nativeManifest({ steps: [nativeStep(0), nativeStep(1, { index: 2 })] }), "Native step indexes must be continuous from zero"],
    ["a step naming an unknown asset", nativeManifest({ steps: [nativeStep(0, { afterAssetId: "asset-native-0009" })] }), "Native step step-0000 references an unknown asset"],
  ])("%s", (_name, manifest, message) => {
    expect(failure(manifest)).toBe(message);
  });

  it("passes sequences 1, 4, 9", () => {
    expect(() => buildUploadCommands(withAssets(nativeAsset(0), nativeAsset(1, { sequence: 4 }), nativeAsset(2, { sequence: 9 })))).not.toThrow();
  });

  it("an android emulator source accepts only android.adb", () => {
    const android = nativeManifest({ source: { kind: "emulator", platform: "android" }, steps: [], assets: [nativeAsset(0, { producer: "android.adb", capture: { ...nativeAsset(0).capture, targetKind: "emulator" } })] });
    expect(() => buildUploadCommands(android)).not.toThrow();
  });
});

describe("a long window title or element label", () => {
  const context = (target: Record<string, unknown>, surface: Record<string, unknown>) =>
    nativeManifest({ steps: [nativeStep(0, {}, { interactionContext: nativeContext({ target, surface }) })] });
  const carried = (manifest: unknown) =>
    (buildUploadCommands(manifest).steps[0]?.trigger as { interactionContext: { target: Record<string, string>; surface: Record<string, string> } })
      .interactionContext;

  it("is carried cut to the limit instead of refusing the manifest", () => {
    const got = carried(context({ label: "가".repeat(400), accessibleName: "b".repeat(161) }, { appName: "gedit", windowTitle: "창".repeat(241) }));
    expect(got.target.label).toBe("가".repeat(160));
    expect(got.target.accessibleName).toBe("b".repeat(160));
    expect(got.surface.windowTitle).toBe("창".repeat(240));
    expect(got.surface.appName).toBe("gedit");
  });

  it("is never cut inside a character outside the Basic Multilingual Plane", () => {
    const label = `${"a".repeat(159)}😀tail`;
    expect(carried(context({ label }, {})).target.label).toBe("a".repeat(159));
  });

  it("leaves identifiers as they are, so a long role is still refused", () => {
    expect(violations(context({ role: "r".repeat(81) }, {}))[0]?.path).toEqual(["steps", 0, "trigger", "interactionContext", "target", "role"]);
  });

  it("keeps the manifest's own label whole", () => {
    const long = "저".repeat(500);
    const plan = buildUploadCommands(nativeManifest({ steps: [nativeStep(0, {}, { label: long })] }));
    expect((plan.steps[0]?.trigger as { label: string }).label).toBe(long);
  });
});
