import type { Bridge } from "./bridge";

// The attribute that marks an element as the window's drag handle: a primary
// press on it moves the window, a double press toggles maximised.
export const DRAG_REGION_ATTRIBUTE = "data-larkpin-drag-region";

export function installDragRegion(doc: Document, bridge: Bridge): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || target.closest(`[${DRAG_REGION_ATTRIBUTE}]`) === null) return;
    // The host grabs the pointer for the move; the page must not start a
    // text selection or a drag of its own at the same time.
    event.preventDefault();
    const call = event.detail === 2 ? bridge.toggleMaximize() : event.detail === 1 ? bridge.startWindowDrag() : null;
    call?.catch((error: unknown) => console.error("Window drag failed", error));
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}
