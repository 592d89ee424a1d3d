import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { platformFromUserAgent } from "../platform/platform";
import { settle } from "../test-support/controllerHarness";
import { startAnswers, windowsSupport } from "../test-support/records";
import { scriptedHost } from "../test-support/scriptedHost";
import { USER_AGENTS } from "../test-support/userAgents";
import { DesktopApp } from "./DesktopApp";

afterEach(cleanup);

const X11_ONLY = "이 빌드는 X11 세션에서만 캡처를 지원합니다. Wayland 세션에서는 화면과 입력을 읽을 수 없습니다.";

async function targetStage(userAgent: string, supported: boolean) {
  const host = scriptedHost(startAnswers({ capture_support: { ...windowsSupport, supported } }));
  const { container } = render(<DesktopApp bridge={host.bridge} platform={platformFromUserAgent(userAgent)} />);
  await act(settle);
  expect(container.querySelector(".stage")?.getAttribute("data-beat")).toBe("target");
  const banners = [...container.querySelectorAll(".stage .banner.is-danger[role=alert]")];
  return {
    cardsDisabled: [...container.querySelectorAll<HTMLButtonElement>(".target-card")].map((card) => card.disabled),
    banners: banners.map((banner) => [banner.querySelector("strong")?.textContent, banner.querySelector("code")?.textContent]),
  };
}

describe("target stage of a session the program cannot capture", () => {
  it("says why the cards are disabled on Linux", async () => {
    const shown = await targetStage(USER_AGENTS.linux, false);
    expect(shown.cardsDisabled).toEqual([true, true, true, true]);
    expect(shown.banners).toEqual([[X11_ONLY, `unsupported_platform · ${X11_ONLY}`]]);
  });

  it.each([
    ["Linux with capture supported", USER_AGENTS.linux, true],
    ["macOS", USER_AGENTS.mac, false],
    ["Windows", USER_AGENTS.windows, false],
  ])("shows no capture banner on %s", async (_name, userAgent, supported) => {
    expect((await targetStage(userAgent, supported)).banners).toEqual([]);
  });
});
