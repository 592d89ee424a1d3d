import type { SessionStatus } from "../records/words";

type RecordStatus = Exclude<SessionStatus, "ready" | "completed">;

const TITLES: Record<RecordStatus, { title: string; modifier?: string }> = {
  recording: { title: "녹화 중" },
  paused: { title: "일시정지됨", modifier: "is-paused" },
  finalizing: { title: "완료 처리 중", modifier: "is-ready" },
  failed: { title: "대상이 종료되었거나 캡처에 실패했습니다", modifier: "is-ready" },
};

export function sessionStatusHead(status: SessionStatus): { title: string; modifier?: string } {
  if (status === "ready" || status === "completed") return TITLES.finalizing;
  return TITLES[status];
}
