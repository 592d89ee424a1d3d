import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";

// The one rule for text that leaves its box, shared with the real program's
// tests under WebKitGTK, which send the same file through their probe.
const RULE_FILE = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../shared/overflowingText.js");

/** Sentences naming each run of text that leaves its box or the window; empty when all fits. */
export async function overflowingText(page: Page): Promise<string[]> {
  const rule = await readFile(RULE_FILE, "utf8");
  return page.evaluate<string[]>(`(${rule})()`);
}
