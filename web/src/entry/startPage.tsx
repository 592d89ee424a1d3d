import { StrictMode } from "react";
import { type Root, createRoot } from "react-dom/client";
import { DesktopApp } from "../app/DesktopApp";
import type { Bridge } from "../bridge/bridge";
import { installDragRegion } from "../bridge/dragRegion";
import { CountdownOverlay } from "../countdown/CountdownOverlay";
import type { PlatformFlags } from "../platform/platform";
import { readWindowRole } from "./windowRole";

export interface StartInput {
  doc: Document;
  search: string;
  platform: PlatformFlags;
  /** Called only in the main window: the countdown page talks to no host. */
  connectHost: () => Bridge;
}

export function startPage({ doc, search, platform, connectHost }: StartInput): Root {
  doc.documentElement.dataset.platform = platform.dataPlatform;
  const rootElement = doc.getElementById("root");
  if (rootElement === null) throw new Error("Desktop root element is missing");
  const role = readWindowRole(search);
  if (role.kind === "countdown") {
    // Both backgrounds go transparent, so only the dial shows over the screen.
    doc.documentElement.classList.add("is-overlay");
    doc.body.classList.add("is-overlay");
    const root = createRoot(rootElement);
    root.render(
      <StrictMode>
        <CountdownOverlay seconds={role.seconds} />
      </StrictMode>,
    );
    return root;
  }
  const bridge = connectHost();
  if (bridge.inShell) installDragRegion(doc, bridge);
  const root = createRoot(rootElement);
  root.render(
    <StrictMode>
      <DesktopApp bridge={bridge} platform={platform} />
    </StrictMode>,
  );
  return root;
}
