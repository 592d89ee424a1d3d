import path from "node:path";
import type { Page, Request } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SCREENSHOT_DIR, USER_AGENTS, launchChromium, openPage } from "./support/chromium";
import { startDistServer } from "./support/distServer";

let server: Awaited<ReturnType<typeof startDistServer>>;
let browser: Awaited<ReturnType<typeof launchChromium>>;

beforeAll(async () => {
  server = await startDistServer();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function openMain(userAgent?: string, beforeLoad: (page: Page) => void = () => undefined) {
  const opened = await openPage(browser.context, userAgent);
  beforeLoad(opened.page);
  await opened.page.goto(`${server.origin}/index.html`);
  await opened.page.waitForSelector("main.shell");
  return opened;
}

describe("main page in the browser", () => {
  it.each([
    ["names neither platform (Linux)", USER_AGENTS.linuxWebKit, "windows", "header.titlebar-native", 0],
    ["Windows", USER_AGENTS.windows, "windows", "header.titlebar-native", 0],
    ["macOS", USER_AGENTS.mac, "macos", "header.titlebar", 52],
  ])("with a user agent that %s, takes its title bar form from it", async (_name, userAgent, platform, header, height) => {
    const { page, problems } = await openMain(userAgent);
    expect(await page.getAttribute("html", "data-platform")).toBe(platform);
    expect(await page.locator("main.shell > header").count()).toBe(1);
    const box = await page.locator(header).boundingBox();
    expect(box?.height).toBe(height);
    expect(box?.width).toBe(1040);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  it("draws the title bar with its fonts, and Korean text in the Korean family", async () => {
    const fontRequests: string[] = [];
    const { page, problems } = await openMain(USER_AGENTS.mac, (page) =>
      page.on("request", (request: Request) => {
        if (request.url().endsWith(".woff2")) fontRequests.push(path.basename(new URL(request.url()).pathname));
      }),
    );
    // A probe in the page's own type roles stands in for the screens that
    // are still to come: body text in Korean and Latin, and a mono label.
    await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.cssText = "position:fixed;top:80px;left:40px;display:grid;gap:12px;font-size:20px";
      probe.innerHTML =
        '<p id="body-probe">녹화를 시작할 준비가 되었습니다 · Ready 123</p>' +
        '<p id="bold-probe" style="font-weight:800">대상 선택 Target 04:07</p>' +
        '<p id="mono-probe" style="font-family:var(--font-mono)">REC 01:05 녹화 중</p>';
      document.body.append(probe);
    });
    await page.evaluate(() => document.fonts.ready);
    await page.waitForFunction(() =>
      ["Manrope Variable", "JetBrains Mono Variable", "Noto Sans KR Variable"].every((family) =>
        [...document.fonts].some((face) => face.family === family && face.status === "loaded"),
      ),
    );
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, "main-page.png") });

    const families = await page.evaluate(() => document.fonts.check('16px "Noto Sans KR Variable"', "녹화"));
    expect(families).toBe(true);
    // Only the slices of what is shown are fetched: no Cyrillic, Greek or Vietnamese.
    expect(fontRequests.some((name) => /^noto-sans-kr-\d+-wght-normal-/.test(name))).toBe(true);
    expect(fontRequests.some((name) => name.startsWith("manrope-latin-wght-normal-"))).toBe(true);
    expect(fontRequests.filter((name) => /cyrillic|greek|vietnamese/.test(name))).toEqual([]);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  it("runs under the content security policy, which refuses inline script", async () => {
    const { page, problems } = await openMain();
    const ran = await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.append(script);
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    expect(ran).toBe(false);
    await expect.poll(() => problems.violations.length).toBeGreaterThan(0);
    await page.close();
  });
});
