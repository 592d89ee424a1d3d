import path from "node:path";
import type { Page } from "playwright-core";
import { type ExpectStatic, afterAll, beforeAll } from "vitest";
import { SCREENSHOT_DIR, launchBrowser } from "./chromium";
import { startDistServer } from "./distServer";
import type { AnswerTable } from "./fakeHost";
import { type OpenOptions, openApp } from "./mainApp";

/** What a concurrent test hands the opener: its own expect and its end hook. */
export interface TestContext {
  onTestFinished: (fn: () => Promise<void>) => void;
  expect: ExpectStatic;
}

// One server and one browser for a file of screen tests, whose tests run side
// by side: each opens its page in a context of its own, closed when it finishes.
export function screenSuite() {
  let server: Awaited<ReturnType<typeof startDistServer>>;
  let browser: Awaited<ReturnType<typeof launchBrowser>>;
  beforeAll(async () => {
    server = await startDistServer();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return async (test: TestContext, answers: AnswerTable, options: OpenOptions = {}) => {
    const { onTestFinished, expect } = test;
    const opened: Page[] = [];
    const context = await browser.newContext();
    onTestFinished(async () => {
      await context.close().catch(() => undefined);
    });
    return openApp({ context, origin: server.origin, opened }, answers, options, expect);
  };
}

export const screenshotPath = (name: string) => path.join(SCREENSHOT_DIR, `${name}.png`);

/** Classes of the elements that match, one list per element. */
export async function classesOf(page: Page, selector: string): Promise<string[]> {
  return page.locator(selector).evaluateAll((elements) => elements.map((element) => element.className));
}
