import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { platformFromUserAgent } from "../platform/platform";
import { SettingsView } from "../records/records";
import { settings } from "../test-support/records";
import { USER_AGENTS } from "../test-support/userAgents";
import { SettingsSheet } from "./SettingsSheet";

afterEach(cleanup);

function openSheet(userAgent: string, captureRoot: string) {
  const view = SettingsView.parse(settings({ captureRoot }));
  const noop = () => undefined;
  const { container } = render(
    <SettingsSheet
      platform={platformFromUserAgent(userAgent)}
      settingsOpen
      settings={view}
      busy={false}
      chooseCaptureRoot={noop}
      resetCaptureRoot={noop}
      setDeleteAfterUpload={noop}
      onClose={noop}
    />,
  );
  const text = (selector: string) => container.querySelector(selector)?.textContent;
  return {
    head: text(".sheet-head p"),
    deleteTitle: text(".check-copy strong"),
    deleteNote: text(".check-copy span"),
    root: text("code.path"),
  };
}

describe("settings sheet words", () => {
  it.each([
    ["macOS", USER_AGENTS.mac, "Mac", "/home/kim/Videos/Larkpin"],
    ["Windows", USER_AGENTS.windows, "Mac", "/home/kim/Videos/Larkpin"],
    ["Linux", USER_AGENTS.linux, "PC", "~/Videos/Larkpin"],
  ])("on %s names the machine the settings live on", (_name, userAgent, machine, root) => {
    expect(openSheet(userAgent, "/home/kim/Videos/Larkpin")).toEqual({
      head: `이 ${machine}에만 적용됩니다. 녹화 중에는 저장 위치를 바꿀 수 없습니다.`,
      deleteTitle: `Studio로 전송한 뒤 이 ${machine}의 원본 삭제`,
      deleteNote: `끄면 업로드한 뒤에도 원본이 이 ${machine}에 남습니다.`,
      root,
    });
  });
});
