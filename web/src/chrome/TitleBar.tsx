import { Circle } from "lucide-react";
import type { Bridge } from "../bridge/bridge";
import { DRAG_REGION_ATTRIBUTE } from "../bridge/dragRegion";
import { BrandMark } from "./BrandMark";
import { NativeTitleSync } from "./NativeTitleSync";
import type { TitleBarRecording } from "./titleBarRecording";

interface Props {
  recording?: TitleBarRecording | undefined;
  bridge: Bridge;
  /** The window's own title bar serves (see PlatformFlags.usesNativeTitleBar). */
  nativeTitleBar: boolean;
}

export function TitleBar({ recording, bridge, nativeTitleBar }: Props) {
  if (nativeTitleBar) return <NativeTitleSync recording={recording} bridge={bridge} />;
  const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
  return (
    <header className="titlebar" {...dragRegion}>
      <div className="titlebar-brand">
        <BrandMark />
        <span className="brand-name">Larkpin</span>
        <span className="titlebar-build">Desktop Recorder</span>
      </div>
      <span className="titlebar-spacer" />
      {recording !== undefined && (
        <span role="status" className={recording.paused ? "chip is-ready" : "chip is-rec"}>
          <Circle size={9} fill="currentColor" strokeWidth={0} aria-hidden="true" />
          {recording.paused ? "PAUSE" : "REC"}
          <span className="chip-clock">{recording.elapsed}</span>
        </span>
      )}
    </header>
  );
}
