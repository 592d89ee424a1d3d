import { MonitorSmartphone, RefreshCw } from "lucide-react";
import { SheetFrame } from "../chrome/SheetFrame";
import type { CaptureWindowOption } from "../records/records";
import { SheetFoot } from "./SheetFoot";

interface Props {
  windowPanelOpen: boolean;
  setWindowPanelOpen: (open: boolean) => void;
  windowOptions: readonly CaptureWindowOption[];
  windowsBusy: boolean;
  busy: boolean;
  refreshWindows: () => void;
  selectWindow: (windowId: string) => void;
}

function windowDetails(option: CaptureWindowOption): string {
  const size = `${option.width} × ${option.height}`;
  return option.appName === "" ? size : `${option.appName} · ${size}`;
}

export function WindowPickerSheet({ windowPanelOpen, setWindowPanelOpen, windowOptions, windowsBusy, busy, refreshWindows, selectWindow }: Props) {
  if (!windowPanelOpen) return null;
  const close = () => setWindowPanelOpen(false);
  return (
    <SheetFrame titleId="window-sheet-title" width="wide" onClose={close}>
      <div className="sheet-head">
        <span className="kicker ko">캡처 대상 선택</span>
        <h2 id="window-sheet-title">앱 창</h2>
        <p>고른 창만 프레임에 담기고, 그 창 안에서 한 동작만 장면으로 남습니다.</p>
      </div>
      <div className="sheet-body">
        <section className="sheet-section">
          <div className="sheet-section-head">
            <span className="kicker ko">열려 있는 창</span>
            <span className="rule" />
            <button type="button" className="btn is-sm" disabled={windowsBusy} onClick={refreshWindows}>
              <RefreshCw size={13} /> {windowsBusy ? "찾는 중…" : "다시 찾기"}
            </button>
          </div>
          <div className="window-grid">
            {windowOptions.map((option) => (
              <button key={option.id} type="button" className="window-tile" disabled={busy} onClick={() => selectWindow(option.id)}>
                <span className="window-thumb">
                  {option.preview !== null ? <img src={option.preview} alt="" /> : <MonitorSmartphone size={22} aria-hidden="true" />}
                </span>
                <span className="window-identity">
                  <strong>{option.title}</strong>
                  <small>{windowDetails(option)}</small>
                </span>
              </button>
            ))}
            {!windowsBusy && windowOptions.length === 0 && <p className="device-empty">녹화할 수 있는 창을 찾지 못했습니다.</p>}
          </div>
        </section>
      </div>
      <SheetFoot lines={["최소화한 창은 목록에 나오지 않습니다.", "녹화 중 창을 닫으면 세션은 그때까지 담긴 장면으로 마무리됩니다."]} onClose={close} />
    </SheetFrame>
  );
}
