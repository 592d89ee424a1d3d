import type { SessionSnapshot } from "../records/records";
import type { NativeStepType } from "../records/words";

// The page measures durations and step times itself, from the arrival of
// snapshots: the native side reports counts and statuses only. The timeline
// lives in the page alone and starts anew with every page load.

export interface TimelineMark {
  /** Recorded milliseconds at which the page saw the step count rise. */
  atMs: number;
  kind: NativeStepType;
}

export interface StepTimeline {
  readonly sessionId: string;
  readonly stepCount: number;
  /** Recorded time of the stretches that have ended. */
  readonly accumulatedMs: number;
  /** Wall-clock start of the current recording stretch; null while not recording. */
  readonly runningSinceMs: number | null;
  readonly marks: readonly TimelineMark[];
}

export interface TimelineSegment {
  key: string;
  kind: NativeStepType | null;
  pending: boolean;
  startMs: number;
  endMs: number;
  durationMs: number;
}

export function newStepTimeline(sessionId: string): StepTimeline {
  return { sessionId, stepCount: 0, accumulatedMs: 0, runningSinceMs: null, marks: [] };
}

function elapsedAt(accumulatedMs: number, runningSinceMs: number | null, nowMs: number): number {
  // A wall clock that moves backwards adds nothing.
  return runningSinceMs === null ? accumulatedMs : accumulatedMs + Math.max(0, nowMs - runningSinceMs);
}

export function timelineElapsedMs(timeline: StepTimeline, nowMs: number): number {
  return elapsedAt(timeline.accumulatedMs, timeline.runningSinceMs, nowMs);
}

export function advanceStepTimeline(previous: StepTimeline | undefined, snapshot: SessionSnapshot, nowMs: number): StepTimeline {
  const base = previous !== undefined && previous.sessionId === snapshot.sessionId ? previous : newStepTimeline(snapshot.sessionId);
  const wasRunning = base.runningSinceMs !== null;
  const recording = snapshot.status === "recording";
  let { accumulatedMs, runningSinceMs } = base;
  if (recording && !wasRunning) runningSinceMs = nowMs;
  else if (!recording && wasRunning) {
    accumulatedMs = timelineElapsedMs(base, nowMs);
    runningSinceMs = null;
  }
  const added = Math.max(0, snapshot.stepCount - base.stepCount);
  let marks = base.marks;
  if (added > 0) {
    const atMs = elapsedAt(accumulatedMs, runningSinceMs, nowMs);
    const kind = snapshot.lastStepType ?? "manual";
    marks = [...base.marks, ...Array.from({ length: added }, () => ({ atMs, kind }))];
  }
  return { sessionId: snapshot.sessionId, stepCount: snapshot.stepCount, accumulatedMs, runningSinceMs, marks };
}

export function timelineSegments(timeline: StepTimeline, nowMs: number): TimelineSegment[] {
  const elapsed = timelineElapsedMs(timeline, nowMs);
  const segments: TimelineSegment[] = [];
  let cursor = 0;
  timeline.marks.forEach((mark, index) => {
    const end = Math.max(cursor, mark.atMs);
    segments.push({ key: `step-${index}`, kind: mark.kind, pending: false, startMs: cursor, endMs: end, durationMs: end - cursor });
    cursor = end;
  });
  if (elapsed > cursor) {
    segments.push({ key: "pending", kind: null, pending: true, startMs: cursor, endMs: elapsed, durationMs: elapsed - cursor });
  }
  return segments;
}

/** The flex grow factor of a segment's block; close steps stay visible. */
export function segmentWeight(segment: TimelineSegment, elapsedMs: number): number {
  if (elapsedMs <= 0) return 1;
  return Math.max(0.06, segment.durationMs / elapsedMs);
}

const STEP_KIND_LABELS: Record<NativeStepType, string> = {
  click: "클릭",
  input: "입력",
  scroll: "스크롤",
  navigation: "페이지 이동",
  manual: "수동 장면",
};

export function stepKindLabel(kind: NativeStepType): string {
  return STEP_KIND_LABELS[kind];
}
