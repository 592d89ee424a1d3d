import type { Bridge } from "./bridge";
import { createDetachedBridge } from "./detachedHost";
import { EVENT_POLL_INTERVAL_MS, createTestHostBridge } from "./testHost";
import { type MessageSink, createWebKitBridge } from "./webkitHost";

export const TEST_HOST_TOKEN_PARAM = "test-host-token";
export const TEST_HOST_EVENTS_AFTER_PARAM = "events-after";

export interface PageEnvironment {
  /** The page's own window object, where the desktop program's handler sits. */
  globalTarget: object & { webkit?: { messageHandlers?: Record<string, MessageSink | undefined> } };
  origin: string;
  /** The address's fragment, with or without its leading "#". */
  hash: string;
  fetch: typeof fetch;
  setTimeout: (callback: () => void, ms: number) => unknown;
}

// Chosen once at start-up. The desktop program's handler wins over a test-host
// token, so that no address can turn the program's page towards HTTP.
export function chooseBridge(env: PageEnvironment): Bridge {
  const handler = env.globalTarget.webkit?.messageHandlers?.larkpin;
  if (handler !== undefined && typeof handler.postMessage === "function") {
    return createWebKitBridge(handler, env.globalTarget);
  }
  const fragment = new URLSearchParams(env.hash.replace(/^#/, ""));
  const token = fragment.get(TEST_HOST_TOKEN_PARAM);
  if (token !== null && token !== "") {
    const after = Number.parseInt(fragment.get(TEST_HOST_EVENTS_AFTER_PARAM) ?? "", 10);
    return createTestHostBridge({
      baseUrl: env.origin,
      token,
      eventsAfter: Number.isSafeInteger(after) && after > 0 ? after : 0,
      pollIntervalMs: EVENT_POLL_INTERVAL_MS,
      fetch: env.fetch,
      setTimeout: env.setTimeout,
    });
  }
  return createDetachedBridge();
}
