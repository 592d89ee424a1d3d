import { describe, expect, it } from "vitest";
import {
  SHORTCUTS_UNKNOWN_TEXT,
  SHORTCUTS_UNREGISTERED_SENTENCE,
  connectionStatusLabel,
  isActiveStatus,
  isCaptureSupported,
  isConnected,
  isQuitShortcut,
  isVideoCaptureSupported,
  shortcutAccelerators,
  shortcutIssueText,
} from "./predicates";
import type { CaptureSupport, DesktopConnectionView, ShortcutStatus } from "./records";

const keys = { metaKey: false, altKey: false, ctrlKey: false, shiftKey: false };

describe("isQuitShortcut", () => {
  it.each([
    ["Command+Q", { ...keys, metaKey: true, key: "q" }, true],
    ["Command+Q with Caps Lock on", { ...keys, metaKey: true, key: "Q" }, true],
    ["Command+Shift+Q", { ...keys, metaKey: true, shiftKey: true, key: "Q" }, false],
    ["Control+Q", { ...keys, ctrlKey: true, key: "q" }, false],
    ["Command+Alt+Q", { ...keys, metaKey: true, altKey: true, key: "q" }, false],
    ["Command+W", { ...keys, metaKey: true, key: "w" }, false],
  ])("%s gives %s", (_name, event, expected) => {
    expect(isQuitShortcut(event)).toBe(expected);
  });
});

describe("the status predicates", () => {
  it.each([
    ["recording", true],
    ["paused", true],
    ["finalizing", true],
    ["ready", false],
    ["completed", false],
    ["failed", false],
    [undefined, false],
  ] as const)("isActiveStatus(%s) is %s", (status, expected) => {
    expect(isActiveStatus(status)).toBe(expected);
  });

  const support = (supported: boolean, video: boolean) => ({ supported, videoCaptureSupported: video }) as CaptureSupport;
  it.each([
    [undefined, false, false],
    [support(true, true), true, true],
    [support(true, false), true, false],
    [support(false, true), false, false],
  ])("capture support %j", (value, capture, video) => {
    expect(isCaptureSupported(value)).toBe(capture);
    expect(isVideoCaptureSupported(value)).toBe(video);
  });

  it.each([
    ["disconnected", "연결 필요", false],
    ["waiting-for-browser", "브라우저 승인 대기", false],
    ["exchanging", "안전하게 연결 중", false],
    ["connected", "계정 연결됨", true],
    ["failed", "연결 실패", false],
  ] as const)("a connection %s reads %s", (status, label, connected) => {
    const view = { status } as DesktopConnectionView;
    expect(connectionStatusLabel(view)).toBe(label);
    expect(isConnected(view)).toBe(connected);
  });
  it("is not connected while no view is held", () => expect(isConnected(undefined)).toBe(false));
});

describe("shortcuts", () => {
  const entry = (action: ShortcutStatus["action"], accelerator: string, registered: boolean): ShortcutStatus => ({ action, accelerator, registered });
  const all = [entry("toggle", "Ctrl+Shift+R", true), entry("pause", "Ctrl+Shift+P", true), entry("manual", "Ctrl+Shift+M", true)];

  it.each([
    ["three registered", all, { toggle: "Ctrl+Shift+R", pause: "Ctrl+Shift+P", manual: "Ctrl+Shift+M" }, undefined],
    [
      "two not registered",
      [entry("toggle", "Ctrl+Shift+R", true), entry("pause", "Ctrl+Shift+P", false), entry("manual", "Ctrl+Shift+M", false)],
      { toggle: "Ctrl+Shift+R" },
      `Ctrl+Shift+P, Ctrl+Shift+M ${SHORTCUTS_UNREGISTERED_SENTENCE}`,
    ],
    ["an empty list", [], {}, SHORTCUTS_UNKNOWN_TEXT],
    ["a later entry for the same action", [entry("toggle", "Ctrl+R", true), entry("toggle", "Ctrl+Shift+R", true)], { toggle: "Ctrl+Shift+R" }, undefined],
  ])("%s", (_name, list, map, issue) => {
    expect(shortcutAccelerators(list)).toEqual(map);
    expect(shortcutIssueText(list)).toBe(issue);
  });

  it("words the texts exactly", () => {
    expect(SHORTCUTS_UNKNOWN_TEXT).toBe("단축키 정보를 확인하지 못했습니다. 화면의 녹화 버튼을 사용해 주세요.");
    expect(SHORTCUTS_UNREGISTERED_SENTENCE).toBe("단축키를 등록하지 못했습니다. 다른 앱의 단축키 설정을 확인하거나 화면의 버튼을 사용해 주세요.");
  });
});
