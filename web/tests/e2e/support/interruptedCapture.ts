import { readFile } from "node:fs/promises";
import path from "node:path";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import type { Stage } from "./stage";
import type { TestHost } from "./testHost";

// A still capture taken through the page up to two committed steps, the way
// a user gets there: the window card, the picker, the mode screen with a
// countdown, then real clicks on the test window. What is left on disk when
// the program dies at that point is what recovery reads.

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface CaptureUnderWay {
  sessionId: string;
  directory: string;
}

/** The record screen's step counter. */
function stepCounter(page: Page) {
  return page.locator(".metric", { has: page.locator(".kicker", { hasText: /^Step$/ }) }).locator("strong");
}

export async function recordTwoSteps(
  page: Page,
  host: TestHost,
  stage: Stage,
  windowTitle: string,
  clicks: readonly [ScreenPoint, ScreenPoint],
  shot: (screen: string) => Promise<void> = async () => undefined,
): Promise<CaptureUnderWay> {
  await page.locator('.stage[data-beat="target"]').waitFor();
  await page.getByRole("button", { name: /앱 창만 녹화/ }).click();
  const tile = page.locator("button.window-tile", { hasText: windowTitle });
  await tile.waitFor();
  await shot("window-picker");
  await tile.click();

  await page.locator('.stage[data-beat="mode"]').waitFor();
  await page.getByRole("group", { name: "녹화 시작" }).getByRole("button", { name: "3초 뒤" }).click();
  await expect.poll(() => page.getByRole("group", { name: "녹화 시작" }).getByRole("button", { name: "3초 뒤" }).getAttribute("class")).toBe("is-chosen");
  await shot("mode");
  await page.locator(".step-bar .btn.is-primary").filter({ hasText: /^녹화 시작/ }).click();

  // The countdown window opens before recording starts.
  await expect.poll(async () => JSON.stringify((await host.shell()).windows ?? ""), { timeout: 60_000 }).toContain("countdown");
  await page.locator('.stage[data-beat="record"]').waitFor({ timeout: 60_000 });
  await expect.poll(async () => ((await host.invoke("smart_capture_snapshot")).ok as { status?: string } | null)?.status).toBe("recording");
  await stage.reports(0);

  for (const [k, point] of clicks.entries()) {
    await stage.xdotool("mousemove", String(point.x), String(point.y), "click", "1");
    await expect.poll(() => stepCounter(page).textContent(), { timeout: 60_000 }).toBe(String(k + 1));
  }
  await shot("record");
  expect(await stage.reports(0)).toEqual(["button 1", "button 1"]);

  const snapshot = (await host.invoke("smart_capture_snapshot")).ok as { sessionId: string; directory: string; stepCount: number; status: string };
  expect(snapshot).toMatchObject({ status: "recording", stepCount: 2 });
  return { sessionId: snapshot.sessionId, directory: snapshot.directory };
}

export type JournalLine = { type: string } & Record<string, unknown>;

export async function readJournal(directory: string): Promise<JournalLine[]> {
  const text = await readFile(path.join(directory, "journal.jsonl"), "utf8");
  expect(text.endsWith("\n")).toBe(true);
  return text
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line) as JournalLine);
}
