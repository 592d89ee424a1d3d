import "./prepare.css";
import { ArrowRight, Monitor, MousePointerClick, RefreshCw, Tag } from "lucide-react";
import { PermissionBars } from "../chrome/PermissionBars";
import { StepBar } from "../chrome/StepBar";
import type { PlatformFlags } from "../platform/platform";
import { isConnected } from "../records/predicates";
import type { CaptureSupport, CompanionSnapshot, DesktopConnectionView } from "../records/records";
import { AccountCard, CompanionCard } from "./ConnectionCards";
import { PermissionRow } from "./PermissionRow";

interface Props {
  platform: Pick<PlatformFlags, "screenCaptureLabel" | "inputMonitoringLabel" | "accessibilityLabel">;
  support?: CaptureSupport | undefined;
  screenReady: boolean;
  readyPermissionCount: number;
  busy: boolean;
  cloudBusy: boolean;
  companion?: CompanionSnapshot | undefined;
  connection?: DesktopConnectionView | undefined;
  requestPermission: (kind: "screen" | "accessibility") => void;
  setInputGuideOpen: (open: boolean) => void;
  refreshSupport: () => void;
  resetCompanionPairing: () => void;
  beginConnection: () => void;
  closePermissions: () => void;
}

// The regions stand directly in the stage, so they are returned as a fragment.
export function PrepareScreen(props: Props) {
  const { platform, support, screenReady, readyPermissionCount, busy, connection } = props;
  return (
    <>
      <div className="stage-head">
        <div>
          <h1>녹화 준비</h1>
          <p>화면 기록 하나면 녹화를 시작할 수 있습니다. 나머지 둘은 장면의 품질을 높이는 선택 항목입니다.</p>
        </div>
        <div className="permission-progress">
          <PermissionBars className="bars" filled={readyPermissionCount} />
          <small>{`${readyPermissionCount} / 3 준비됨`}</small>
        </div>
      </div>
      <div className="permission-group">
        <span className="kicker ko">필수</span>
        <PermissionRow
          title="화면 캡처"
          systemLabel={platform.screenCaptureLabel}
          description="고른 창이나 화면을 PNG로 저장합니다."
          actionLabel="화면 기록 허용하기"
          icon={<Monitor size={19} />}
          granted={screenReady}
          required
          disabled={busy}
          onAction={() => props.requestPermission("screen")}
        />
      </div>
      <div className="permission-group">
        <span className="kicker ko">장면 자동 생성 · 선택</span>
        <PermissionRow
          title="클릭·스크롤 자동 기록"
          systemLabel={platform.inputMonitoringLabel}
          description="허용하지 않으면 장면을 직접 추가할 수 있습니다. 키 입력 내용은 저장하지 않습니다."
          actionLabel="장면 자동 생성 켜기"
          icon={<MousePointerClick size={19} />}
          granted={support?.inputMonitoringGranted ?? false}
          disabled={busy}
          onAction={() => props.setInputGuideOpen(true)}
        />
        <PermissionRow
          title="버튼 이름 함께 기록"
          systemLabel={platform.accessibilityLabel}
          description="클릭한 버튼의 역할과 이름을 장면에 더합니다."
          actionLabel="의미 정보 켜기"
          icon={<Tag size={19} />}
          granted={support?.accessibilityGranted ?? false}
          disabled={busy}
          onAction={() => props.requestPermission("accessibility")}
        />
      </div>
      <div className="connection-grid">
        <CompanionCard companion={props.companion} resetCompanionPairing={props.resetCompanionPairing} />
        <AccountCard connection={connection} cloudBusy={props.cloudBusy} beginConnection={props.beginConnection} />
      </div>
      <StepBar
        note={
          isConnected(connection)
            ? "화면 기록만 있으면 바로 녹화할 수 있습니다."
            : "녹화는 지금도 됩니다. 다만 Studio로 저장하려면 계정이 필요하니, 녹화를 시작하기 전에 연결해 두세요."
        }
        primary={{ label: "대상 고르기", icon: <ArrowRight size={15} />, disabled: !screenReady, onClick: props.closePermissions }}
      >
        <button type="button" className="btn is-lg" disabled={busy} onClick={() => props.refreshSupport()}>
          <RefreshCw size={15} /> 권한 상태 새로고침
        </button>
      </StepBar>
    </>
  );
}
