import type { RecordedClip } from "../records/records";

// Clip lengths read in seconds with one decimal, rounded to the nearer tenth
// and halfway up. Counted in whole milliseconds, so no binary fraction can
// pull 1,150 ms down to 1.1 the way a float's own rounding would.

function clipMs(clip: Pick<RecordedClip, "startMs" | "endMs">): number {
  return Math.max(0, clip.endMs - clip.startMs);
}

function oneDecimal(ms: number): string {
  const tenths = Math.floor((ms + 50) / 100);
  return `${Math.floor(tenths / 10)}.${tenths % 10}`;
}

export function clipLengthText(clip: Pick<RecordedClip, "startMs" | "endMs">): string {
  return `${oneDecimal(clipMs(clip))}s`;
}

export function totalClipSecondsText(clips: readonly Pick<RecordedClip, "startMs" | "endMs">[]): string {
  return oneDecimal(clips.reduce((sum, clip) => sum + clipMs(clip), 0));
}
