import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";

// The rules of what a screen must never show, shared with the real program's
// tests under WebKitGTK, which send the same files through their probe. Each
// answers sentences naming what breaks it; empty when nothing does.
const SHARED_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../shared");

async function runRule(page: Page, file: string): Promise<string[]> {
  const rule = await readFile(path.join(SHARED_DIR, file), "utf8");
  return page.evaluate<string[]>(`(${rule})()`);
}

/** Each run of text that leaves its box or the window, and each box that scrolls by a few pixels only. */
export const overflowingText = (page: Page) => runRule(page, "overflowingText.js");

/** Stage content that shows between the step bar and the status bar. */
export const stageBelowStepBar = (page: Page) => runRule(page, "stageBelowStepBar.js");

/** Texts outside the page's fonts or sizes, Korean broken inside a word or tracked as Latin, and parts of drawings drawn at no size. */
export const typeFaults = (page: Page) => runRule(page, "typeFaults.js");

/** Controls of the status bar and the step bar cut by the window or their bar, or touching their neighbour. */
export const barControlsInWindow = (page: Page) => runRule(page, "barControlsInWindow.js");

/** Times, key caps, chips, button labels and the like that break onto a second line. */
export const oneLineTexts = (page: Page) => runRule(page, "oneLineTexts.js");

/** Texts clipped to a sliver: neither whole, nor hidden, nor cut with an ellipsis after a first letter. */
export const clippedLabels = (page: Page) => runRule(page, "clippedLabels.js");

/** Every rule above, by name, for a screen that must break none. */
export async function screenRuleFaults(page: Page) {
  return {
    overflow: await overflowingText(page),
    belowStepBar: await stageBelowStepBar(page),
    type: await typeFaults(page),
    barControls: await barControlsInWindow(page),
    oneLine: await oneLineTexts(page),
    clippedLabels: await clippedLabels(page),
  };
}
