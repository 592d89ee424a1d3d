import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CountdownOverlay } from "./CountdownOverlay";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function shownNumber(container: HTMLElement): string | null | undefined {
  return container.querySelector(".countdown-dial strong")?.textContent;
}

describe("countdown page", () => {
  it("counts down by one each second and stays on 0", () => {
    const { container } = render(<CountdownOverlay seconds={5} />);
    const seen = [shownNumber(container)];
    for (let second = 0; second < 7; second += 1) {
      act(() => vi.advanceTimersByTime(1000));
      seen.push(shownNumber(container));
    }
    expect(seen).toEqual(["5", "4", "3", "2", "1", "0", "0", "0"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("does not tick before a full second has passed, and keeps one timer at most", () => {
    const { container } = render(<CountdownOverlay seconds={2} />);
    act(() => vi.advanceTimersByTime(999));
    expect(shownNumber(container)).toBe("2");
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(1));
    expect(shownNumber(container)).toBe("1");
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([0, -2])("shows 0 at once for %d and sets no timer", (seconds) => {
    const { container } = render(<CountdownOverlay seconds={seconds} />);
    expect(shownNumber(container)).toBe("0");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("replaces the number's element at every tick, so its entrance plays again", () => {
    const { container } = render(<CountdownOverlay seconds={3} />);
    const before = container.querySelector(".countdown-dial strong");
    act(() => vi.advanceTimersByTime(1000));
    expect(container.querySelector(".countdown-dial strong")).not.toBe(before);
  });

  it("shows its sentence under the dial and cancels its timer when it goes away", () => {
    const { container, unmount } = render(<CountdownOverlay seconds={3} />);
    expect(container.querySelector(".countdown > p")?.textContent).toBe("초 뒤에 녹화가 시작됩니다");
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
