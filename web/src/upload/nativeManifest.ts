import { z } from "zod";
import { finiteNumber, nonEmptyText, nonNegativeWhole, positiveWhole, text, urlText, wholeNumber } from "../records/forms";
import { InteractionContextV1 } from "./interactionContext";

// The page's own copy of the capture manifest form. Every record is closed,
// at every level; the checked copy keeps the declared keys in this order and
// leaves absent keys absent.

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T([01]\d|2[0-3]):[0-5]\d(?::[0-5]\d(?:\.\d+)?)?Z$/;

function isCalendarDate(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1] ?? 0;
  return day <= days;
}

export function isDateTimeText(value: string): boolean {
  const match = DATE_TIME.exec(value);
  if (match === null) return false;
  return isCalendarDate(Number(match[1]), Number(match[2]), Number(match[3]));
}

const dateTimeText = () => z.string().refine(isDateTimeText, "expected an RFC 3339 date-time in UTC ending in Z");
const digestText = () => z.string().regex(/^[0-9a-f]{64}$/, "expected 64 lower-case hexadecimal digits");
const positiveNumber = () => finiteNumber().positive();
const nonNegativeNumber = () => finiteNumber().min(0);
const unitInterval = () => finiteNumber().min(0).max(1);

export const NativeProducer = z.enum(["macos.screencapturekit", "windows.gdi", "android.adb", "ios.simctl"]);

export const NativeSource = z.discriminatedUnion("kind", [
  z.strictObject({ kind: z.literal("desktop"), platform: z.enum(["macos", "windows"]), targetKind: z.enum(["window", "display"]) }),
  z.strictObject({ kind: z.literal("emulator"), platform: z.enum(["ios", "android"]) }),
  z.strictObject({ kind: z.literal("mirrored-device"), platform: z.enum(["ios", "android"]) }),
]);

export const NativeCanvas = z.strictObject({
  width: wholeNumber().min(1).max(1920),
  height: wholeNumber().min(1).max(1080),
  framesPerSecond: positiveWhole(),
});

const Rectangle = z.strictObject({
  x: finiteNumber(),
  y: finiteNumber(),
  width: positiveNumber(),
  height: positiveNumber(),
});

export const NativeCaptureMetadata = z.strictObject({
  targetKind: z.enum(["window", "display", "emulator", "mirrored-device"]),
  sourceBoundsPoints: Rectangle,
  sourcePixelSize: z.strictObject({ width: positiveWhole(), height: positiveWhole() }),
  pointToPixelScale: positiveNumber(),
  transform: z.strictObject({
    canvasWidth: positiveWhole(),
    canvasHeight: positiveWhole(),
    scale: positiveNumber(),
    offsetX: nonNegativeNumber(),
    offsetY: nonNegativeNumber(),
  }),
  rotationDegrees: z.union([z.literal(0), z.literal(90), z.literal(180), z.literal(270)]).optional(),
});

export const NativeAsset = z.strictObject({
  id: nonEmptyText(),
  sequence: positiveWhole(),
  filePath: nonEmptyText(),
  fileName: nonEmptyText(),
  mimeType: z.literal("image/png"),
  width: positiveWhole(),
  height: positiveWhole(),
  sha256: digestText(),
  capturedAt: dateTimeText(),
  producer: NativeProducer,
  capture: NativeCaptureMetadata,
});

export const NativeTrigger = z.strictObject({
  occurredAtMs: nonNegativeWhole(),
  x: finiteNumber(),
  y: finiteNumber(),
  normalizedX: unitInterval(),
  normalizedY: unitInterval(),
  label: nonEmptyText(),
  selector: text().nullish(),
  accessibleName: text().nullish(),
  role: text().nullish(),
  rect: Rectangle.nullish(),
  interactionContext: InteractionContextV1.optional(),
  url: urlText().nullish(),
});

export const NativeStep = z.strictObject({
  id: nonEmptyText(),
  index: nonNegativeWhole(),
  stepType: z.enum(["click", "input", "scroll", "navigation", "manual"]),
  beforeAssetId: nonEmptyText(),
  afterAssetId: nonEmptyText(),
  trigger: NativeTrigger,
});

export const NativeCaptureManifestV1 = z.strictObject({
  protocolVersion: z.literal(1),
  sessionId: nonEmptyText(),
  projectId: nonEmptyText(),
  title: nonEmptyText(),
  createdAt: dateTimeText(),
  source: NativeSource,
  canvas: NativeCanvas,
  assets: z.array(NativeAsset).min(1),
  steps: z.array(NativeStep),
});

export type NativeSource = z.infer<typeof NativeSource>;
export type NativeCanvas = z.infer<typeof NativeCanvas>;
export type NativeAsset = z.infer<typeof NativeAsset>;
export type NativeStep = z.infer<typeof NativeStep>;
export type NativeTrigger = z.infer<typeof NativeTrigger>;
export type NativeCaptureManifestV1 = z.infer<typeof NativeCaptureManifestV1>;
