import type { CompanionSnapshot } from "../records/records";

export function companionStatusLabel(companion: CompanionSnapshot | undefined): string {
  if (companion === undefined || !companion.serverRunning) return "시작 실패";
  if (companion.connected) return "탭 연결됨";
  if (companion.paired) return "등록됨";
  return "미연결";
}

/** The dot beside the companion's state; it does not look at the server. */
export function companionDotClass(companion: CompanionSnapshot | undefined): string {
  if (companion?.connected === true) return "dot is-ready";
  if (companion?.paired === true) return "dot is-data";
  return "dot is-warn";
}
