import type { ServerResponse } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, openPage } from "./support/chromium";
import { type RecordedRequest, startDistServer } from "./support/distServer";

// The page under both of its hosts, in a real browser and under the page's
// content security policy: the test host over HTTP, and the desktop program's
// message handler played by a script put into the page before it loads.

let server: Awaited<ReturnType<typeof startDistServer>>;
let browser: Awaited<ReturnType<typeof launchChromium>>;

function testHostRoutes(request: RecordedRequest, response: ServerResponse): boolean {
  if (!request.path.startsWith("/window/") && !request.path.startsWith("/invoke/")) return false;
  const authorised = request.authorization === "Bearer tok-123";
  response.writeHead(authorised ? 200 : 401, { "Content-Type": "application/json" });
  response.end(JSON.stringify(authorised ? { ok: null } : { err: "unauthorised" }));
  return true;
}

beforeAll(async () => {
  server = await startDistServer(testHostRoutes);
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("page bridges in the browser", () => {
  it("reaches the test host at its own origin with the token from the address", async () => {
    const { page, problems } = await openPage(browser.context);
    await page.goto(`${server.origin}/index.html#test-host-token=tok-123`);
    const posts = () => server.requests.filter((r) => r.method === "POST").map((r) => [r.path, r.authorization, JSON.parse(r.body)]);
    await expect.poll(posts).toContainEqual(["/window/set_title", "Bearer tok-123", { title: "Larkpin Desktop" }]);
    await expect.poll(() => posts().filter(([path]) => String(path).startsWith("/invoke/")).length).toBe(8);
    expect(posts().every(([, authorization]) => authorization === "Bearer tok-123")).toBe(true);
    expect(posts().filter(([path]) => path === "/invoke/capture_support")).toEqual([["/invoke/capture_support", "Bearer tok-123", {}]]);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  it("posts to the desktop program's handler and takes its answers", async () => {
    const { page, problems } = await openPage(browser.context);
    await page.addInitScript(() => {
      const posted: string[] = [];
      (window as unknown as { __posted: string[] }).__posted = posted;
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: { larkpin: { postMessage: (text: string) => posted.push(text) } },
      };
    });
    const before = server.requests.length;
    await page.goto(`${server.origin}/index.html`);
    const posted = () => page.evaluate(() => (window as unknown as { __posted: string[] }).__posted.map((t) => JSON.parse(t)));
    await expect.poll(async () => (await posted())[0]).toEqual({ id: 1, kind: "window", op: "set_title", args: { title: "Larkpin Desktop" } });
    await expect.poll(async () => (await posted()).filter((m: { kind: string }) => m.kind === "invoke").map((m: { command: string }) => m.command)).toEqual([
      "capture_support",
      "smart_capture_snapshot",
      "device_capture_snapshot",
      "recoverable_sessions",
      "desktop_settings",
      "shortcut_bindings",
      "desktop_connection_snapshot",
      "companion_snapshot",
    ]);
    // The program answers by evaluating script in the page, as here.
    await page.evaluate(() => {
      const host = (window as unknown as { __larkpin_bridge: { resolve(id: number, json: string): void } }).__larkpin_bridge;
      host.resolve(1, "null");
    });
    expect(problems).toEqual({ errors: [], violations: [] });
    expect(server.requests.slice(before).some((r) => r.method === "POST")).toBe(false);
    await page.close();
  });
});
