import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SCREENSHOT_DIR, freezeClockAt, launchChromium, openPage } from "./support/chromium";
import { startDistServer } from "./support/distServer";

let server: Awaited<ReturnType<typeof startDistServer>>;
let browser: Awaited<ReturnType<typeof launchChromium>>;
// A browser whose pages' clock stands still from before their first script,
// for what the countdown shows before its first tick, however long a busy
// machine takes to load the page.
let frozen: Awaited<ReturnType<typeof launchChromium>>;

beforeAll(async () => {
  server = await startDistServer();
  browser = await launchChromium();
  frozen = await launchChromium();
  await freezeClockAt(frozen.context, new Date("2026-03-01T09:00:00Z"));
});
afterAll(async () => {
  await Promise.allSettled([browser?.close(), frozen?.close()]);
  await server?.close();
});

describe("countdown page in the browser", () => {
  it("counts down from the given seconds to 0 and stays there", async () => {
    const { page, problems } = await openPage(browser.context);
    const seen: string[] = [];
    await page.exposeFunction("__sawNumber", (text: string) => seen.push(text));
    await page.addInitScript(() => {
      new MutationObserver(() => {
        const text = document.querySelector(".countdown-dial strong")?.textContent;
        const report = (window as unknown as { __sawNumber(t: string): void }).__sawNumber;
        if (text != null && text !== (window as unknown as { __last?: string }).__last) {
          (window as unknown as { __last?: string }).__last = text;
          report(text);
        }
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const started = Date.now();
    await page.goto(`${server.origin}/index.html?window=countdown&seconds=2`);
    await expect.poll(() => seen, { timeout: 30_000 }).toEqual(["2", "1", "0"]);
    expect(Date.now() - started).toBeGreaterThanOrEqual(1900);
    await page.waitForTimeout(1200);
    expect(seen).toEqual(["2", "1", "0"]);
    expect(await page.textContent(".countdown > p")).toBe("초 뒤에 녹화가 시작됩니다");
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  it("shows nothing but the dial and its sentence, over a transparent page", async () => {
    const { page, problems } = await openPage(frozen.context);
    await page.goto(`${server.origin}/index.html?window=countdown&seconds=7`);
    await page.waitForSelector(".countdown-dial strong");
    await page.waitForFunction(() =>
      ["JetBrains Mono Variable", "Noto Sans KR Variable"].every((family) =>
        [...document.fonts].some((face) => face.family === family && face.status === "loaded"),
      ),
    );
    const look = await page.evaluate(() => {
      const background = (selector: string) => getComputedStyle(document.querySelector(selector) as Element).backgroundColor;
      return {
        html: background("html"),
        body: background("body"),
        root: background("#root"),
        countdown: background(".countdown"),
        classes: [document.documentElement.className, document.body.className],
        shell: document.querySelector(".shell") !== null,
        number: document.querySelector(".countdown-dial strong")?.textContent,
      };
    });
    expect(look).toEqual({
      html: "rgba(0, 0, 0, 0)",
      body: "rgba(0, 0, 0, 0)",
      root: "rgba(0, 0, 0, 0)",
      countdown: "rgba(0, 0, 0, 0)",
      classes: ["is-overlay", "is-overlay"],
      shell: false,
      number: "7",
    });
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, "countdown-page.png"), omitBackground: true });
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  it.each([
    ["", "3"],
    ["&seconds=abc", "3"],
    ["&seconds=-2", "0"],
  ])("starts from the right number with the query %j", async (query, number) => {
    const { page } = await openPage(frozen.context);
    await page.goto(`${server.origin}/index.html?window=countdown${query}`);
    expect(await page.textContent(".countdown-dial strong")).toBe(number);
    await page.close();
  });

  it("calls no host, even where one would answer", async () => {
    const { page } = await openPage(browser.context);
    await page.addInitScript(() => {
      const posted: string[] = [];
      (window as unknown as { __posted: string[] }).__posted = posted;
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: { larkpin: { postMessage: (text: string) => posted.push(text) } },
      };
    });
    const before = server.requests.length;
    await page.goto(`${server.origin}/index.html?window=countdown&seconds=1#test-host-token=tok`);
    await page.waitForFunction(() => document.querySelector(".countdown-dial strong")?.textContent === "0");
    expect(await page.evaluate(() => (window as unknown as { __posted: string[] }).__posted)).toEqual([]);
    const paths = server.requests.slice(before).map((request) => request.path);
    const ownFiles = /^\/(index\.html|assets\/|favicon\.ico$)/;
    expect(paths.filter((p) => !ownFiles.test(p))).toEqual([]);
    await page.close();
  });
});
