import type { Page } from "playwright-core";
import { type PageProblems, launchChromium, openPage } from "../../browser/support/chromium";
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
