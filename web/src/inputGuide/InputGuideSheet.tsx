import "./inputGuide.css";
import { RefreshCw, Settings2 } from "lucide-react";
import { SheetFrame } from "../chrome/SheetFrame";
import type { CaptureSupport, InputMonitoringSetup } from "../records/records";
import { AppDragFigure } from "./AppDragFigure";

interface Props {
  inputGuideOpen: boolean;
  inputSetup?: InputMonitoringSetup | undefined;
  inputSetupBusy: boolean;
  support?: CaptureSupport | undefined;
  prepareInputMonitoring: () => void;
  recheckInputMonitoring: () => void;
  setInputGuideOpen: (open: boolean) => void;
  startDragOut: (request: { item: string[]; image: string }) => void;
}

const STORED = ["클릭한 좌표", "스크롤이 멈춘 시점", "입력이 끝난 시점"];
const NOT_STORED = ["입력한 글자", "비밀번호 값", "인증번호·결제 정보"];

// The sheet stays open when the permission turns granted, so the user sees it happen.
export function InputGuideSheet(props: Props) {
  const { inputGuideOpen, inputSetup, inputSetupBusy } = props;
  if (!inputGuideOpen) return null;
  const granted = props.support?.inputMonitoringGranted === true;
  const close = () => props.setInputGuideOpen(false);
  const bundlePath = inputSetup?.appBundlePath ?? null;
  return (
    <SheetFrame titleId="input-guide-title" width="narrow" onClose={close}>
      <div className="sheet-head">
        <span className="kicker ko">더 정확한 자동 기록</span>
        <h2 id="input-guide-title">클릭과 스크롤을 자동으로 장면에 담을까요?</h2>
        <p>macOS 입력 모니터링을 허용하면 녹화 중인 동작을 자동으로 감지해 장면으로 묶습니다. 앱을 목록으로 끌어다 놓기만 하면 됩니다.</p>
      </div>
      <div className="sheet-body">
        <div className="privacy-split">
          <div>
            <div className="connection-title">
              <span className="dot is-ready" />
              <strong>저장하는 정보</strong>
            </div>
            <ul>
              {STORED.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
          </div>
          <div>
            <div className="connection-title">
              <span className="dot is-danger" />
              <strong>저장하지 않는 정보</strong>
            </div>
            <ul>
              {NOT_STORED.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
          </div>
        </div>
        <AppDragFigure appBundlePath={bundlePath} startDragOut={props.startDragOut} />
        <ol className="guide-steps">
          <li>
            <span>1</span>
            <p>
              아래 <strong>설정과 Finder 열기</strong>를 누르면 입력 모니터링 목록과, Larkpin Desktop이 선택된 Finder 창이 함께 열립니다.
            </p>
          </li>
          <li>
            <span>2</span>
            <p>
              <strong>Larkpin Desktop</strong>을 그 목록으로 <strong>끌어다 놓습니다</strong>. 위 그림의 앱을 바로 끌어도 되고, 함께 열린 Finder에서 끌어도 됩니다. 더하기 버튼으로 직접 찾아 들어갈 필요가 없습니다.
            </p>
          </li>
          <li>
            <span>3</span>
            <p>옆의 스위치가 켜지면 끝입니다. 이 창이 알아서 다시 확인합니다.</p>
          </li>
        </ol>
        {inputSetup !== undefined && !inputSetup.bundleAvailable && (
          <p className="device-error">개발 실행 파일에서는 .app을 찾을 수 없습니다. 빌드된 Larkpin Desktop 앱에서 다시 시도해 주세요.</p>
        )}
        {bundlePath !== null && <code className="path">{bundlePath}</code>}
        <div className={granted ? "guide-status is-ready" : "guide-status"} role="status">
          <span className={granted ? "dot is-ready" : "dot is-warn"} />
          <div>
            <strong>{granted ? "장면 자동 생성이 준비되었습니다" : "아직 허용되지 않았습니다"}</strong>
            <span>{granted ? "다음 녹화부터 클릭과 스크롤을 자동으로 기록합니다." : "앱으로 돌아오면 1.5초마다 자동으로 다시 확인합니다."}</span>
          </div>
          {!granted && (
            <button type="button" className="btn is-sm" disabled={inputSetupBusy} onClick={props.recheckInputMonitoring}>
              <RefreshCw size={13} /> 지금 확인
            </button>
          )}
        </div>
      </div>
      <div className="sheet-foot">
        <button type="button" className="btn" disabled={inputSetupBusy} onClick={close}>
          {granted ? "닫기" : "나중에"}
        </button>
        <span className="note">{granted ? "" : "허용은 macOS 설정에서만 켤 수 있습니다"}</span>
        {!granted && (
          <button type="button" className="btn is-primary" disabled={inputSetupBusy} onClick={props.prepareInputMonitoring}>
            <Settings2 size={16} /> {inputSetupBusy ? "여는 중…" : "설정과 Finder 열기"}
          </button>
        )}
      </div>
    </SheetFrame>
  );
}
