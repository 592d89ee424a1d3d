import path from "node:path";
import type { Page } from "playwright-core";
import { type PageProblems, SCREENSHOT_DIR, launchChromium, openPage } from "../../browser/support/chromium";
import type { TestHost } from "./testHost";

// Debian's Chromium showing the page the test host serves, at a window size
// of the program's; the page speaks to the host through its own bridge.

export interface RoadPage {
  page: Page;
  problems: PageProblems;
  close: () => Promise<void>;
}

export async function openRoadPage(host: TestHost, viewport = { width: 1040, height: 780 }): Promise<RoadPage> {
  const browser = await launchChromium();
  const { page, problems } = await openPage(browser.context);
  await page.setViewportSize(viewport);
  // Chromium asks for a favicon on its own; the page names none and the
  // host has none to give.
  await page.route("**/favicon.ico", (route) => route.fulfill({ status: 204 }));
  page.on("response", (response) => {
    if (response.status() >= 400) problems.errors.push(`HTTP ${response.status()} ${response.url()}`);
  });
  await page.goto(host.pageUrl);
  return { page, problems, close: browser.close };
}

/** Keeps a picture of the page as test-output/<name>.png, once nothing moves. */
export async function keepRoadPicture(page: Page, name: string): Promise<void> {
  // Sheets and cards ease in; a picture taken halfway shows a blend of two states.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`) });
}
