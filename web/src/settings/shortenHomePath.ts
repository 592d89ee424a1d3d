const HOME_PATH = /^\/Users\/[^/]+\/(.+)$/;

/** A path under a macOS home folder from "~/" on; every other path unchanged. */
export function shortenHomePath(path: string): string {
  const match = HOME_PATH.exec(path);
  return match === null ? path : `~/${match[1] ?? ""}`;
}
