import type { Page } from "playwright-core";

/**
 * Runs of text that leave their box. Every run must lie inside the nearest
 * element that draws a box (a fill or a border) or that clips it; text cut on
 * purpose (an ellipsis) is left out. A page wider than its window counts too.
 */
export function overflowingText(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const drawsBox = (style: CSSStyleDeclaration) =>
      style.backgroundColor !== "rgba(0, 0, 0, 0)" || parseFloat(style.borderTopWidth) > 0 || parseFloat(style.borderLeftWidth) > 0;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if ((node.textContent ?? "").trim() === "") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const text = range.getBoundingClientRect();
      if (text.width === 0) continue;
      for (let el = node.parentElement; el !== null && el !== document.body; el = el.parentElement) {
        const style = getComputedStyle(el);
        const clips = style.overflowX !== "visible";
        if (clips && style.textOverflow === "ellipsis") break;
        if (!clips && !drawsBox(style)) continue;
        const outer = el.getBoundingClientRect();
        if (text.left < outer.left - 1 || text.right > outer.right + 1 || text.top < outer.top - 1 || text.bottom > outer.bottom + 1) {
          found.push(`"${(node.textContent ?? "").trim().slice(0, 40)}" leaves .${el.className || el.tagName}`);
        }
        break;
      }
    }
    if (document.documentElement.scrollWidth > window.innerWidth) found.push("the page is wider than the window");
    return found;
  });
}
