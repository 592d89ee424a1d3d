import type { Bridge } from "../bridge/bridge";
import { TitleBar } from "../chrome/TitleBar";
import { QuitNotice, TargetProjectNotice } from "../notices/FloatingNotices";
import type { PlatformFlags } from "../platform/platform";
import { StageProbe } from "./StageProbe";
import { useDesktopApp } from "./useDesktopApp";

interface Props {
  bridge: Bridge;
  platform: PlatformFlags;
}

// The main window's page: the frame that the stages, bars and sheets fill.
// Its first row is the title bar, on the native side or drawn by the page.
export function DesktopApp({ bridge, platform }: Props) {
  const { state, derived, actions } = useDesktopApp(bridge);
  const targetProjectId = state.connection?.targetProjectId;
  return (
    <main className="shell">
      <TitleBar bridge={bridge} nativeTitleBar={platform.usesNativeTitleBar} recording={derived.recording} />
      {targetProjectId !== undefined && targetProjectId !== null && targetProjectId !== "" && <TargetProjectNotice />}
      {state.quitNoticeOpen && <QuitNotice onClose={actions.closeQuitNotice} />}
      <StageProbe state={state} derived={derived} actions={actions} />
    </main>
  );
}
