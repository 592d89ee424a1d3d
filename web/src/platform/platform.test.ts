import { describe, expect, it } from "vitest";
import { USER_AGENTS } from "../test-support/userAgents";
import { platformFromUserAgent } from "./platform";

describe("platform flags from the user agent", () => {
  it.each([
    ["macOS", USER_AGENTS.mac, { platformIsMac: true, platformIsWindows: false, platformIsLinux: false, dataPlatform: "macos", usesNativeTitleBar: false }],
    ["Windows", USER_AGENTS.windows, { platformIsMac: false, platformIsWindows: true, platformIsLinux: false, dataPlatform: "windows", usesNativeTitleBar: true }],
    // A Linux web view names neither: the window's own title bar must serve,
    // since the page's title-bar row has no height under "windows".
    ["neither (Linux)", USER_AGENTS.linux, { platformIsMac: false, platformIsWindows: false, platformIsLinux: true, dataPlatform: "windows", usesNativeTitleBar: true }],
  ])("%s", (_name, userAgent, expected) => {
    expect(platformFromUserAgent(userAgent)).toMatchObject(expected);
  });

  // Each system is named by what the program uses there; the Mac words only on macOS.
  it.each([
    ["macOS", USER_AGENTS.mac, ["macOS 화면 기록", "macOS 입력 모니터링", "macOS 손쉬운 사용", "Mac", true]],
    ["Windows", USER_AGENTS.windows, ["Windows 화면 캡처", "Windows 입력 후크", "Windows 접근성", "PC", false]],
    ["Linux", USER_AGENTS.linux, ["X11 화면 캡처", "X11 입력 감지", "AT-SPI 접근성", "PC", false]],
  ])("names the facilities of %s", (_name, userAgent, [screen, input, accessibility, machine, macFeatures]) => {
    expect(platformFromUserAgent(userAgent)).toMatchObject({
      screenCaptureLabel: screen,
      inputMonitoringLabel: input,
      accessibilityLabel: accessibility,
      machineWord: machine,
      macFeatures,
    });
  });
});
