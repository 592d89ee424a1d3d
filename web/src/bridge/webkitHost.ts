import type { Bridge, CommandArgs, DragOutRequest, EventHandler, Unlisten, WindowOperation } from "./bridge";
import { ListenerRegistry } from "./listenerRegistry";

// The desktop program's web view. The page posts JSON texts to the script
// message handler "larkpin"; the program answers each message exactly once by
// calling resolve or reject on the global object below, and pushes events by
// calling its event function. README.md in this folder is the protocol.

export const HOST_GLOBAL_NAME = "__larkpin_bridge";

export interface MessageSink {
  postMessage(text: string): void;
}

/** What the program calls, by evaluating script in the page. */
export interface HostCallbacks {
  resolve(id: number, okJson: string): void;
  reject(id: number, errJson: string): void;
  event(name: string, payloadJson: string): void;
}

type PageMessage =
  | { id: number; kind: "invoke"; command: string; args: CommandArgs }
  | { id: number; kind: "listen"; event: string }
  | { id: number; kind: "unlisten"; event: string }
  | { id: number; kind: "window"; op: WindowOperation; args: CommandArgs };

// Every message is one of these shapes before its id is added.
type PageMessageBody = PageMessage extends infer M ? (M extends unknown ? Omit<M, "id"> : never) : never;

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export function createWebKitBridge(sink: MessageSink, globalTarget: object): Bridge {
  let nextId = 1;
  const pending = new Map<number, Pending>();
  const listeners = new ListenerRegistry();
  // One subscription per event name, shared by every handler of that name.
  const subscriptions = new Map<string, Promise<unknown>>();

  function send(body: PageMessageBody): Promise<unknown> {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      let text: string;
      try {
        text = JSON.stringify({ id, ...body });
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        sink.postMessage(text);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  function settle(id: number, json: string, outcome: "resolve" | "reject"): void {
    const entry = pending.get(id);
    if (entry === undefined) return;
    pending.delete(id);
    let value: unknown;
    try {
      value = JSON.parse(json);
    } catch {
      entry.reject(new Error(`Host sent a malformed answer to message ${id}`));
      return;
    }
    entry[outcome](value);
  }

  const callbacks: HostCallbacks = {
    resolve: (id, okJson) => settle(id, okJson, "resolve"),
    reject: (id, errJson) => settle(id, errJson, "reject"),
    event: (name, payloadJson) => {
      let payload: unknown;
      try {
        payload = JSON.parse(payloadJson);
      } catch {
        console.error(`Host sent a malformed payload of event ${name}`);
        return;
      }
      listeners.deliver(name, payload);
    },
  };
  Object.defineProperty(globalTarget, HOST_GLOBAL_NAME, {
    value: Object.freeze(callbacks),
    configurable: false,
    enumerable: false,
    writable: false,
  });

  function windowCall(op: WindowOperation, args: CommandArgs = {}): Promise<void> {
    return send({ kind: "window", op, args }).then(() => undefined);
  }

  function unlistenOnce(event: string, handler: EventHandler): Unlisten {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      if (listeners.remove(event, handler)) {
        subscriptions.delete(event);
        // Nothing waits on the answer: the page has stopped listening either way.
        send({ kind: "unlisten", event }).catch(() => undefined);
      }
    };
  }

  return {
    inShell: true,
    invoke: (command, args) => send({ kind: "invoke", command, args: args ?? {} }),
    listen: async (event, handler) => {
      if (listeners.add(event, handler)) {
        subscriptions.set(event, send({ kind: "listen", event }));
      }
      try {
        await subscriptions.get(event);
      } catch (error) {
        if (listeners.remove(event, handler)) subscriptions.delete(event);
        throw error;
      }
      return unlistenOnce(event, handler);
    },
    setWindowTitle: (title) => windowCall("set_title", { title }),
    startWindowDrag: () => windowCall("begin_move"),
    toggleMaximize: () => windowCall("toggle_maximize"),
    startDragOut: (request: DragOutRequest) =>
      windowCall("drag_out", { item: request.item, image: request.image }),
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
}
