import type { Locator, Page } from "playwright-core";
import { type ExpectStatic, expect as globalExpect } from "vitest";
import { startAnswers } from "../../../src/test-support/records";
import { USER_AGENTS, freezeClockAt, openPage } from "./chromium";
import { type AnswerTable, drive, installFakeHost } from "./fakeHost";

// The main page under the fake host, with its timers on page.clock, and the
// few ways the tests read what the screens show.

export const START = new Date("2026-03-01T09:00:00Z");
export const ok = (value: unknown) => ({ ok: value });
export const err = (value: unknown) => ({ err: value });
export const hold = { hold: true } as const;

export const STARTUP = [
  "capture_support",
  "smart_capture_snapshot",
  "device_capture_snapshot",
  "recoverable_sessions",
  "desktop_settings",
  "shortcut_bindings",
  "desktop_connection_snapshot",
  "companion_snapshot",
];
export const QUIET_REFRESH = STARTUP.slice(0, 4);

/** The start answers, as the fake host's table. */
export function table(patch: Record<string, unknown> = {}, raw: AnswerTable = {}): AnswerTable {
  return { ...Object.fromEntries(Object.entries(startAnswers(patch)).map(([name, value]) => [name, ok(value)])), ...raw };
}

export const VIEWPORTS = {
  default: { width: 1040, height: 780 },
  minimum: { width: 720, height: 640 },
} as const;

export interface OpenOptions {
  userAgent?: string;
  viewport?: { width: number; height: number };
  /** "running" when the test holds the first refresh and looks at the page meanwhile. */
  firstRefresh?: "ended" | "running";
}

// Off the preparation screen, or on it with its refresh button enabled again.
function firstRefreshEnded(): boolean {
  const beat = document.querySelector(".stage")?.getAttribute("data-beat");
  if (beat === null || beat === undefined) return false;
  if (beat !== "prepare") return true;
  const refresh = [...document.querySelectorAll("button")].find((button) => button.textContent?.includes("권한 상태 새로고침"));
  return refresh !== undefined && !refresh.disabled;
}

type Opener = { context: Parameters<typeof openPage>[0]; origin: string; opened: Page[] };

export async function openApp(env: Opener, answers: AnswerTable, options: OpenOptions = {}, expect: ExpectStatic = globalExpect) {
  // The clock belongs to the context, which holds no page yet: the page's
  // first script already finds it paused at START, however long the load takes.
  await freezeClockAt(env.context, START);
  const { page, problems } = await openPage(env.context, options.userAgent ?? USER_AGENTS.windows);
  env.opened.push(page);
  await page.setViewportSize(options.viewport ?? VIEWPORTS.default);
  await installFakeHost(page, answers);
  await page.goto(`${env.origin}/index.html`);
  // The first ten seconds of the page's time pass only once it has loaded.
  await page.clock.fastForward(10_000);
  const host = drive(page);
  await expect.poll(() => host.listens()).toHaveLength(6);
  // The first refresh has ended once its last command has been sent and answered.
  await expect.poll(async () => (await host.commandNames()).length).toBeGreaterThanOrEqual(STARTUP.length);
  if (options.firstRefresh !== "running") await expect.poll(() => page.evaluate(firstRefreshEnded)).toBe(true);
  const app = {
    page,
    problems,
    ...host,
    beat: () => page.getAttribute(".stage", "data-beat"),
    /** The button with this accessible name, anywhere on the page. */
    button: (name: string | RegExp): Locator => page.getByRole("button", { name, exact: typeof name === "string" }),
    press: (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" }).click(),
    text: (selector: string) => page.locator(selector).allTextContents(),
    captureBanner: () => page.locator(".stage .banner.is-danger[role=alert]").first(),
    banners: () => page.locator(".stage > .banner.is-danger[role=alert] code").allTextContents(),
  };
  return app;
}

export type App = Awaited<ReturnType<typeof openApp>>;

/**
 * Controls that are drawn over one another or past the window's edge. Each
 * control counts with the part of it that its scrolling and clipping
 * ancestors let show, so content scrolled under the step bar's edge or cut
 * off by the status bar is judged by what is drawn.
 */
export async function overlappingControls(page: Page, root = "body"): Promise<string[]> {
  return page.evaluate((rootSelector) => {
    type Box = { left: number; top: number; right: number; bottom: number };
    const scope = document.querySelector(rootSelector) ?? document.body;
    const intersect = (a: Box, b: Box): Box => ({
      left: Math.max(a.left, b.left),
      top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom),
    });
    const visibleBox = (element: HTMLElement): Box => {
      let box: Box = element.getBoundingClientRect();
      for (let parent = element.parentElement; parent !== null; parent = parent.parentElement) {
        const style = getComputedStyle(parent);
        if (style.overflowX !== "visible" || style.overflowY !== "visible") box = intersect(box, parent.getBoundingClientRect());
      }
      return box;
    };
    // A control in a layer that stays put (a sticky step bar, a fixed
    // notice) over content that scrolls beneath it is no layout fault.
    const layerOf = (element: HTMLElement): Element | null => {
      for (let node: HTMLElement | null = element; node !== null && node !== scope; node = node.parentElement) {
        const position = getComputedStyle(node).position;
        if (position === "sticky" || position === "fixed") return node;
      }
      return null;
    };
    const name = (element: HTMLElement) => `${element.tagName.toLowerCase()}.${element.className}:${(element.textContent ?? "").trim().slice(0, 24)}`;
    const shown = [...scope.querySelectorAll<HTMLElement>("button, input, label.check-row, .status-cell, kbd, .chip")]
      .map((element) => ({ element, box: visibleBox(element), full: element.getBoundingClientRect() }))
      .filter(({ box, full }) => full.width > 0 && full.height > 0 && box.right - box.left > 0.5 && box.bottom - box.top > 0.5);
    const problems: string[] = [];
    for (const { element, box } of shown) {
      if (box.right > window.innerWidth + 0.5 || box.left < -0.5 || box.bottom > window.innerHeight + 0.5) problems.push(`${name(element)} leaves the window`);
    }
    for (let i = 0; i < shown.length; i += 1) {
      for (let j = i + 1; j < shown.length; j += 1) {
        const a = shown[i];
        const b = shown[j];
        if (a === undefined || b === undefined) continue;
        if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
        if (layerOf(a.element) !== layerOf(b.element)) continue;
        const both = intersect(a.box, b.box);
        if (both.right - both.left > 0.5 && both.bottom - both.top > 0.5) problems.push(`${name(a.element)} overlaps ${name(b.element)}`);
      }
    }
    return problems;
  }, root);
}
