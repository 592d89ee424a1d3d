import type { Bridge } from "./bridge";

// The page opened in an ordinary browser: it still renders, but nothing
// answers its commands and no event ever arrives.

const NOT_IN_SHELL = "The page is not running inside Larkpin Desktop";

export function createDetachedBridge(): Bridge {
  const refuse = () => Promise.reject(new Error(NOT_IN_SHELL));
  return {
    inShell: false,
    invoke: refuse,
    listen: () => Promise.resolve(() => undefined),
    setWindowTitle: refuse,
    startWindowDrag: refuse,
    toggleMaximize: refuse,
    startDragOut: refuse,
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
}
