import type { Bridge, CommandArgs, EventHandler, Unlisten, WindowOperation } from "./bridge";
import { ListenerRegistry } from "./listenerRegistry";

// The headless test host: it serves the page over HTTP and stands in for the
// desktop program. Commands and window operations are POSTed to the page's own
// origin (the content security policy admits no other), events are polled.
// README.md in this folder is the protocol.

export interface TestHostOptions {
  /** Origin of the test host, without a trailing slash. */
  baseUrl: string;
  token: string;
  /** Sequence number after which the page wants events (0: all of them). */
  eventsAfter: number;
  pollIntervalMs: number;
  fetch: typeof fetch;
  setTimeout: (callback: () => void, ms: number) => unknown;
}

interface PolledEvent {
  seq: number;
  event: string;
  payload: unknown;
}

export const EVENT_POLL_INTERVAL_MS = 100;

export function createTestHostBridge(options: TestHostOptions): Bridge {
  const { baseUrl, token } = options;
  const listeners = new ListenerRegistry();
  let cursor = options.eventsAfter;
  let polling = false;

  const headers = (): Record<string, string> => ({
    Authorization: `Bearer ${token}`,
    "Content-Type": "application/json",
  });

  async function post(path: string, args: CommandArgs): Promise<unknown> {
    const response = await options.fetch(`${baseUrl}${path}`, {
      method: "POST",
      headers: headers(),
      body: JSON.stringify(args),
    });
    let answer: unknown;
    try {
      answer = await response.json();
    } catch {
      answer = undefined;
    }
    if (answer !== null && typeof answer === "object" && !Array.isArray(answer)) {
      if ("ok" in answer) return answer.ok;
      if ("err" in answer) throw answer.err;
    }
    throw new Error(`Test host answered HTTP ${response.status} without an answer`);
  }

  async function pollOnce(): Promise<void> {
    const response = await options.fetch(`${baseUrl}/events?after=${cursor}`, { headers: headers() });
    if (!response.ok) throw new Error(`Test host answered HTTP ${response.status} to an event poll`);
    const events = (await response.json()) as unknown;
    if (!Array.isArray(events)) throw new Error("Test host answered an event poll without a list");
    for (const entry of events as PolledEvent[]) {
      // A host that repeats older events must not deliver them twice.
      if (typeof entry?.seq !== "number" || entry.seq <= cursor) continue;
      cursor = entry.seq;
      listeners.deliver(entry.event, entry.payload);
    }
  }

  function schedulePoll(): void {
    if (polling || listeners.isEmpty) return;
    polling = true;
    options.setTimeout(() => {
      pollOnce()
        .catch((error: unknown) => console.error("Event poll failed", error))
        .finally(() => {
          polling = false;
          schedulePoll();
        });
    }, options.pollIntervalMs);
  }

  function windowCall(op: WindowOperation, args: CommandArgs = {}): Promise<void> {
    return post(`/window/${op}`, args).then(() => undefined);
  }

  return {
    inShell: true,
    invoke: (command, args) => post(`/invoke/${encodeURIComponent(command)}`, args ?? {}),
    // Events wait at the host under their sequence numbers, so nothing is lost
    // between subscribing and the first poll.
    listen: (event: string, handler: EventHandler): Promise<Unlisten> => {
      listeners.add(event, handler);
      schedulePoll();
      let done = false;
      return Promise.resolve(() => {
        if (done) return;
        done = true;
        listeners.remove(event, handler);
      });
    },
    setWindowTitle: (title) => windowCall("set_title", { title }),
    startWindowDrag: () => windowCall("begin_move"),
    toggleMaximize: () => windowCall("toggle_maximize"),
    startDragOut: (request) => windowCall("drag_out", { item: request.item, image: request.image }),
    // An <img> sends no header, so the image's address carries the token.
    assetUrl: (path) => `${baseUrl}/asset/${encodeURIComponent(path)}?test-host-token=${encodeURIComponent(token)}`,
  };
}
