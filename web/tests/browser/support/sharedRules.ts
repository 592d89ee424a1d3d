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
