import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fakeBridge } from "../test-support/fakeBridge";
import { DRAG_REGION_ATTRIBUTE, installDragRegion } from "./dragRegion";

let uninstall = () => {};
beforeEach(() => {
  document.body.innerHTML = `<header ${DRAG_REGION_ATTRIBUTE}><span id="inner">x</span></header><div id="outside"></div>`;
});
afterEach(() => uninstall());

function press(selector: string, init: MouseEventInit) {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...init });
  document.querySelector(selector)?.dispatchEvent(event);
  return event;
}

describe("window drag region", () => {
  it.each([
    ["a primary press on the region moves the window", "header", { button: 0, detail: 1 }, 1, 0],
    ["a press on a child of the region counts as the region", "#inner", { button: 0, detail: 1 }, 1, 0],
    ["a double press toggles maximised", "header", { button: 0, detail: 2 }, 0, 1],
    ["a secondary press does nothing", "header", { button: 2, detail: 1 }, 0, 0],
    ["a press outside the region does nothing", "#outside", { button: 0, detail: 1 }, 0, 0],
  ])("%s", (_name, selector, init, drags, toggles) => {
    const bridge = fakeBridge();
    uninstall = installDragRegion(document, bridge);
    press(selector, init);
    expect(bridge.startWindowDrag).toHaveBeenCalledTimes(drags);
    expect(bridge.toggleMaximize).toHaveBeenCalledTimes(toggles);
  });

  it("keeps the page from selecting text while the window moves, and can be removed", () => {
    const bridge = fakeBridge();
    uninstall = installDragRegion(document, bridge);
    expect(press("header", { button: 0, detail: 1 }).defaultPrevented).toBe(true);
    expect(press("#outside", { button: 0, detail: 1 }).defaultPrevented).toBe(false);
    uninstall();
    press("header", { button: 0, detail: 1 });
    expect(bridge.startWindowDrag).toHaveBeenCalledOnce();
  });
});
