import { describe, expect, it } from "vitest";
import { platformFromUserAgent } from "../platform/platform";
import type { CaptureErrorCode } from "../records/words";
import { USER_AGENTS } from "../test-support/userAgents";
import { captureErrorSentence } from "./captureErrorSentence";

const MAC = platformFromUserAgent(USER_AGENTS.mac);
const WINDOWS = platformFromUserAgent(USER_AGENTS.windows);
const LINUX = platformFromUserAgent(USER_AGENTS.linux);

const APPLE_AND_WINDOWS_UNSUPPORTED = "이 빌드는 macOS 14.2 이상 또는 Windows 10 이상에서만 캡처를 지원합니다.";
const X11_ONLY = "이 빌드는 X11 세션에서만 캡처를 지원합니다. Wayland 세션에서는 화면과 입력을 읽을 수 없습니다.";

describe("captureErrorSentence", () => {
  // [code, on macOS and Windows, on Linux]
  it.each<[CaptureErrorCode, string, string]>([
    [
      "capture_failed",
      "ScreenCaptureKit이 이미지를 만들지 못했습니다. 대상과 권한을 확인해 주세요.",
      "화면 캡처가 이미지를 만들지 못했습니다. 대상과 권한을 확인해 주세요.",
    ],
    [
      "input_monitoring_unavailable",
      "Input Monitoring을 사용할 수 없어 수동 장면 모드로 전환했습니다.",
      "입력 감지를 사용할 수 없어 수동 장면 모드로 전환했습니다.",
    ],
    ["unsupported_platform", APPLE_AND_WINDOWS_UNSUPPORTED, X11_ONLY],
    ["unsupported_system_version", APPLE_AND_WINDOWS_UNSUPPORTED, X11_ONLY],
    ["disk_full", "디스크 공간이 부족해 PNG와 journal을 안전하게 저장할 수 없습니다.", "디스크 공간이 부족해 PNG와 journal을 안전하게 저장할 수 없습니다."],
    [
      "permission_denied",
      "화면 기록 권한이 필요합니다. 시스템 설정에서 Larkpin Desktop을 허용한 뒤 앱을 다시 열어 주세요.",
      "화면 기록 권한이 필요합니다. 시스템 설정에서 Larkpin Desktop을 허용한 뒤 앱을 다시 열어 주세요.",
    ],
  ])("%s", (code, elsewhere, onLinux) => {
    expect(captureErrorSentence(code, MAC)).toBe(elsewhere);
    expect(captureErrorSentence(code, WINDOWS)).toBe(elsewhere);
    expect(captureErrorSentence(code, LINUX)).toBe(onLinux);
  });
});
