import { describe, expect, it } from "vitest";
import { platformFromUserAgent } from "./platform";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130 Edg/130";
const LINUX_WEBKIT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

describe("platform flags from the user agent", () => {
  it.each([
    ["macOS", MAC, { platformIsMac: true, platformIsWindows: false, dataPlatform: "macos", usesNativeTitleBar: false }],
    ["Windows", WINDOWS, { platformIsMac: false, platformIsWindows: true, dataPlatform: "windows", usesNativeTitleBar: true }],
    // A Linux web view names neither: the window's own title bar must serve,
    // since the page's title-bar row has no height under "windows".
    ["neither (Linux)", LINUX_WEBKIT, { platformIsMac: false, platformIsWindows: false, dataPlatform: "windows", usesNativeTitleBar: true }],
  ])("%s", (_name, userAgent, expected) => {
    expect(platformFromUserAgent(userAgent)).toMatchObject(expected);
  });

  it("names the Mac words only on macOS", () => {
    expect(platformFromUserAgent(MAC)).toMatchObject({
      screenCaptureLabel: "macOS 화면 기록",
      inputMonitoringLabel: "macOS 입력 모니터링",
      accessibilityLabel: "macOS 손쉬운 사용",
      machineWord: "Mac",
      macFeatures: true,
    });
    for (const userAgent of [WINDOWS, LINUX_WEBKIT]) {
      expect(platformFromUserAgent(userAgent)).toMatchObject({
        screenCaptureLabel: "Windows 화면 캡처",
        inputMonitoringLabel: "Windows 입력 후크",
        accessibilityLabel: "Windows 접근성",
        machineWord: "PC",
        macFeatures: false,
      });
    }
  });
});
