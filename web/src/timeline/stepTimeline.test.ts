import { describe, expect, it } from "vitest";
import type { SessionSnapshot } from "../records/records";
import { clipLengthText, totalClipSecondsText } from "./clipLength";
import { formatClock } from "./formatClock";
import {
  type StepTimeline,
  advanceStepTimeline,
  newStepTimeline,
  segmentWeight,
  stepKindLabel,
  timelineElapsedMs,
  timelineSegments,
} from "./stepTimeline";

const ID = "0b8e3f7c-4b1d-4c2e-9a3f-6d5e4c3b2a10";
const snap = (status: SessionSnapshot["status"], stepCount: number, lastStepType: SessionSnapshot["lastStepType"] = "click", sessionId = ID): SessionSnapshot => ({
  sessionId,
  status,
  targetKind: "window",
  canvas: { width: 1280, height: 720 },
  assetCount: stepCount + 1,
  stepCount,
  lastStepType,
  automaticSteps: true,
  accessibilityGranted: true,
  directory: "/c",
  lastAssetPath: null,
  lastError: null,
});

// Folds a run of [clock, snapshot] pairs, as the controller does.
const fold = (...events: [number, SessionSnapshot][]) =>
  events.reduce<StepTimeline | undefined>((timeline, [now, snapshot]) => advanceStepTimeline(timeline, snapshot, now), undefined);

describe("the step timeline", () => {
  it("does not count a pause: 5 s recording, 10 s paused, 3 s recording give 8 s", () => {
    const t = fold([0, snap("recording", 0)], [5_000, snap("paused", 0)], [15_000, snap("recording", 0)]);
    expect(t && timelineElapsedMs(t, 18_000)).toBe(8_000);
  });

  it("places marks that arrive while paused at the moment the pause began", () => {
    const t = fold([0, snap("recording", 0)], [5_000, snap("paused", 0)], [9_000, snap("paused", 2, "scroll")]);
    expect(t?.marks).toEqual([{ atMs: 5_000, kind: "scroll" }, { atMs: 5_000, kind: "scroll" }]);
  });

  it.each(["finalizing", "completed", "failed", "ready"] as const)("stops the clock and keeps the total on %s", (status) => {
    const t = fold([1_000, snap("recording", 0)], [4_000, snap(status, 0)]);
    expect(t && timelineElapsedMs(t, 100_000)).toBe(3_000);
  });

  it("starts afresh for a snapshot of another session", () => {
    const t = fold([0, snap("recording", 0)], [2_000, snap("recording", 3)], [3_000, snap("recording", 1, "input", "11111111-1111-4111-8111-111111111111")]);
    expect(t).toEqual({ sessionId: "11111111-1111-4111-8111-111111111111", stepCount: 1, accumulatedMs: 0, runningSinceMs: 3_000, marks: [{ atMs: 0, kind: "input" }] });
  });

  it("takes a null step type for manual", () => {
    expect(fold([0, snap("recording", 1, null)])?.marks).toEqual([{ atMs: 0, kind: "manual" }]);
  });

  it("adds no marks for a lower count and counts the next rise from it", () => {
    const t = fold([0, snap("recording", 0)], [1_000, snap("recording", 3)], [2_000, snap("recording", 1)], [3_000, snap("recording", 2)]);
    expect(t?.marks.map((m) => m.atMs)).toEqual([1_000, 1_000, 1_000, 3_000]);
    expect(t?.stepCount).toBe(2);
  });

  it("never subtracts time when the wall clock moves backwards", () => {
    const t = fold([10_000, snap("recording", 0)], [4_000, snap("paused", 1)]);
    expect(t?.accumulatedMs).toBe(0);
    expect(t?.marks).toEqual([{ atMs: 0, kind: "click" }]);
  });

  it("shares the mark list when no marks are added", () => {
    const a = fold([0, snap("recording", 1)]);
    expect(advanceStepTimeline(a, snap("recording", 1), 500).marks).toBe(a?.marks);
  });
});

describe("segments", () => {
  it("three steps in one snapshot: the second and third have length 0 and weight 0.06", () => {
    const t = fold([0, snap("recording", 0)], [4_000, snap("recording", 3)]);
    const segments = t ? timelineSegments(t, 10_000) : [];
    expect(segments.map((s) => [s.key, s.startMs, s.endMs, s.durationMs, s.pending])).toEqual([
      ["step-0", 0, 4_000, 4_000, false],
      ["step-1", 4_000, 4_000, 0, false],
      ["step-2", 4_000, 4_000, 0, false],
      ["pending", 4_000, 10_000, 6_000, true],
    ]);
    expect(segments.map((s) => segmentWeight(s, 10_000))).toEqual([0.4, 0.06, 0.06, 0.6]);
  });

  it("gives every block weight 1 at an elapsed time of 0", () => {
    const t = fold([0, snap("paused", 2)]);
    expect(t ? timelineSegments(t, 5_000) : undefined).toEqual([
      { key: "step-0", kind: "click", pending: false, startMs: 0, endMs: 0, durationMs: 0 },
      { key: "step-1", kind: "click", pending: false, startMs: 0, endMs: 0, durationMs: 0 },
    ]);
    expect(segmentWeight({ key: "step-0", kind: "click", pending: false, startMs: 0, endMs: 0, durationMs: 0 }, 0)).toBe(1);
  });

  it("a new timeline has no segments", () => {
    expect(timelineSegments(newStepTimeline(ID), 1_000)).toEqual([]);
  });
});

describe("clock and length texts", () => {
  it.each([
    [7_500, "unpadded", "0:07"],
    [7_500, "padded", "00:07"],
    [59_999, "unpadded", "0:59"],
    [65_000, "padded", "01:05"],
    [247_000, "padded", "04:07"],
    [3_600_000, "unpadded", "60:00"],
    [3_600_000, "padded", "60:00"],
    [75 * 60_000, "unpadded", "75:00"],
    [-1, "unpadded", "0:00"],
    [-5_000, "padded", "00:00"],
  ] as const)("formatClock(%i, %s) reads %s", (ms, padding, text) => {
    expect(formatClock(ms, padding)).toBe(text);
  });

  it.each([
    [0, 1_150, "1.2s"],
    [0, 1_240, "1.2s"],
    [0, 1_250, "1.3s"],
    [0, 1_249, "1.2s"],
    [100, 50, "0.0s"],
    [1_000, 1_000, "0.0s"],
    [0, 2_050, "2.1s"],
    [0, 99_950, "100.0s"],
    [0, 4_350, "4.4s"],
  ])("a clip from %i to %i ms reads %s", (startMs, endMs, text) => {
    expect(clipLengthText({ startMs, endMs })).toBe(text);
  });

  it("sums the clips before rounding the total", () => {
    expect(totalClipSecondsText([{ startMs: 0, endMs: 1_150 }, { startMs: 0, endMs: 1_000 }])).toBe("2.2");
    expect(totalClipSecondsText([])).toBe("0.0");
  });

  it.each([
    ["click", "클릭"],
    ["input", "입력"],
    ["scroll", "스크롤"],
    ["navigation", "페이지 이동"],
    ["manual", "수동 장면"],
  ] as const)("labels the step kind %s as %s", (kind, label) => {
    expect(stepKindLabel(kind)).toBe(label);
  });
});
