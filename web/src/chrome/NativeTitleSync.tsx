import { useEffect } from "react";
import type { Bridge } from "../bridge/bridge";
import { type TitleBarRecording, windowTitleText } from "./titleBarRecording";

interface Props {
  recording?: TitleBarRecording | undefined;
  bridge: Bridge;
}

// The window's own title bar shows the state; the page only keeps its text in
// step, once per change (while recording that is once a second).
export function NativeTitleSync({ recording, bridge }: Props) {
  const title = windowTitleText(recording);
  useEffect(() => {
    if (!bridge.inShell) return;
    bridge.setWindowTitle(title).catch((error: unknown) => {
      console.error("Window title update failed", error);
    });
  }, [bridge, title]);
  return <header className="titlebar-native" aria-hidden="true" />;
}
