import { describe, expect, it, vi } from "vitest";
import { createTestHostBridge } from "./testHost";

interface Request {
  url: string;
  method: string;
  authorization: string | null;
  body: unknown;
}

// Plays the test host: answers each request from a queue of responses and
// runs the page's poll timer only when the test says so.
function testHost({ eventsAfter = 0 } = {}) {
  const requests: Request[] = [];
  const responses: Array<() => Response> = [];
  const timers: Array<() => void> = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const headers = new Headers(init?.headers);
    requests.push({
      url: String(input),
      method: init?.method ?? "GET",
      authorization: headers.get("Authorization"),
      body: init?.body === undefined ? undefined : JSON.parse(String(init.body)),
    });
    const next = responses.shift();
    if (next === undefined) throw new TypeError("connection refused");
    return next();
  });
  const bridge = createTestHostBridge({
    baseUrl: "http://127.0.0.1:4173",
    token: "t0ken",
    eventsAfter,
    pollIntervalMs: 100,
    fetch: fetch as typeof globalThis.fetch,
    setTimeout: (callback) => void timers.push(callback),
  });
  const json = (value: unknown, status = 200) => () =>
    new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
  // Runs the pending poll and waits until its answer has been handled, which
  // the bridge shows by setting its next poll timer.
  const poll = async () => {
    const timer = timers.shift();
    timer?.();
    await vi.waitFor(() => expect(timers).toHaveLength(1));
  };
  // Runs the pending poll when no further poll is expected.
  const lastPoll = async () => {
    timers.shift()?.();
    await fetch.mock.results.at(-1)?.value.catch(() => undefined);
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { bridge, requests, responses, timers, json, poll, lastPoll };
}

describe("test host bridge: commands", () => {
  it("posts the arguments to the command's address with the token, and resolves with ok", async () => {
    const { bridge, requests, responses, json } = testHost();
    responses.push(json({ ok: { captureMode: "video" } }));
    await expect(bridge.invoke("set_capture_mode", { mode: "video" })).resolves.toEqual({ captureMode: "video" });
    expect(requests).toEqual([
      { url: "http://127.0.0.1:4173/invoke/set_capture_mode", method: "POST", authorization: "Bearer t0ken", body: { mode: "video" } },
    ]);
  });

  it("sends an empty object without arguments and encodes the name as one path segment", async () => {
    const { bridge, requests, responses, json } = testHost();
    responses.push(json({ ok: null }), json({ ok: null }));
    await bridge.invoke("capture_support");
    await bridge.invoke("plugin:drag|start_drag", { item: [] });
    expect(requests.map((r) => [r.url, r.body])).toEqual([
      ["http://127.0.0.1:4173/invoke/capture_support", {}],
      ["http://127.0.0.1:4173/invoke/plugin%3Adrag%7Cstart_drag", { item: [] }],
    ]);
  });

  it.each([
    ["a falsy answer", { ok: false }, "resolve", false],
    ["a null answer", { ok: null }, "resolve", null],
    ["an error record", { err: { code: "login_required", message: "Larkpin 계정을 먼저 연결해 주세요.", retryable: false } }, "reject", { code: "login_required", message: "Larkpin 계정을 먼저 연결해 주세요.", retryable: false }],
    ["a plain text refusal", { err: "거부" }, "reject", "거부"],
  ])("passes on %s as the host sent it", async (_name, body, outcome, expected) => {
    const { bridge, responses, json } = testHost();
    responses.push(json(body, outcome === "reject" ? 400 : 200));
    const answer = bridge.invoke("any");
    if (outcome === "resolve") await expect(answer).resolves.toEqual(expected);
    else await expect(answer).rejects.toEqual(expected);
  });

  it.each([
    ["a body without ok or err", () => new Response("{}", { status: 200 })],
    ["a body that is not JSON", () => new Response("Unauthorized", { status: 401 })],
  ])("rejects with an Error on %s", async (_name, response) => {
    const { bridge, responses } = testHost();
    responses.push(response);
    await expect(bridge.invoke("any")).rejects.toThrow(/Test host answered HTTP (200|401)/);
  });

  it("rejects when the host cannot be reached", async () => {
    const { bridge } = testHost();
    await expect(bridge.invoke("any")).rejects.toThrow("connection refused");
  });

  it("posts window operations to their own addresses", async () => {
    const { bridge, requests, responses, json } = testHost();
    for (let i = 0; i < 4; i += 1) responses.push(json({ ok: null }));
    await bridge.setWindowTitle("Larkpin Desktop");
    await bridge.startWindowDrag();
    await bridge.toggleMaximize();
    await bridge.startDragOut({ item: ["/a"], image: "data:image/png;base64,AA==" });
    expect(requests.map((r) => [r.url.replace("http://127.0.0.1:4173", ""), r.body, r.authorization])).toEqual([
      ["/window/set_title", { title: "Larkpin Desktop" }, "Bearer t0ken"],
      ["/window/begin_move", {}, "Bearer t0ken"],
      ["/window/toggle_maximize", {}, "Bearer t0ken"],
      ["/window/drag_out", { item: ["/a"], image: "data:image/png;base64,AA==" }, "Bearer t0ken"],
    ]);
  });

  it("serves local files from its own origin, the token in the address since an image sends no header", () => {
    expect(testHost().bridge.assetUrl("/tmp/a b.png")).toBe("http://127.0.0.1:4173/asset/%2Ftmp%2Fa%20b.png?test-host-token=t0ken");
  });
});

describe("test host bridge: events", () => {
  it("polls only while something listens, and delivers each new event once in order", async () => {
    const { bridge, requests, responses, timers, json, poll } = testHost();
    expect(timers).toHaveLength(0);
    const seen: unknown[] = [];
    const stop = await bridge.listen("smart-capture-updated", (payload) => seen.push(payload));
    await bridge.listen("companion-updated", () => seen.push("companion"));
    expect(timers).toHaveLength(1);

    responses.push(
      json([
        { seq: 1, event: "smart-capture-updated", payload: { status: "ready" } },
        { seq: 2, event: "desktop://shortcut", payload: { action: "toggle" } },
        { seq: 3, event: "companion-updated", payload: {} },
      ]),
    );
    await poll();
    // A host that sends an old event again must not have it delivered twice.
    responses.push(json([{ seq: 3, event: "companion-updated", payload: {} }, { seq: 4, event: "smart-capture-updated", payload: { status: "recording" } }]));
    await poll();
    expect(seen).toEqual([{ status: "ready" }, "companion", { status: "recording" }]);
    expect(requests.map((r) => [r.url, r.method, r.authorization])).toEqual([
      ["http://127.0.0.1:4173/events?after=0", "GET", "Bearer t0ken"],
      ["http://127.0.0.1:4173/events?after=3", "GET", "Bearer t0ken"],
    ]);

    stop();
    expect(timers).toHaveLength(1);
  });

  it("stops polling after the last handler is gone", async () => {
    const { bridge, responses, timers, json, lastPoll } = testHost();
    const stop = await bridge.listen("e", () => undefined);
    stop();
    responses.push(json([]));
    await lastPoll();
    expect(timers).toHaveLength(0);
  });

  it("keeps polling from the same place after a failed poll", async () => {
    const { bridge, requests, responses, timers, json, poll } = testHost({ eventsAfter: 41 });
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const seen: unknown[] = [];
    await bridge.listen("e", (payload) => seen.push(payload));
    responses.push(json({ nope: true }, 500));
    await poll();
    expect(consoleError).toHaveBeenCalledWith("Event poll failed", expect.any(Error));
    expect(timers).toHaveLength(1);
    responses.push(json([{ seq: 42, event: "e", payload: 1 }]));
    await poll();
    expect(seen).toEqual([1]);
    expect(requests.map((r) => r.url)).toEqual([
      "http://127.0.0.1:4173/events?after=41",
      "http://127.0.0.1:4173/events?after=41",
    ]);
  });
});
