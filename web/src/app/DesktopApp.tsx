import type { Bridge } from "../bridge/bridge";
import { TitleBar } from "../entry/TitleBar";

// The main window's page: the frame that the stages, bars and sheets fill.
// Its first row is the title bar, on the native side or drawn by the page.
export function DesktopApp({ bridge }: { bridge: Bridge }) {
  return (
    <main className="shell">
      <TitleBar bridge={bridge} />
    </main>
  );
}
