// Platform flags and words, read from the web view's user agent once.

export interface PlatformFlags {
  platformIsMac: boolean;
  platformIsWindows: boolean;
  /**
   * A web view that names neither system: the program's own on Linux. Its
   * words name what the program uses there (X11, AT-SPI), not another system.
   */
  platformIsLinux: boolean;
  screenCaptureLabel: string;
  inputMonitoringLabel: string;
  accessibilityLabel: string;
  machineWord: string;
  /** Marks the features that exist only on macOS. */
  macFeatures: boolean;
  /** Value of the root element's data-platform attribute. */
  dataPlatform: "macos" | "windows";
  /**
   * Whether the window's own title bar serves. A web view that names neither
   * platform (Linux) gets it too: the style sheet gives the page-drawn bar a
   * row of zero height wherever data-platform is "windows", so drawing it there
   * would leave the window with no visible title at all.
   */
  usesNativeTitleBar: boolean;
}

interface FacilityLabels {
  screenCaptureLabel: string;
  inputMonitoringLabel: string;
  accessibilityLabel: string;
}

const MAC_LABELS: FacilityLabels = {
  screenCaptureLabel: "macOS 화면 기록",
  inputMonitoringLabel: "macOS 입력 모니터링",
  accessibilityLabel: "macOS 손쉬운 사용",
};
const WINDOWS_LABELS: FacilityLabels = {
  screenCaptureLabel: "Windows 화면 캡처",
  inputMonitoringLabel: "Windows 입력 후크",
  accessibilityLabel: "Windows 접근성",
};
const LINUX_LABELS: FacilityLabels = {
  screenCaptureLabel: "X11 화면 캡처",
  inputMonitoringLabel: "X11 입력 감지",
  accessibilityLabel: "AT-SPI 접근성",
};

export function platformFromUserAgent(userAgent: string): PlatformFlags {
  const platformIsMac = userAgent.includes("Mac OS X");
  const platformIsWindows = userAgent.includes("Windows");
  const platformIsLinux = !platformIsMac && !platformIsWindows;
  return {
    platformIsMac,
    platformIsWindows,
    platformIsLinux,
    ...(platformIsMac ? MAC_LABELS : platformIsLinux ? LINUX_LABELS : WINDOWS_LABELS),
    machineWord: platformIsMac ? "Mac" : "PC",
    macFeatures: platformIsMac,
    dataPlatform: platformIsMac ? "macos" : "windows",
    usesNativeTitleBar: !platformIsMac,
  };
}

export const platform: PlatformFlags = platformFromUserAgent(
  typeof navigator === "undefined" ? "" : navigator.userAgent,
);
