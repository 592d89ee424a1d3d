import { vi } from "vitest";
import type { Bridge } from "../bridge/bridge";

// A bridge whose every operation is a spy; each test sets the answers it needs.
export function fakeBridge({ inShell = true }: { inShell?: boolean } = {}) {
  const bridge = {
    inShell,
    invoke: vi.fn<Bridge["invoke"]>().mockResolvedValue(null),
    listen: vi.fn<Bridge["listen"]>().mockResolvedValue(() => undefined),
    setWindowTitle: vi.fn<Bridge["setWindowTitle"]>().mockResolvedValue(undefined),
    startWindowDrag: vi.fn<Bridge["startWindowDrag"]>().mockResolvedValue(undefined),
    toggleMaximize: vi.fn<Bridge["toggleMaximize"]>().mockResolvedValue(undefined),
    startDragOut: vi.fn<Bridge["startDragOut"]>().mockResolvedValue(undefined),
    assetUrl: vi.fn<Bridge["assetUrl"]>((path) => `asset://localhost/${encodeURIComponent(path)}`),
  };
  return bridge satisfies Bridge;
}
