import { describe, expect, it, vi } from "vitest";
import { HOST_GLOBAL_NAME, type HostCallbacks, createWebKitBridge } from "./webkitHost";

// Plays the desktop program: reads what the page posts and answers through the
// global callbacks, as the program does by evaluating script in the page.
function webView() {
  const posted: Record<string, unknown>[] = [];
  const globalTarget: Record<string, unknown> = {};
  const sink = { postMessage: vi.fn((text: string) => void posted.push(JSON.parse(text))) };
  const bridge = createWebKitBridge(sink, globalTarget);
  const host = globalTarget[HOST_GLOBAL_NAME] as HostCallbacks;
  const last = () => posted[posted.length - 1] as { id: number } & Record<string, unknown>;
  return { bridge, host, posted, last, sink };
}

describe("desktop program bridge: commands", () => {
  it("posts a command with its arguments and resolves with the parsed answer", async () => {
    const { bridge, host, last } = webView();
    const answer = bridge.invoke("set_start_delay", { delay: "three" });
    expect(last()).toEqual({ id: 1, kind: "invoke", command: "set_start_delay", args: { delay: "three" } });
    host.resolve(1, '{"startDelay":"three","captureAudio":true}');
    await expect(answer).resolves.toEqual({ startDelay: "three", captureAudio: true });
  });

  it("sends an empty argument object when a command has none", () => {
    const { bridge, last } = webView();
    void bridge.invoke("capture_support");
    expect(last()).toMatchObject({ kind: "invoke", command: "capture_support", args: {} });
  });

  it.each([
    ["an error record", '{"code":"invalid_state","message":"완료할 세션이 없습니다.","recovery":"retry"}', { code: "invalid_state", message: "완료할 세션이 없습니다.", recovery: "retry" }],
    ["a plain text", '"녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요."', "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요."],
  ])("rejects with %s as the program sent it", async (_name, errJson, expected) => {
    const { bridge, host, last } = webView();
    const answer = bridge.invoke("finalize_smart_capture");
    host.reject(last().id, errJson);
    await expect(answer).rejects.toEqual(expected);
  });

  it("matches answers to their calls by id, whatever their order", async () => {
    const { bridge, host } = webView();
    const first = bridge.invoke("smart_capture_snapshot");
    const second = bridge.invoke("device_capture_snapshot");
    host.resolve(2, '"second"');
    host.resolve(1, "null");
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toBe("second");
  });

  it("ignores answers to unknown or settled ids", async () => {
    const { bridge, host } = webView();
    const answer = bridge.invoke("capture_support");
    host.resolve(99, "1");
    host.resolve(1, "true");
    host.reject(1, '"late"');
    await expect(answer).resolves.toBe(true);
  });

  it("rejects with an Error when the answer is not JSON", async () => {
    const { bridge, host } = webView();
    const answer = bridge.invoke("capture_support");
    host.resolve(1, "{not json");
    await expect(answer).rejects.toThrow("malformed answer");
  });

  it("rejects when the message cannot be posted or the arguments are not JSON", async () => {
    const { bridge, sink } = webView();
    await expect(bridge.invoke("x", { big: 1n })).rejects.toThrow();
    sink.postMessage.mockImplementationOnce(() => {
      throw new Error("handler gone");
    });
    await expect(bridge.invoke("capture_support")).rejects.toThrow("handler gone");
  });
});

describe("desktop program bridge: events", () => {
  it("subscribes once per event name and delivers each event to every handler", async () => {
    const { bridge, host, posted } = webView();
    const a = vi.fn();
    const b = vi.fn();
    const listeningA = bridge.listen("smart-capture-updated", a);
    const listeningB = bridge.listen("smart-capture-updated", b);
    expect(posted).toEqual([{ id: 1, kind: "listen", event: "smart-capture-updated" }]);
    host.resolve(1, "null");
    await Promise.all([listeningA, listeningB]);
    host.event("smart-capture-updated", '{"status":"recording"}');
    host.event("companion-updated", '{"paired":true}');
    expect(a).toHaveBeenCalledExactlyOnceWith({ status: "recording" });
    expect(b).toHaveBeenCalledExactlyOnceWith({ status: "recording" });
  });

  it("unsubscribes after the last handler of a name is gone, once", async () => {
    const { bridge, host, posted } = webView();
    const a = vi.fn();
    const pendingA = bridge.listen("desktop://shortcut", a);
    const pendingB = bridge.listen("desktop://shortcut", vi.fn());
    host.resolve(1, "null");
    const [stopA, stopB] = await Promise.all([pendingA, pendingB]);
    stopA();
    stopA();
    expect(posted).toHaveLength(1);
    host.event("desktop://shortcut", '{"action":"toggle"}');
    expect(a).not.toHaveBeenCalled();
    stopB();
    expect(posted[1]).toEqual({ id: 2, kind: "unlisten", event: "desktop://shortcut" });
    expect(posted).toHaveLength(2);
  });

  it("rejects a refused subscription and forgets its handler", async () => {
    const { bridge, host, posted } = webView();
    const handler = vi.fn();
    const listening = bridge.listen("companion-updated", handler);
    host.reject(1, '"not allowed"');
    await expect(listening).rejects.toBe("not allowed");
    host.event("companion-updated", "{}");
    expect(handler).not.toHaveBeenCalled();
    void bridge.listen("companion-updated", vi.fn());
    expect(posted[1]).toMatchObject({ kind: "listen", event: "companion-updated" });
  });

  it("drops a malformed payload and keeps delivering after a failing handler", async () => {
    const { bridge, host } = webView();
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failing = vi.fn(() => {
      throw new Error("boom");
    });
    const healthy = vi.fn();
    const listening = Promise.all([bridge.listen("e", failing), bridge.listen("e", healthy)]);
    host.resolve(1, "null");
    await listening;
    host.event("e", "{oops");
    expect(healthy).not.toHaveBeenCalled();
    host.event("e", "7");
    expect(healthy).toHaveBeenCalledExactlyOnceWith(7);
    expect(consoleError).toHaveBeenCalledTimes(2);
  });
});

describe("desktop program bridge: window and files", () => {
  it.each([
    ["set title", (b: ReturnType<typeof webView>["bridge"]) => b.setWindowTitle("Larkpin Desktop"), { op: "set_title", args: { title: "Larkpin Desktop" } }],
    ["move", (b: ReturnType<typeof webView>["bridge"]) => b.startWindowDrag(), { op: "begin_move", args: {} }],
    ["maximise", (b: ReturnType<typeof webView>["bridge"]) => b.toggleMaximize(), { op: "toggle_maximize", args: {} }],
    ["drag out", (b: ReturnType<typeof webView>["bridge"]) => b.startDragOut({ item: ["/opt/app.bin"], image: "data:image/png;base64,AA==" }), { op: "drag_out", args: { item: ["/opt/app.bin"], image: "data:image/png;base64,AA==" } }],
  ])("%s is a window message answered like a command", async (_name, call, expected) => {
    const { bridge, host, last } = webView();
    const done = call(bridge);
    expect(last()).toEqual({ id: 1, kind: "window", ...expected });
    host.resolve(1, "null");
    await expect(done).resolves.toBeUndefined();
  });

  it("addresses a local file through the asset scheme as one encoded segment", () => {
    const { bridge } = webView();
    expect(bridge.assetUrl("/home/u/캡처 1/assets/a#1.png")).toBe(
      `asset://localhost/${encodeURIComponent("/home/u/캡처 1/assets/a#1.png")}`,
    );
    expect(bridge.assetUrl("/a/b")).toBe("asset://localhost/%2Fa%2Fb");
  });

  it("fixes its callbacks on the page so that no script can replace them", () => {
    const globalTarget: Record<string, unknown> = {};
    createWebKitBridge({ postMessage: () => undefined }, globalTarget);
    const host = globalTarget[HOST_GLOBAL_NAME] as HostCallbacks;
    expect(() => {
      globalTarget[HOST_GLOBAL_NAME] = {};
    }).toThrow(TypeError);
    expect(() => {
      host.resolve = () => undefined;
    }).toThrow(TypeError);
    expect(globalTarget[HOST_GLOBAL_NAME]).toBe(host);
  });
});
