import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { fakeBridge } from "../test-support/fakeBridge";
import { COMMANDS, invokeCommand } from "./catalogue";

// The native dispatcher's catalogue, written by the C++ build next to the
// program (tests/host/command_catalogue.cpp).
const BUILD_DIR = process.env.LARKPIN_BUILD_DIR ?? path.resolve(import.meta.dirname, "../../../build");
const NATIVE_CATALOGUE = path.join(BUILD_DIR, "command-catalogue.json");

describe("the command catalogue", () => {
  it("names the dispatcher's 54 commands, each refused with the same family of record", () => {
    if (!existsSync(NATIVE_CATALOGUE)) {
      throw new Error(`${NATIVE_CATALOGUE} is missing: build the C++ side first (ninja -C build, or ./dev build)`);
    }
    const native = JSON.parse(readFileSync(NATIVE_CATALOGUE, "utf8")) as { name: string; rejection: string }[];
    const ours = Object.entries(COMMANDS).map(([name, entry]) => ({ name, rejection: entry.rejection }));
    const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);
    expect(ours.sort(byName)).toEqual(native.map(({ name, rejection }) => ({ name, rejection })).sort(byName));
    expect(ours).toHaveLength(54);
  });
});

describe("invokeCommand", () => {
  it("sends an empty object for a command without arguments and the arguments as given otherwise", async () => {
    const bridge = fakeBridge();
    bridge.invoke.mockResolvedValue(null);
    await invokeCommand(bridge, "hide_countdown_overlay");
    await invokeCommand(bridge, "reveal_capture", { path: "/c/clips/clip-0001.mp4" });
    expect(bridge.invoke.mock.calls).toEqual([
      ["hide_countdown_overlay", {}],
      ["reveal_capture", { path: "/c/clips/clip-0001.mp4" }],
    ]);
  });

  it("resolves with the checked copy of the answer", async () => {
    const bridge = fakeBridge();
    bridge.invoke.mockResolvedValue([{ accelerator: "Ctrl+Shift+R", action: "toggle", registered: true }]);
    await expect(invokeCommand(bridge, "shortcut_bindings")).resolves.toEqual([{ accelerator: "Ctrl+Shift+R", action: "toggle", registered: true }]);
  });

  it("rejects with an answer's failed check as an error that names the field", async () => {
    const bridge = fakeBridge();
    bridge.invoke.mockResolvedValue([{ accelerator: "Ctrl+Shift+R", action: "toggle", registered: "yes" }]);
    const failure = await invokeCommand(bridge, "shortcut_bindings").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(JSON.parse((failure as Error).message)[0].path).toEqual([0, "registered"]);
  });

  it.each([
    ["a capture error record", { code: "invalid_state", message: "완료할 세션이 없습니다.", recovery: "retry" }],
    ["a plain text", "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요."],
  ])("passes %s on as the host sent it", async (_name, rejection) => {
    const bridge = fakeBridge();
    bridge.invoke.mockRejectedValue(rejection);
    await expect(invokeCommand(bridge, "finalize_smart_capture")).rejects.toBe(rejection);
  });

  it("does not compile a misspelt command or argument key", () => {
    const bridge = fakeBridge();
    const calls = () => {
      // @ts-expect-error a command the catalogue does not name
      void invokeCommand(bridge, "start_smart_captur");
      // @ts-expect-error a misspelt argument key
      void invokeCommand(bridge, "reveal_capture", { pth: "/a" });
      // @ts-expect-error a word outside the argument's words
      void invokeCommand(bridge, "set_start_delay", { delay: "ten" });
      // @ts-expect-error a command with arguments called without them
      void invokeCommand(bridge, "session_clips");
      // @ts-expect-error a command without arguments given some
      void invokeCommand(bridge, "capture_support", { quiet: true });
    };
    expect(typeof calls).toBe("function");
  });
});
