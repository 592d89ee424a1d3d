import type { PlatformFlags } from "../platform/platform";

const MAC_HOME_PATH = /^\/Users\/[^/]+\/(.+)$/;
const LINUX_HOME_PATH = /^\/home\/[^/]+\/(.+)$/;

/**
 * A path under a home folder from "~/" on; every other path unchanged. Home
 * folders are under /Users on macOS and, on Linux only, under /home.
 */
export function shortenHomePath(path: string, platform: Pick<PlatformFlags, "platformIsLinux">): string {
  const match = MAC_HOME_PATH.exec(path) ?? (platform.platformIsLinux ? LINUX_HOME_PATH.exec(path) : null);
  return match === null ? path : `~/${match[1] ?? ""}`;
}
