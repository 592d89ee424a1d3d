import type { PlatformFlags } from "../platform/platform";
import type { CaptureErrorCode } from "../records/words";

const UNSUPPORTED = "이 빌드는 macOS 14.2 이상 또는 Windows 10 이상에서만 캡처를 지원합니다.";

const SENTENCES: Record<CaptureErrorCode, string> = {
  permission_denied: "화면 기록 권한이 필요합니다. 시스템 설정에서 Larkpin Desktop을 허용한 뒤 앱을 다시 열어 주세요.",
  picker_cancelled: "대상 선택을 취소했습니다. 저장된 파일은 없습니다.",
  target_closed: "선택한 창이 닫혔습니다. 열려 있는 창을 다시 선택해 주세요.",
  unsupported_platform: UNSUPPORTED,
  unsupported_system_version: UNSUPPORTED,
  invalid_target: "요청한 유형과 다른 대상을 선택했습니다. 창 또는 디스플레이를 다시 선택해 주세요.",
  file_write_failed: "캡처는 완료했지만 PNG를 안전하게 저장하지 못했습니다.",
  disk_full: "디스크 공간이 부족해 PNG와 journal을 안전하게 저장할 수 없습니다.",
  input_monitoring_unavailable: "Input Monitoring을 사용할 수 없어 수동 장면 모드로 전환했습니다.",
  invalid_state: "현재 녹화 상태에서는 이 작업을 실행할 수 없습니다.",
  capture_failed: "ScreenCaptureKit이 이미지를 만들지 못했습니다. 대상과 권한을 확인해 주세요.",
};

/** What the build supports on Linux: an X11 session, where it can read the screen and the input. */
export const X11_ONLY_SENTENCE = "이 빌드는 X11 세션에서만 캡처를 지원합니다. Wayland 세션에서는 화면과 입력을 읽을 수 없습니다.";

// On Linux the sentences that name macOS parts or systems would tell the
// user about a system they do not run; these say what is true there.
const LINUX_SENTENCES: Partial<Record<CaptureErrorCode, string>> = {
  unsupported_platform: X11_ONLY_SENTENCE,
  unsupported_system_version: X11_ONLY_SENTENCE,
  input_monitoring_unavailable: "입력 감지를 사용할 수 없어 수동 장면 모드로 전환했습니다.",
  capture_failed: "화면 캡처가 이미지를 만들지 못했습니다. 대상과 권한을 확인해 주세요.",
};

export function captureErrorSentence(code: CaptureErrorCode, platform: Pick<PlatformFlags, "platformIsLinux">): string {
  return (platform.platformIsLinux ? LINUX_SENTENCES[code] : undefined) ?? SENTENCES[code];
}

export const CLOUD_ERROR_SENTENCE = "클라우드 연결 또는 업로드를 완료하지 못했습니다.";
