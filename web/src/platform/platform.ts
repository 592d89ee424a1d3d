// Platform flags and words, read from the web view's user agent once.

export interface PlatformFlags {
  platformIsMac: boolean;
  platformIsWindows: boolean;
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

export function platformFromUserAgent(userAgent: string): PlatformFlags {
  const platformIsMac = userAgent.includes("Mac OS X");
  const platformIsWindows = userAgent.includes("Windows");
  return {
    platformIsMac,
    platformIsWindows,
    screenCaptureLabel: platformIsMac ? "macOS 화면 기록" : "Windows 화면 캡처",
    inputMonitoringLabel: platformIsMac ? "macOS 입력 모니터링" : "Windows 입력 후크",
    accessibilityLabel: platformIsMac ? "macOS 손쉬운 사용" : "Windows 접근성",
    machineWord: platformIsMac ? "Mac" : "PC",
    macFeatures: platformIsMac,
    dataPlatform: platformIsMac ? "macos" : "windows",
    usesNativeTitleBar: !platformIsMac,
  };
}

export const platform: PlatformFlags = platformFromUserAgent(
  typeof navigator === "undefined" ? "" : navigator.userAgent,
);
