import type { TargetKind } from "../records/words";

const LABELS: Record<TargetKind, string> = {
  window: "선택한 창",
  display: "선택한 디스플레이",
  emulator: "연결한 모바일 기기",
  "mirrored-device": "선택한 미러링 창",
};

export function targetKindLabel(kind: TargetKind): string {
  return LABELS[kind];
}
