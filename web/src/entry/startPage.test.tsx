import { act } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DRAG_REGION_ATTRIBUTE } from "../bridge/dragRegion";
import { fakeBridge } from "../test-support/fakeBridge";
import { platformFromUserAgent } from "../platform/platform";
import { startPage } from "./startPage";

const LINUX = platformFromUserAgent("Mozilla/5.0 (X11; Linux x86_64)");
const MAC = platformFromUserAgent("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");

let root: Root | undefined;

beforeEach(() => {
  document.documentElement.className = "";
  document.body.className = "";
  document.body.innerHTML = '<div id="root"></div>';
});
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
});

function start(search: string, platform = LINUX, bridge = fakeBridge()) {
  const connectHost = vi.fn(() => bridge);
  act(() => {
    root = startPage({ doc: document, search, platform, connectHost });
  });
  return { connectHost, bridge };
}

describe("page start-up", () => {
  it("refuses to start without its root element", () => {
    document.body.innerHTML = "";
    const connectHost = vi.fn(fakeBridge);
    expect(() => startPage({ doc: document, search: "", platform: LINUX, connectHost })).toThrow(
      "Desktop root element is missing",
    );
    expect(connectHost).not.toHaveBeenCalled();
  });

  it.each([
    [LINUX, "windows"],
    [MAC, "macos"],
  ])("marks the platform on the root element", (platform, word) => {
    start("", platform);
    expect(document.documentElement.dataset.platform).toBe(word);
  });

  it("shows only the countdown in the countdown window, transparent and without a host", () => {
    const { connectHost } = start("?window=countdown&seconds=4");
    expect(document.documentElement.classList.contains("is-overlay")).toBe(true);
    expect(document.body.classList.contains("is-overlay")).toBe(true);
    expect(document.querySelector("#root .countdown-dial strong")?.textContent).toBe("4");
    expect(document.querySelector(".shell")).toBeNull();
    expect(connectHost).not.toHaveBeenCalled();
  });

  it("starts the application in the main window with the native title bar on Linux", () => {
    const { connectHost, bridge } = start("?window=Countdown");
    expect(connectHost).toHaveBeenCalledOnce();
    expect(document.documentElement.classList.contains("is-overlay")).toBe(false);
    expect(document.querySelector("main.shell > header.titlebar-native")).not.toBeNull();
    expect(document.querySelector(".titlebar")).toBeNull();
    expect(bridge.setWindowTitle).toHaveBeenCalledWith("Larkpin Desktop");
  });

  it("draws its own title bar on macOS and moves the window from it", () => {
    const { bridge } = start("", MAC);
    const bar = document.querySelector(`main.shell > header.titlebar[${DRAG_REGION_ATTRIBUTE}]`);
    expect(bar).not.toBeNull();
    bar?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
    expect(bridge.startWindowDrag).toHaveBeenCalledOnce();
  });
});
