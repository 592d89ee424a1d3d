import type { ClipLength, StartDelay } from "../records/words";

export const START_DELAYS: readonly { value: StartDelay; label: string }[] = [
  { value: "none", label: "바로 시작" },
  { value: "three", label: "3초 뒤" },
  { value: "five", label: "5초 뒤" },
];

export const CLIP_LENGTHS: readonly { value: ClipLength; label: string }[] = [
  { value: "short", label: "짧게 1.2초" },
  { value: "normal", label: "보통 2.0초" },
  { value: "long", label: "길게 3.0초" },
];
