import { describe, expect, it, vi } from "vitest";
import { type PageEnvironment, chooseBridge } from "./chooseBridge";
import { HOST_GLOBAL_NAME } from "./webkitHost";

function environment(overrides: Partial<PageEnvironment> = {}) {
  const fetch = vi.fn(async () => new Response('{"ok":"answer"}'));
  const env: PageEnvironment = {
    globalTarget: {},
    origin: "http://127.0.0.1:5000",
    hash: "",
    fetch: fetch as typeof globalThis.fetch,
    setTimeout: () => undefined,
    ...overrides,
  };
  return { env, fetch };
}

describe("choice of host at start-up", () => {
  it("talks to the desktop program when its message handler is there", async () => {
    const postMessage = vi.fn();
    const globalTarget = { webkit: { messageHandlers: { larkpin: { postMessage } } } };
    // A test-host token in the address must not turn the program's page away.
    const { env, fetch } = environment({ globalTarget, hash: "#test-host-token=abc" });
    const bridge = chooseBridge(env);
    expect(bridge.inShell).toBe(true);
    void bridge.invoke("capture_support");
    expect(JSON.parse(postMessage.mock.calls[0]?.[0])).toMatchObject({ kind: "invoke", command: "capture_support" });
    expect(HOST_GLOBAL_NAME in globalTarget).toBe(true);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("talks to the test host at the page's own origin when the address carries its token", async () => {
    const { env, fetch } = environment({ hash: "#test-host-token=s3cret&events-after=12" });
    const bridge = chooseBridge(env);
    expect(bridge.inShell).toBe(true);
    await expect(bridge.invoke("capture_support")).resolves.toBe("answer");
    expect(fetch).toHaveBeenCalledWith(
      "http://127.0.0.1:5000/invoke/capture_support",
      expect.objectContaining({ headers: expect.objectContaining({ Authorization: "Bearer s3cret" }) }),
    );
  });

  it.each(["", "#", "#test-host-token=", "#other=1", "#/route"])("is outside the shell with the fragment %j", async (hash) => {
    const { env, fetch } = environment({ hash });
    const bridge = chooseBridge(env);
    expect(bridge.inShell).toBe(false);
    await expect(bridge.invoke("capture_support")).rejects.toThrow("not running inside Larkpin Desktop");
    await expect(bridge.setWindowTitle("x")).rejects.toThrow();
    const stop = await bridge.listen("smart-capture-updated", () => undefined);
    expect(() => stop()).not.toThrow();
    expect(fetch).not.toHaveBeenCalled();
  });
});
