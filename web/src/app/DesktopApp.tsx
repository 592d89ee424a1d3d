import type { Bridge } from "../bridge/bridge";
import type { PlatformFlags } from "../platform/platform";
import { TitleBar } from "../chrome/TitleBar";

interface Props {
  bridge: Bridge;
  platform: PlatformFlags;
}

// The main window's page: the frame that the stages, bars and sheets fill.
// Its first row is the title bar, on the native side or drawn by the page.
export function DesktopApp({ bridge, platform }: Props) {
  return (
    <main className="shell">
      <TitleBar bridge={bridge} nativeTitleBar={platform.usesNativeTitleBar} />
    </main>
  );
}
