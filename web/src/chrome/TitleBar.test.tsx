import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DRAG_REGION_ATTRIBUTE } from "../bridge/dragRegion";
import { fakeBridge } from "../test-support/fakeBridge";
import { TitleBar } from "./TitleBar";

afterEach(cleanup);

describe("native title bar", () => {
  it.each([
    [undefined, "Larkpin Desktop"],
    [{ elapsed: "01:05", paused: false }, "Larkpin Desktop · 녹화 중 01:05"],
    [{ elapsed: "01:05", paused: true }, "Larkpin Desktop · 일시정지 01:05"],
  ])("keeps the window title in step with %j", async (recording, title) => {
    const bridge = fakeBridge();
    const { container } = render(<TitleBar nativeTitleBar recording={recording} bridge={bridge} />);
    await waitFor(() => expect(bridge.setWindowTitle).toHaveBeenCalledWith(title));
    expect(container.querySelector(".titlebar")).toBeNull();
    const header = container.querySelector("header.titlebar-native");
    expect(header?.getAttribute("aria-hidden")).toBe("true");
    expect(header?.childNodes).toHaveLength(0);
  });

  it("sets the title only when its text changes", () => {
    const bridge = fakeBridge();
    const view = render(<TitleBar nativeTitleBar recording={{ elapsed: "00:03", paused: true }} bridge={bridge} />);
    view.rerender(<TitleBar nativeTitleBar recording={{ elapsed: "00:03", paused: true }} bridge={bridge} />);
    view.rerender(<TitleBar nativeTitleBar recording={{ elapsed: "00:04", paused: false }} bridge={bridge} />);
    expect(bridge.setWindowTitle.mock.calls).toEqual([
      ["Larkpin Desktop · 일시정지 00:03"],
      ["Larkpin Desktop · 녹화 중 00:04"],
    ]);
  });

  it("sets no title outside the shell", () => {
    const bridge = fakeBridge({ inShell: false });
    render(<TitleBar nativeTitleBar bridge={bridge} />);
    expect(bridge.setWindowTitle).not.toHaveBeenCalled();
  });

  it("writes a failed title update to the console and tries again at the next change", async () => {
    const failure = new Error("refused");
    const bridge = fakeBridge();
    bridge.setWindowTitle.mockRejectedValueOnce(failure);
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const view = render(<TitleBar nativeTitleBar bridge={bridge} />);
    await waitFor(() => expect(consoleError).toHaveBeenCalledWith("Window title update failed", failure));
    view.rerender(<TitleBar nativeTitleBar recording={{ elapsed: "00:01", paused: false }} bridge={bridge} />);
    expect(bridge.setWindowTitle).toHaveBeenLastCalledWith("Larkpin Desktop · 녹화 중 00:01");
  });
});

describe("page-drawn title bar", () => {
  it("is one drag handle with the brand and no chip while nothing records", () => {
    const bridge = fakeBridge();
    const { container } = render(<TitleBar nativeTitleBar={false} bridge={bridge} />);
    const bar = container.querySelector("header.titlebar");
    expect(bar?.hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(true);
    expect([...(bar?.children ?? [])].map((child) => child.className)).toEqual(["titlebar-brand", "titlebar-spacer"]);
    expect(bar?.querySelector(".brand-name")?.textContent).toBe("Larkpin");
    expect(bar?.querySelector(".titlebar-build")?.textContent).toBe("Desktop Recorder");
    expect(bar?.querySelector(".brand-mark svg")?.getAttribute("viewBox")).toBe("0 0 64 64");
    expect(container.querySelector("[role=status]")).toBeNull();
    expect(bridge.setWindowTitle).not.toHaveBeenCalled();
  });

  it.each([
    [false, "chip is-rec", "REC"],
    [true, "chip is-ready", "PAUSE"],
  ])("shows the recording chip (paused %s)", (paused, className, word) => {
    const { container } = render(
      <TitleBar nativeTitleBar={false} recording={{ elapsed: "04:07", paused }} bridge={fakeBridge()} />,
    );
    const chip = container.querySelector(".titlebar [role=status]");
    expect(chip?.className).toBe(className);
    expect(chip?.textContent).toBe(`${word}04:07`);
    expect(chip?.querySelector(".chip-clock")?.textContent).toBe("04:07");
    expect(chip?.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
  });
});
