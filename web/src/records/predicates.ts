import type { CaptureSupport, CloudErrorRecord, DesktopConnectionView, ShortcutStatus } from "./records";
import type { DesktopConnectionStatus, SessionStatus, ShortcutAction } from "./words";

export function isCaptureSupported(support: CaptureSupport | undefined): boolean {
  return support?.supported ?? false;
}

export function isVideoCaptureSupported(support: CaptureSupport | undefined): boolean {
  return support !== undefined && support.supported && support.videoCaptureSupported;
}

export interface QuitKeyEvent {
  key: string;
  metaKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
}

export function isQuitShortcut(event: QuitKeyEvent): boolean {
  return event.metaKey && !event.altKey && !event.ctrlKey && !event.shiftKey && event.key.toLowerCase() === "q";
}

export function isActiveStatus(status: SessionStatus | undefined): boolean {
  return status === "recording" || status === "paused" || status === "finalizing";
}

export function isLoginRequired(error: CloudErrorRecord): boolean {
  return error.code === "login_required";
}

export function isConnected(connection: DesktopConnectionView | undefined): boolean {
  return connection?.status === "connected";
}

const CONNECTION_STATUS_LABELS: Record<DesktopConnectionStatus, string> = {
  disconnected: "연결 필요",
  "waiting-for-browser": "브라우저 승인 대기",
  exchanging: "안전하게 연결 중",
  connected: "계정 연결됨",
  failed: "연결 실패",
};

export function connectionStatusLabel(connection: DesktopConnectionView): string {
  return CONNECTION_STATUS_LABELS[connection.status];
}

export type ShortcutAccelerators = Partial<Record<ShortcutAction, string>>;

export function shortcutAccelerators(list: readonly ShortcutStatus[]): ShortcutAccelerators {
  const map: ShortcutAccelerators = {};
  for (const entry of list) {
    if (entry.registered) map[entry.action] = entry.accelerator;
  }
  return map;
}

export const SHORTCUTS_UNKNOWN_TEXT = "단축키 정보를 확인하지 못했습니다. 화면의 녹화 버튼을 사용해 주세요.";
export const SHORTCUTS_UNREGISTERED_SENTENCE =
  "단축키를 등록하지 못했습니다. 다른 앱의 단축키 설정을 확인하거나 화면의 버튼을 사용해 주세요.";

export function shortcutIssueText(list: readonly ShortcutStatus[]): string | undefined {
  if (list.length === 0) return SHORTCUTS_UNKNOWN_TEXT;
  const unregistered = list.filter((entry) => !entry.registered).map((entry) => entry.accelerator);
  if (unregistered.length === 0) return undefined;
  return `${unregistered.join(", ")} ${SHORTCUTS_UNREGISTERED_SENTENCE}`;
}
