import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { type BrowserContext, type Page, chromium } from "playwright-core";

// Debian's Chromium, never a downloaded one; a fresh profile for every launch.
const CHROMIUM = "/usr/bin/chromium";
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export const USER_AGENTS = {
  mac: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36",
  windows: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0",
  linuxWebKit: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15",
} as const;

export const SCREENSHOT_DIR = path.resolve(import.meta.dirname, "../../../test-output");

export async function launchChromium(): Promise<{ context: BrowserContext; close: () => Promise<void> }> {
  const profile = await mkdtemp(path.join(tmpdir(), "larkpin-web-test-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: { width: 1040, height: 780 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

const DAY_MS = 24 * 60 * 60 * 1000;

/**
 * Stands the context's clock still at `time` for its pages, those it opens
 * later included. The clock runs from its install until the pause reaches
 * it, and a pause only moves it forward, so it is installed a day before
 * `time`: however long a busy machine takes between the two, the pause
 * still lies ahead.
 */
export async function freezeClockAt(context: BrowserContext, time: Date): Promise<void> {
  await context.clock.install({ time: time.getTime() - DAY_MS });
  await context.clock.pauseAt(time);
}

export interface PageProblems {
  /** Console errors and uncaught exceptions. */
  errors: string[];
  /** Loads and scripts the content security policy refused. */
  violations: string[];
}

// Opens a page that reports its problems: every console error, uncaught
// exception and refusal of the content security policy.
export async function openPage(context: BrowserContext, userAgent?: string): Promise<{ page: Page; problems: PageProblems }> {
  const page = await context.newPage();
  if (userAgent !== undefined) {
    const session = await context.newCDPSession(page);
    await session.send("Emulation.setUserAgentOverride", { userAgent });
  }
  const problems: PageProblems = { errors: [], violations: [] };
  page.on("console", (message) => {
    if (message.type() === "error") problems.errors.push(message.text());
  });
  page.on("pageerror", (error) => problems.errors.push(error.message));
  await page.exposeFunction("__reportViolation", (text: string) => problems.violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      (window as unknown as { __reportViolation(text: string): void }).__reportViolation(
        `${event.violatedDirective} ${event.blockedURI}`,
      );
    });
  });
  return { page, problems };
}

/**
 * Debian's Chromium for tests that run side by side: the page clock belongs
 * to a whole context, so each such test takes a context of its own.
 */
export async function launchBrowser(): Promise<{ newContext: () => Promise<BrowserContext>; close: () => Promise<void> }> {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
  return {
    newContext: () => browser.newContext({ viewport: { width: 1040, height: 780 } }),
    close: () => browser.close(),
  };
}
